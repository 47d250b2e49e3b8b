// The commands of the dispatcher and the result files they write, against
// a simulated handheld.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/tests/agent_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/registry/settings.h"
#include "platform/hotsync_admin/suite_error.h"

namespace fl::agent::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Each test starts from a handheld holding three databases, Names, memo and Apps, so the directory
// and information files have known lines to compare against.
class CommandsTest : public AgentWorld {
 protected:
  void SetUp() override {
    AgentWorld::SetUp();
    syncsuite::DbQuery q(suite_);
    // The seventh argument (3 here) becomes the fourth field of the information line, and the
    // sixth becomes the fourth field of the directory line: memo's 0x200 below prints there as
    // 512, and memo's name then ends in .pqa rather than .pdb.
    q.CreateRecordDatabase("Names", syncsuite::kRecordAdapterProgId, "addr", "DATA", 192, 0, 3, 0);
    q.CreateRecordDatabase("memo", syncsuite::kRecordAdapterProgId, "memo", "DATA", 192, 0x200, 1, 0);
    // A resource database is listed with .prc, and its sixth argument 1 is the 1 in
    // "Apps.prc|TAVZ|appl|1|0".
    q.CreateResourceDatabase("Apps", syncsuite::kResourceAdapterProgId, "TAVZ", "appl", 192, 1, 12, 0);
  }

  // Runs one control with these commands; returns the replies it got
  // (every text after CONNECT but the ASKFORs).
  std::vector<std::string> Run(std::vector<std::string> commands) {
    FakeControlScript script;
    script.commands = std::move(commands);
    const size_t c = AddControl(script);
    RunAgent();
    std::vector<std::string> replies;
    const auto texts = Texts(c);
    // The first three texts are skipped; the cycle tests show PRIO at index 0 and CONNECT at index
    // 2. Dropping the plain ASKFORs leaves one reply per command plus the closing END, which is
    // what the ElementsAre checks count.
    for (size_t i = 3; i < texts.size(); ++i) {
      if (texts[i] != "ASKFOR|0|") replies.push_back(texts[i]);
    }
    return replies;
  }
  // Read returns the whole text of a result file in the output folder; P returns that file's path
  // as a string to place in a command's bar-separated fields.
  std::string Read(const std::string& name) { return base::ReadWholeText(Out(name)); }
  std::string P(const std::string& name) { return Out(name).string(); }
};

// The third PALMDIR field picks the list: 0 gives the three databases and 1 gives the empty
// Rom.TXT. Lines end in CR LF and the order ignores case: a byte order would put lowercase memo
// after Names, but here it falls between Apps and Names.
TEST_F(CommandsTest, DirectoryFileIsSortedIgnoringCaseWithCrLf) {
  const auto replies = Run({"PALMDIR|" + P("TavGenDR.TXT") + "|0|1|",
                            "PALMDIR|" + P("Rom.TXT") + "|1|1|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "DONE|0||", "END|OK|0||"));
  EXPECT_EQ(Read("TavGenDR.TXT"),
            "Apps.prc|TAVZ|appl|1|0\r\n"
            "memo.pqa|memo|DATA|512|0\r\n"
            "Names.pdb|addr|DATA|0|0\r\n");
  EXPECT_EQ(Read("Rom.TXT"), "");  // this handheld has no ROM databases
}

// The word sort puts the underscore and digit names before letters and ignores the hyphen, so Coop
// and Co-op tie and the plain one comes first. É sorts with the E names, between Co-op and memo.
TEST_F(CommandsTest, DirectoryFileFollowsTheDesktopWordSort) {
  syncsuite::DbQuery q(suite_);
  for (const char* name : {"Web", "\u00C9clair", "_Saved", "Co-op", "Coop", "2day"})
    q.CreateRecordDatabase(name, syncsuite::kRecordAdapterProgId, "test", "DATA", 192, 0, 1, 0);
  const auto replies = Run({"PALMDIR|" + P("TavGenDR.TXT") + "|0|1|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "END|OK|0||"));
  EXPECT_EQ(Read("TavGenDR.TXT"),
            "_Saved.pdb|test|DATA|0|0\r\n"
            "2day.pdb|test|DATA|0|0\r\n"
            "Apps.prc|TAVZ|appl|1|0\r\n"
            "Coop.pdb|test|DATA|0|0\r\n"
            "Co-op.pdb|test|DATA|0|0\r\n"
            "\xC9" "clair.pdb|test|DATA|0|0\r\n"  // ANSI text
            "memo.pqa|memo|DATA|512|0\r\n"
            "Names.pdb|addr|DATA|0|0\r\n"
            "Web.pdb|test|DATA|0|0\r\n");
}

// The twelve fields are the name with extension, creator, type, the seventh creation argument (3),
// two dates with times, a third date printed without a time, and five zeros, all on one CR LF
// line.
TEST_F(CommandsTest, DatabaseInformationFileHasTwelveFieldsAndDates) {
  const auto replies = Run({"PDBINFO|Names|" + P("TavGenFI.TXT") + "|1|Names.pdb|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "END|OK|0||"));
  EXPECT_EQ(Read("TavGenFI.TXT"),
            "Names.pdb|addr|DATA|3|1/1/2026 12:00:00 PM|1/1/2026 12:00:00 PM|1/1/1904|0|0|0|0|0\r\n");
}

// Result files are ANSI text: a name outside ASCII has its code-page byte.
TEST_F(CommandsTest, ResultFilesHoldNamesInTheCodePage) {
  // The name is given in UTF-8: é as C3 A9 and the euro sign as E2 82 AC.
  syncsuite::DbQuery q(suite_);
  q.CreateRecordDatabase("Caf\xC3\xA9 \xE2\x82\xAC", syncsuite::kRecordAdapterProgId, "test", "DATA", 192, 0, 1, 0);
  const auto replies = Run({"PDBINFO|Caf\xC3\xA9 \xE2\x82\xAC|" + P("TavGenFI.TXT") + "|1|Caf\xC3\xA9 \xE2\x82\xAC.pdb|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "END|OK|0||"));
  // In the file é becomes 0xE9 and the euro sign becomes 0x80, their Windows-1252 bytes. Only the
  // line up to the fourth field is checked, so the dates play no part.
  EXPECT_THAT(Read("TavGenFI.TXT"), ::testing::StartsWith("Caf\xE9 \x80.pdb|test|DATA|1|"));
}

TEST_F(CommandsTest, DatabaseInformationOfAMissingDatabaseKeepsTheOldFile) {
  // Writing "old" first shows that a failing PDBINFO writes nothing, because the earlier content
  // must survive.
  base::WriteFileAtomic(Out("TavGenFI.TXT"), std::string_view("old"));
  const auto replies = Run({"PDBINFO|Nope|" + P("TavGenFI.TXT") + "|1|Nope.pdb|"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_THAT(replies[0], ::testing::StartsWith("DONE|" + std::to_string(syncsuite::kErrNotFound) +
                                                 "|Database not found"));
  EXPECT_EQ(Read("TavGenFI.TXT"), "old");
}

// Unlike the directory and information files, the device file is a single line of fields closed by
// a bar, with no CR LF.
TEST_F(CommandsTest, DeviceInformationFileEndsWithABarAndNoLineEnd) {
  const auto replies = Run({"PALMINFO|" + P("TavGenPI.TXT") + "|1|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "END|OK|0||"));
  EXPECT_EQ(Read("TavGenPI.TXT"),
            "4:1|1:2|1/1/2026 12:00:00 PM|SN-0001|7|PalmCard|4096|16384|0|0|1|");
}

TEST_F(CommandsTest, DeviceInformationShowsNaForABlankSystemTextAndSurvivesFailedQueries) {
  // Failing these two queries changes exactly two fields: the fourth field becomes NA instead of
  // SN-0001, and the second becomes 0:0 instead of 1:2. The command still answers 0.
  syncsuite::Faults().FailAlways(syncsuite::Call::kSystemText);
  syncsuite::Faults().FailAlways(syncsuite::Call::kSystemVersionPair1);
  const auto replies = Run({"PALMINFO|" + P("TavGenPI.TXT") + "|1|"});
  // The fault switches are shared by all tests, so they are cleared right after the run, before an
  // ASSERT could end the test early with them still set.
  syncsuite::Faults().Clear();
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "END|OK|0||"));
  EXPECT_EQ(Read("TavGenPI.TXT"),
            "4:1|0:0|1/1/2026 12:00:00 PM|NA|7|PalmCard|4096|16384|0|0|1|");
}

TEST_F(CommandsTest, GetTimeAnswersTheHandheldClockOnce) {
  const auto replies = Run({"GETTIME|0"});
  EXPECT_THAT(replies, ElementsAre("GETTDONE|0|1/1/2026 12:00:00 PM|", "END|OK|0||"));
}

TEST_F(CommandsTest, KillPdbDeletesAndAnswersZeroForAMissingDatabase) {
  // The second KILLPDB finds no memo and still answers DONE|0||.
  const auto replies = Run({"KILLPDB|memo|memo.pdb|", "KILLPDB|memo|memo.pdb|"});
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "DONE|0||", "END|OK|0||"));
  // Information throwing SuiteError proves the first KILLPDB removed memo.
  EXPECT_THROW(syncsuite::DbQuery(suite_).Information("memo"), syncsuite::SuiteError);
}

TEST_F(CommandsTest, KillPdbReportsAnExistingDatabaseThatCannotBeDeleted) {
  // With the delete call failing, the reply carries the injected number and its text, and memo
  // must still be readable afterwards.
  syncsuite::Faults().FailAlways(syncsuite::Call::kQueryDelete);
  const auto replies = Run({"KILLPDB|memo|memo.pdb|"});
  syncsuite::Faults().Clear();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], "DONE|" + std::to_string(syncsuite::kErrInjected) + "|Simulated failure|");
  EXPECT_NO_THROW(syncsuite::DbQuery(suite_).Information("memo"));
}

TEST_F(CommandsTest, KillPdbInDebugModeShowsOneBoxPerFailingStep) {
  base::ScopedMessageBoxSink sink;
  SuiteOps ops(state_.record, 1);
  ErrorPair err;
  // Killing a missing database leaves err.number at 0, yet in debug mode its failing steps show
  // three boxes, each starting with Z_KILL_PDB and the name.
  ops.KillPdb("Nope", err);
  EXPECT_EQ(err.number, 0);
  const auto boxes = sink.Shown();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].title, "FerrolinkExe");
  EXPECT_THAT(boxes[0].text, ::testing::StartsWith("Z_KILL_PDB\r\nNope\r\n"));
  // Deleting an existing database shows no further box, so the count stays at 3.
  ops.KillPdb("Names", err);
  EXPECT_EQ(err.number, 0);
  EXPECT_EQ(sink.Shown().size(), 3u);
  EXPECT_THROW(syncsuite::DbQuery(suite_).Information("Names"), syncsuite::SuiteError);
}

// Eleven commands give eleven replies then END, in order. Unknown verbs answer 0, SET_TIME needs
// the companion and gets kErrAppNotFound, and the unanswering companion gives 69991 to PALMDIR
// mode 2 and FROM_PALM mode 0. Record-by-record FROM_PALM succeeds, TO_PALM gives 899456, and a
// missing or non-numeric field gives 69990.
TEST_F(CommandsTest, UnknownVerbsOperationsWithoutTheCompanionAndMalformedTexts) {
  const auto replies = Run({
      "FOO|x|",                                   // unknown verb
      "=get|1|",                                  // verbs are exact: lower case is unknown
      "SET_TIME|1000|",                           // the companion cannot run
      "PALMDIR|" + P("q.TXT") + "|2|1|",          // no answer: given up after 10 reads
      "FROM_PALM|Names|" + P("n.pdb") + "|0|||",
      "FROM_PALM|Names|" + P("n.pdb") + "|2|||",  // record by record: no companion needed
      "TO_PALM|" + P("x.pdb") + "|1|1|x.pdb|1|00||",  // nothing to compress
      "=KILLPDB|3",                               // no field 2
      "=WAIT|4",
      "WAIT|soon|",                               // not a number
      "PALMDIR|" + P("d.TXT") + "|zero|1|",
  });
  const std::string err = "DONE|69990|PALM OS ERROR|";
  // Only the number is fixed here; the text after it is left unchecked.
  const std::string noCompanion = "DONE|" + std::to_string(syncsuite::kErrAppNotFound) + "|";
  const std::string noAnswer = "DONE|69991|Can Not read parameters from HandHeld|";
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "DONE|0||", ::testing::StartsWith(noCompanion),
                                   noAnswer, noAnswer, "DONE|0||", "DONE|899456|Can Not Create Pdb|",
                                   err, err, err, err, "END|OK|0||"));
  // The record-by-record FROM_PALM wrote its file, while the unanswered PALMDIR left no q.TXT.
  EXPECT_TRUE(std::filesystem::exists(Out("n.pdb")));
  EXPECT_FALSE(std::filesystem::exists(Out("q.TXT")));
  // The KILLPDB lacking its second field never reached a delete.
  EXPECT_EQ(ops_->kills, 0);
  EXPECT_FALSE(std::filesystem::exists(Out("d.TXT")));
}

TEST_F(CommandsTest, EndItIsAcknowledgedAndEndsTheCycle) {
  // END_IT is answered with END|OK|0|| and stops the cycle, so the PALMINFO after it never runs
  // and writes no file.
  const auto replies = Run({"END_IT|", "PALMINFO|" + P("TavGenPI.TXT") + "|1|"});
  EXPECT_THAT(replies, ElementsAre("END|OK|0||"));
  EXPECT_FALSE(std::filesystem::exists(Out("TavGenPI.TXT")));
}

TEST_F(CommandsTest, AFailedWriteIsReportedAndLeavesNoFile) {
  // The output folder has no "missing" subfolder, so the write fails, and the folder is not
  // created along the way.
  const auto replies = Run({"PALMINFO|" + P("missing/TavGenPI.TXT") + "|1|"});
  // The run time's number for the path, as a host reads it in LastError.
  EXPECT_THAT(replies, ElementsAre("DONE|76|Path not found|", "END|OK|0||"));
  EXPECT_FALSE(std::filesystem::exists(Out("missing")));
}

// The control publishes its parameter database's name before it accepts
// CONNECT; the companion exchanges of its commands use that name, and with
// debug lines on each step is logged.
TEST_F(CommandsTest, TheControlsParameterDatabaseNameIsUsedAndEachStepLogged) {
  // Info7 in the conduit settings names the parameter database OurParams, and the FerrolinkDebug
  // setting turns on the debug lines.
  registry::SaveSetting("SCorvalex", "Conduit", "Info7", "OurParams");
  registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", "1");
  // FROM_PALM mode 1 goes through the companion, which never answers here, so the reply is 69991;
  // the parameter database is still created before that.
  const auto replies = Run({"FROM_PALM|Names|" + P("q.pdb") + "|1||0|"});
  EXPECT_THAT(replies, ElementsAre("DONE|69991|Can Not read parameters from HandHeld|", "END|OK|0||"));
  syncsuite::DbQuery q(suite_);
  // The database takes the configured name with creator RU18, and nothing is created under
  // TavlinGenericPdbTransfer.
  EXPECT_EQ(q.Information("OurParams").Creator(), syncsuite::CodeValueOf("RU18"));
  EXPECT_EQ(device_->FindDatabase("TavlinGenericPdbTransfer"), 0u);
  // Debug lines go to COMDEBUG.TXT in the temporary folder, one CR LF line per step, with " :
  // C:False" after the step name.
  const std::string debug = base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT");
  EXPECT_THAT(debug, ::testing::HasSubstr("ZZ_CreateParameter-1- : C:False\r\n"
                                          "ZZ_CreateParameter-2 : C:False\r\n"
                                          "ZZ_CreateParameter-3 : C:False\r\n"
                                          "ZZ_CSM-1 : C:False\r\n"));
  // The steps run on to ZZ_CSM-22, checked apart from the first four lines.
  EXPECT_THAT(debug, ::testing::HasSubstr("ZZ_CSM-22 : C:False\r\n"));
}

}  // namespace
}  // namespace fl::agent::testing
