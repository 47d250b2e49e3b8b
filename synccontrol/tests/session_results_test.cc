// The results of completed commands: every verb with and without an error
// of the agent, and fetched databases converted by their type.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

// Each row pairs a command, the agent's reply to it and the Completed line expected. When the
// agent reports an error, the result field is empty and the agent's code and text are carried
// through, as in "SET_TIME" with "DONE|3|bad|" giving "Completed 11|Set Palm Date Time||3|bad".
TEST_F(SessionTest, ResultsOfEveryVerbWithAndWithoutAgentError) {
  struct Row {
    std::string command;
    std::string reply;
    std::string completed;
  };
  // Real work copies are created so the existence checks at the end have files that the sends
  // could remove.
  const std::string work = base::TempFolder().string();
  fs::create_directories(work);
  const std::string copyXd = work + "/5Orders.pdb";
  const std::string copyAf = work + "/6Items.pdb";
  const std::string copy00 = work + "/7Memo.pdb";
  for (const auto& f : {copyXd, copyAf, copy00}) std::ofstream(f) << "x";
  // The completion type follows the verb and, for TO_PALM, the type letters: "XD" and the unknown
  // "ZZ" give 17, "af" gives 15, "00" gives 8 and "QL" gives 13. For PDBINFO, PALMDIR and
  // PALMINFO, the flag 1 reports the path, while 0 reports "STR".
  const std::vector<Row> rows = {
      {"GETTIME|1|0", "DONE|0||", "Completed 12|GET Palm Date Time||0|"},
      {"SET_TIME|2|757382400|", "DONE|0||", "Completed 11|Set Palm Date Time||0|"},
      {"SET_TIME|2|757382400|", "DONE|3|bad|", "Completed 11|Set Palm Date Time||3|bad"},
      {"KILLPDB|3|Memo|Memo.pdb|", "DONE|0||", "Completed 1|Memo.pdb||0|"},
      {"FROM_PALM|4|Memo|/x/Memo.pdb|0|||", "DONE|0||",
       "Completed 3|/x/Memo.pdb|/x/Memo.pdb|0|"},
      {"FROM_PALM|4|Memo|/x/Memo.pdb|0|||", "DONE|9|gone|", "Completed 3|/x/Memo.pdb||9|gone"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|1|Memo.pdb|", "DONE|0||",
       "Completed 4|Memo.pdb|/r/TavGenFI.TXT|0|"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|0|Memo.pdb|", "DONE|0||", "Completed 4|Memo.pdb|STR|0|"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|1|Memo.pdb|", "DONE|2|e|", "Completed 4|Memo.pdb||2|e"},
      {"PALMDIR|6|/r/TavGenDR.TXT|0|1|", "DONE|0||",
       "Completed 5|GET PALM DIRECTORY|/r/TavGenDR.TXT|0|"},
      {"PALMDIR|6|/r/TavGenDR.TXT|0|0|", "DONE|0||", "Completed 5|GET PALM DIRECTORY|STR|0|"},
      {"PALMINFO|7|/r/TavGenPI.TXT|1|", "DONE|0||",
       "Completed 6|GET PALM INFO|/r/TavGenPI.TXT|0|"},
      {"PALMINFO|7|/r/TavGenPI.TXT|0|", "DONE|0||", "Completed 6|GET PALM INFO|STR|0|"},
      {"WAIT|8|5|", "DONE|0||", "Completed 10|WAIT|5|0|"},
      {"WAIT|8|5|", "DONE|1|x|", "Completed 10|WAIT||1|x"},
      {"TO_PALM|9|" + copyXd + "|1|1|Orders.mdb|1|XD|", "DONE|0||",
       "Completed 17|Orders.mdb|Orders.mdb|0|"},
      {"TO_PALM|9|" + copyAf + "|1|1|Items|1|af|", "DONE|4|full|", "Completed 15|Items||4|full"},
      {"TO_PALM|9|" + copy00 + "|1|1|Memo.pdb|1|00|", "DONE|0||",
       "Completed 8|Memo.pdb|Memo.pdb|0|"},
      {"TO_PALM|9|/nowhere/1T.pdb|1|1|T.pdb|1|QL|", "DONE|0||", "Completed 13|T.pdb|T.pdb|0|"},
      {"TO_PALM|9|/nowhere/1T.pdb|1|1|T.pdb|1|ZZ|", "DONE|0||", "Completed 17|T.pdb|T.pdb|0|"},
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|125|", "DONE|0||",
       "Completed 18|/x/T.mdb||3|Marbolinth Converter Error"},
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|127|", "DONE|8|e|", "Completed 14|/x/T.mdb||8|e"},
      // A conversion type of no converter: a plain fetch, nothing converted.
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|0|", "DONE|0||", "Completed 3|/x/T.mdb||0|"},
      {"FROBNICATE|10|", "DONE|0||", "Completed -1|UnKnown||0|"},
  };
  // All rows are queued in the first HSyncWantsCommand, so one cycle runs them in queue order.
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) control_->QueueCommandText(row.command);
  };
  StartHost();
  std::size_t index = 0;
  // The agent answers by position, so rows[i].reply reaches rows[i].command only because the
  // commands go out in the order they were queued.
  StartAgent([&](const std::string&) { return rows[index++].reply; });
  world_.Run();
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(row.completed);
  EXPECT_EQ(CompletedEvents(), expected);
  // The work copies of "XD", "QL" and "AF" sends are gone, also after an
  // agent error; a "00" copy stays.
  EXPECT_FALSE(fs::exists(copyXd));
  EXPECT_FALSE(fs::exists(copyAf));
  // Only the "00" send keeps its work copy; "af" is removed like "AF".
  EXPECT_TRUE(fs::exists(copy00));
}

// A fetched database becomes a desktop table through the converter of its
// type; a fetch the agent failed is never converted.
TEST_F(SessionTest, FetchedDatabasesAreConvertedByType) {
  struct Row {
    int32_t type;
    std::string reply;
    int16_t code;
    bool throws;
    std::string call;  // "" when no converter runs
    bool limit;
    std::string completed;
    std::string lost = "";  // what the converter did not keep
  };
  const std::string lost = "Values not kept: \"/d/T.mdb\": 1 value the target cannot hold left empty, the "
                           "first at row 2, column \"BIG\".";
  // Types 123, 125 and 127 pick the AppForge, Marbolinth and Quillet converters, with completion
  // types 16, 18 and 14; the Quillet call has no trailing "|0". A nonzero converter code is
  // reported as is, while lost values or a throw give code 7, with the lost text appended when
  // there is one. An agent error runs no converter.
  const std::vector<Row> rows = {
      {123, "DONE|0||", 0, false, "AppForgePdbToTable /w/T.pdb|/d/T.mdb|0", false,
       "Completed 16|/d/T.mdb|/d/T.mdb|0|"},
      // A table written without every value is no success.
      {123, "DONE|0||", 0, false, "AppForgePdbToTable /w/T.pdb|/d/T.mdb|0", false,
       "Completed 16|/d/T.mdb||7|AppForge Converter Error: " + lost, lost},
      {125, "DONE|0||", 0, false, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb||7|Marbolinth Converter Error: " + lost, lost},
      {127, "DONE|0||", 0, false, "QuilletPdbToTable /w/T.pdb|/d/T.mdb", false,
       "Completed 14|/d/T.mdb||7|QL Converter Error: " + lost, lost},
      {123, "DONE|0||", 4, false, "AppForgePdbToTable /w/T.pdb|/d/T.mdb|0", false,
       "Completed 16|/d/T.mdb||4|AppForge Converter Error"},
      {125, "DONE|0||", 0, false, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb|/d/T.mdb|0|"},
      {125, "DONE|0||", 1, false, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb||1|Marbolinth Converter Error"},
      {125, "DONE|0||", 0, true, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb||7|Marbolinth Converter Error"},
      {127, "DONE|0||", 0, false, "QuilletPdbToTable /w/T.pdb|/d/T.mdb", false,
       "Completed 14|/d/T.mdb|/d/T.mdb|0|"},
      {127, "DONE|0||", 466, false, "QuilletPdbToTable /w/T.pdb|/d/T.mdb", false,
       "Completed 14|/d/T.mdb||466|QL Converter Error"},
      {123, "DONE|9|lost|", 0, false, "", false, "Completed 16|/d/T.mdb||9|lost"},
      {125, "DONE|9|lost|", 0, false, "", false, "Completed 18|/d/T.mdb||9|lost"},
      {127, "DONE|9|lost|", 0, false, "", false, "Completed 14|/d/T.mdb||9|lost"},
  };
  FakeConverters fake;
  std::size_t index = 0;
  std::vector<std::vector<std::string>> calls;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) {
      // Every row sends the same fetch, differing only in its conversion type.
      control_->QueueCommandText("FROM_PALM|4|T|/w/T.pdb|2|/d/T.mdb|" + std::to_string(row.type) + "|");
    }
  };
  // Taking and clearing the recorded calls at each completion leaves calls[i] holding exactly what
  // ran for row i.
  host_.onCompleted = [&](int32_t) {
    calls.push_back(fake.calls);
    fake.calls.clear();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  StartHost(options);
  // The fake is set up before the DONE goes back, so the converter that runs on that DONE sees
  // this row's code, throw and lost text.
  StartAgent([&](const std::string&) {
    const Row& row = rows[index++];
    fake.code = row.code;
    fake.throws = row.throws;
    fake.lost = row.lost;
    fake.limitDuringCall.clear();
    return row.reply;
  });
  world_.Run();
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(row.completed);
  EXPECT_EQ(CompletedEvents(), expected);
  ASSERT_EQ(calls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (rows[i].call.empty()) {
      EXPECT_TRUE(calls[i].empty());
    } else {
      EXPECT_THAT(calls[i], ElementsAre(rows[i].call));
    }
  }
  EXPECT_FALSE(fake.limit);
}

// The code-page byte goes into a fetched dBase file only: never into an
// Access file, never with code page 0, and a missing file is not made.
TEST_F(SessionTest, FetchedDbaseFilesGetTheCodePageByte) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  // Three files get a 40-byte zero header, while "Short.dbf" gets only 10 bytes.
  const std::string header(40, '\0');
  for (const char* name : {"A.DBF", "B.mdb", "C.dbf"}) std::ofstream(dir / name, std::ios::binary) << header;
  std::ofstream(dir / "Short.dbf", std::ios::binary) << std::string(10, '\0');
  struct Row {
    int16_t codePage;
    std::string target;
  };
  // "A.DBF" shows the extension is matched regardless of case. "B.mdb" is an Access file, "C.dbf"
  // uses code page 0, "Gone.dbf" is never created, and "Short.dbf" is too short to hold byte 29.
  const std::vector<Row> rows = {{3, "A.DBF"}, {3, "B.mdb"}, {0, "C.dbf"}, {3, "Gone.dbf"}, {3, "Short.dbf"}};
  FakeConverters fake;
  std::size_t index = 0;
  // The code page of each fetch is set on the host before its DONE arrives.
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) {
      control_->QueueCommandText("FROM_PALM|4|T|/w/T.pdb|2|" + (dir / row.target).string() + "|127|");
    }
    // The first fetch's code page is set here, before its DONE can arrive.
    control_->SetDbfCodePage(rows[0].codePage);
  };
  host_.onCompleted = [&](int32_t) {
    // The pre-increment makes `index` count finished fetches: after the first completion it is 1,
    // so rows[1]'s code page is in place before the second DONE.
    if (++index < rows.size()) control_->SetDbfCodePage(rows[index].codePage);
  };
  FerrolinkOptions options;
  options.converters = &fake;
  StartHost(options);
  StartAgent([&](const std::string&) { return std::string("DONE|0||"); });
  world_.Run();
  auto byte29 = [&](const char* name) {
    const std::vector<uint8_t> b = base::ReadWholeFile(dir / name);
    // A file too short to hold byte 29 yields -1, so a missing byte can never pass for a written
    // 0.
    return b.size() > 29 ? int{b[29]} : -1;
  };
  EXPECT_EQ(byte29("A.DBF"), 3);
  EXPECT_EQ(byte29("B.mdb"), 0);
  EXPECT_EQ(byte29("C.dbf"), 0);
  EXPECT_FALSE(fs::exists(dir / "Gone.dbf"));
  // The short file was left at its length and not extended to make room for the byte.
  EXPECT_EQ(fs::file_size(dir / "Short.dbf"), 10u);
}

}  // namespace
}  // namespace fl::synccontrol::testing
