// The property accessors through _Ferrolink, as a host reaches them by name:
// what each assignment stores, clamps or refuses, the exact errors, and which
// property-changed notice the container gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/base/root.h"
#include "platform/registry/settings.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using com::Variant;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PropertiesTest : public ControlTest, public ::testing::WithParamInterface<Build> {
 protected:
  // A control as a host has it at run time: loaded, with compression.
  std::unique_ptr<Ferrolink> Loaded(Build build) {
    // Compression is checked at load, so it is installed first; a control only given
    // InitProperties has no such check (see NewControlRefusesCompressedModes).
    InstallCompression();
    auto c = Load(com::PropertyBag(), build);
    EXPECT_EQ(c->CompressionFlag(), 1);
    // Notices raised during the load are dropped so that each row sees only its own.
    site_.changed.clear();
    return c;
  }
};

// Assignments that store, clamp or ignore, in both builds.
TEST_P(PropertiesTest, AssignmentsStoreWhatTheyShould) {
  const Build build = GetParam();
  const bool k = build == Build::kKestramil;
  auto control = Loaded(build);
  com::Dispatch& d = control->Dispatch();
  // Read before the rows so the PalmRootDir row can expect this same directory after its put of
  // "/elsewhere/", with a notice all the same.
  const std::string root = control->PalmRootDir();
  const std::string forty(40, 'x');
  struct Row {
    std::string name;
    Variant value;
    Variant reads;
    std::vector<std::string> notices;
  };
  // Rows run in order on one control, so state carries over: the "ABC" row reads "DATA" because
  // the row before it stored "DATA". Clamps shown: QuickSend to 0..3, QuickGet to 0..2, MaxPdbSize
  // to 3000000..10000000, QL_VerMinor 150 to 99. DbfCodePage 300 becomes 255 and notices FoxProCP.
  // UniCodeStr, and rejected 4-character texts, give no notice. The "été" row is 5 bytes, yet
  // padding counts 3 characters: 3 + 17 = 20 in Kestramil.
  const std::vector<Row> rows = {
      {"Priority", -5, 0, {"Priority"}},
      {"Priority", 2, 2, {"Priority"}},
      {"Priority", 3, 2, {"Priority"}},
      {"Priority", 7, 2, {"Priority"}},
      {"Priority", 5397, 3, {"Priority"}},
      {"Priority", "1", 1, {"Priority"}},
      {"QuickSend", 9, 3, {"QuickSend"}},
      {"QuickSend", -1, 0, {"QuickSend"}},
      {"QuickGet", 5, 2, {"QuickGet"}},
      {"QuickGet", 0, 0, {"QuickGet"}},
      {"MaxPdbSize", 1, 3000000, {"MaxPdbSize"}},
      {"MaxPdbSize", 2000000000, 10000000, {"MaxPdbSize"}},
      {"MaxPdbSize", 4000000, 4000000, {"MaxPdbSize"}},
      {"QL_VerMajor", -1, int16_t{0}, {"QL_VerMajor"}},
      {"QL_VerMinor", 150, int16_t{99}, {"QL_VerMinor"}},
      {"QL_Version", 34, 34, {"QL_Version"}},
      {"QL_CreatorID", "abcd", "abcd", {"QL_CreatorID"}},
      {"DbfCodePage", 300, int16_t{255}, {"FoxProCP"}},
      {"FoxProCP", -4, int16_t{0}, {"FoxProCP"}},
      {"MdbVersion", 7, 1, {"MdbVersion"}},
      {"MdbVersion", 0, 0, {"MdbVersion"}},
      {"UniCodeStr", true, true, {}},
      {"StayConnected", "True", true, {"StayConnected"}},
      {"AppF_TYPE", " DATA ", "DATA", {"AppF_TYPE"}},
      {"AppF_TYPE", "ABC", "DATA", {}},
      {"AppF_CRID", "  ABCDE", "LBQL", {}},
      {"AppF_CRID", "crid ", "crid", {"AppF_CRID"}},
      {"Cnv_CRID", "AB", "AB  ", {"Cnv_CRID"}},
      {"Cnv_TYPE", "ABCDEF", "ABCD", {"Cnv_TYPE"}},
      {"Cnv_PdbType", 1125, 1125, {"Cnv_PdbType"}},
      {"Cnv_InputFile", " /data/in.mdb ", " /data/in.mdb ", {"Cnv_InputFile"}},
      {"Cnv_OutPutFile", "/data/out.pdb", "/data/out.pdb", {"Cnv_OutPutFile"}},
      {"Cnv_Extraparameter3", "x", "x", {"Cnv_Extraparameter3"}},
      {"PalmRootDir", "/elsewhere/", root, {"PalmRootDir"}},
      {"AutoStartIndex", 9, uint8_t{1}, {"AutoStartIndex"}},
      {"QL_Versions", "50", "Not Installed", {}},
      {"Activex_Version", "9.9.9", control->Activex_Version(), {}},
      {"HeINFO_1_line", forty, std::string(k ? 30 : 29, 'x'), {"HeINFO_1_line"}},
      {"HeINFO_3_line", "Table", "Table" + std::string(k ? 15 : 14, ' '), {"HeINFO_3_line"}},
      {"HeINFO_5_line", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9" + std::string(k ? 17 : 16, ' '),
       {"HeINFO_5_line"}},
      {"HeStartApp", " memo ", "memo", {"HeStartApp"}},
      {"HeStartApp", "mem", "memo", {}},
      {"HeStartApp", "memos", "memo", {}},
      {"HeTransferPdbName", "   abcdefgh", "   abcdefgh", {"HeTransferPdbName"}},
  };
  for (const Row& row : rows) {
    site_.changed.clear();
    // Each row is put by name through Dispatch, as a host does, not through the typed setters.
    d.Put(row.name, row.value);
    EXPECT_EQ(d.Get(row.name), row.reads) << row.name << " = " << ::testing::PrintToString(row.value);
    EXPECT_EQ(site_.changed, row.notices) << row.name << " = " << ::testing::PrintToString(row.value);
  }
  // DbfCodePage and FoxProCP are two names for one stored value.
  d.Put("DbfCodePage", 300);
  EXPECT_EQ(d.Get("FoxProCP"), Variant(int16_t{255})) << "the same value as DbfCodePage";
}

INSTANTIATE_TEST_SUITE_P(Builds, PropertiesTest,
                         ::testing::Values(Build::kKestramil, Build::kVeltrane));

// Every refused assignment: number, source and description as a host sees
// them, the value afterwards and no notice.
TEST_F(ControlTest, AssignmentErrors) {
  struct Row {
    std::string name;
    Variant value;
    bool userMode;
    bool compression;
    Build build;
    int32_t number;
    std::string source;
    std::string description;
    Variant readsAfter;
  };
  // Description text of the refusal when compression is missing.
  const std::string compress = "Zlib.dll and BrisselX.dll Must Be in system Folder";
  const auto K = Build::kKestramil, V = Build::kVeltrane;
  // Each row runs on a fresh control. The first three rows have no compression: QuickSend keeps 3
  // and QuickGet keeps 1. 70000 and -40000 lie outside the int16_t range -32768..32767, so they
  // give Overflow (6). Cdebug at design time gives 387. A picture at run time gives 382. Bad
  // picture bytes at design time give 481. LastError, and HeBeep in Kestramil, are not members
  // (438).
  const std::vector<Row> rows = {
      {"QuickSend", 1, true, false, K, -2147221004, "Compress", compress, 3},
      {"QuickSend", 0, false, false, V, -2147221004, "Compress", compress, 3},
      {"QuickGet", 0, true, false, K, -2147221004, "Compress", compress, 1},
      {"QuickSend", 70000, true, true, K, 6, "", "Overflow", 0},
      {"MdbVersion", 70000, true, true, K, 6, "", "Overflow", 1},
      {"Cnv_PdbType", -40000, true, true, K, 6, "", "Overflow", 123},
      {"QL_Version", 41, true, true, K, -4568, "Ferrolink", "Wrong Quillet Version", 40},
      {"QL_CreatorID", "abc", true, true, K, -4569, "Ferrolink", "Wrong Creator ID", "LBQL"},
      {"QL_CreatorID", "abcde", true, true, V, -4569, "Ferrolink", "Wrong Creator ID", "LBQL"},
      {"HeTransferPdbName", "  ab c    ", true, true, K, 19789, "Ferrolink",
       "Temporary Transfer database Can not be less the 8 Chars.", "TavlinGenericPdbTransfer"},
      {"AutoStartExeName", "/usr/bin/host", true, true, K, -2789, "Ferrolink",
       "Set The Property 'AutoStartConduitName' First ", ""},
      {"Cdebug", 1, false, true, K, 387, "", "Set not permitted", int16_t{0}},
      {"HePalmLogo", com::Picture{SolidBmp(2, 2, 0)}, true, true, V, 382, "",
       "Set not supported at runtime", com::Picture{}},
      {"HePalmLogo", com::Picture{{'B', 'M', 1, 2, 3}}, false, true, V, 481, "",
       "Invalid picture", com::Picture{}},
      {"LastError", 5, true, true, K, 438, "LastError",
       "Object doesn't support this property or method", 0},
      {"HeBeep", false, true, true, K, 438, "HeBeep",
       "Object doesn't support this property or method", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " = " + ::testing::PrintToString(row.value));
    std::error_code ec;
    // Removes the library left by an earlier row, so that a row without compression really loads
    // without it.
    fs::remove(base::SystemFolder() / "BrisselX.dll", ec);
    if (row.compression) InstallCompression();
    // The load always runs in user mode; only the assignment takes the row's mode.
    site_.userMode = true;
    auto control = Load(com::PropertyBag(), row.build);
    site_.userMode = row.userMode;
    site_.changed.clear();
    const com::ComError e = ErrorOf([&] { control->Dispatch().Put(row.name, row.value); });
    EXPECT_EQ(e.Number(), row.number);
    EXPECT_EQ(e.Source(), row.source);
    EXPECT_EQ(e.Description(), row.description);
    EXPECT_THAT(site_.changed, IsEmpty());
    // A 438 row names a member the control does not have, so there is nothing to read back.
    if (row.number != 438) {
      EXPECT_EQ(control->Dispatch().Get(row.name), row.readsAfter);
    }
  }
}

// The read-only members refuse every assignment, by the container's mode.
TEST_F(ControlTest, ReadOnlyMembersRefuseByMode) {
  auto control = Load(com::PropertyBag());
  // before holds each member's value ahead of any put; they are compared as text, since the
  // literals 0 and "" are not typed like the members.
  const Variant before[] = {control->ConduitCreatorID(), control->Info(), 0, "", "", 0};
  const char* const names[] = {"ConduitCreatorID", "Info", "P_UserID",
                               "P_UserPath", "P_UserName", "StopWatch"};
  for (bool userMode : {false, true}) {
    site_.userMode = userMode;
    for (int i = 0; i < 6; ++i) {
      const com::ComError e = ErrorOf([&] { control->Dispatch().Put(names[i], "x"); });
      // The refusal number depends only on the mode: 382 at run time, 387 at design time.
      EXPECT_EQ(e.Number(), userMode ? 382 : 387) << names[i];
      EXPECT_EQ(e.Source(), "") << names[i];
      EXPECT_EQ(control->Dispatch().Get(names[i]).ToText(), before[i].ToText()) << names[i];
    }
  }
  EXPECT_THAT(site_.changed, IsEmpty());
}

// A control just placed (InitProperties) has no compression check yet: any
// send mode but 3 is refused there, even with the library in place.
TEST_F(ControlTest, NewControlRefusesCompressedModes) {
  InstallCompression();
  auto control = Make();
  control->InitProperties();
  // QuickSend reads 0 here, yet the refused put of 0 leaves it at 3.
  EXPECT_EQ(control->QuickSend(), 0);
  EXPECT_EQ(ErrorOf([&] { control->SetQuickSend(0); }).Number(), kErrNoCompression);
  EXPECT_EQ(control->QuickSend(), 3);
  // No error is raised, and the receive mode 2 is kept.
  EXPECT_EQ(ErrorOf([&] { control->SetQuickGet(2); }).Number(), 0);
  EXPECT_EQ(control->QuickGet(), 2);
}

TEST_F(ControlTest, QlVersionsIsComputedOnce) {
  struct Row {
    std::vector<std::string> files;
    std::string reads;
  };
  // Each row is a set of library files in the system folder and the text QL_Versions must give for
  // it.
  const std::vector<Row> rows = {
      {{}, "Not Installed"},
      {{"QLETCN40.DLL", "QLETCN31.DLL"}, "40 :  31"},
      {{"qletcnxx.dll", "QletCn40.dll"}, "50 :  40 "},
      {{"QLETCS35.DLL", "QLETCN35.DLL", "QLETCS31.DLL"}, "35:  34:  30"},
  };
  for (const Row& row : rows) {
    // The system folder is emptied before each row, so only that row's files exist.
    fs::remove_all(base::SystemFolder());
    for (const auto& f : row.files) std::ofstream(base::SystemFolder() / f) << "x";
    auto control = Make();
    EXPECT_EQ(control->QL_Versions(), row.reads);
    std::ofstream(base::SystemFolder() / "QLETCN31.DLL") << "x";
    EXPECT_EQ(control->QL_Versions(), row.reads) << "a file installed later is not seen";
  }
}

TEST_F(ControlTest, CdebugLivesInTheSettings) {
  auto control = Make();
  EXPECT_EQ(control->Cdebug(), 0);
  // Any nonzero value is stored as the text "1" and reads back as 1.
  control->SetCdebug(5);
  EXPECT_EQ(registry::GetSetting("FerrolinkDebug", "Debug", "Startx"), "1");
  EXPECT_EQ(control->Cdebug(), 1);
  control->SetCdebug(0);
  EXPECT_EQ(registry::GetSetting("FerrolinkDebug", "Debug", "Startx"), "0");
  // Stored text that is not numeric, 70000, or empty text all read as 0.
  for (const char* stored : {"abc", "70000", ""}) {
    registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", stored);
    EXPECT_EQ(control->Cdebug(), 0) << stored;
  }
  EXPECT_THAT(site_.changed, IsEmpty());
}

TEST_F(ControlTest, SharedConversionSettingsBelongToTheThread) {
  auto a = Make();
  auto b = Make();
  a->SetUniCodeStr(true);
  // 1252 % 256 is 228, a value inside the code page's byte range.
  a->SetFoxProCP(1252 % 256);
  // Both controls read the settings of the current thread, so what was set through a is seen
  // through b.
  EXPECT_TRUE(b->UniCodeStr());
  EXPECT_EQ(b->DbfCodePage(), 1252 % 256);
  bool otherThread = true;
  // A new thread starts with its own zeroed settings.
  std::thread([&] { otherThread = ThreadSettings().uniCodeStr != 0; }).join();
  EXPECT_FALSE(otherThread);
}

TEST(ThreadSettings, AreHeldOncePerThread) {
  ThreadSettings().mdbVersion = 1;
  ThreadSettings().uniCodeStr = 1;
  int16_t other = -1;
  std::thread([&] { other = ThreadSettings().mdbVersion; }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(ThreadSettings().mdbVersion, 1);
  // The settings outlive the test on this thread, so they are reset for the tests that follow.
  ThreadSettings() = {};
}

TEST_F(ControlTest, StartProgramEntryIsKeyedByNameAndInstanceSuffix) {
  auto control = Load(com::PropertyBag());
  const std::string suffix = control->AutoStartConduitParent();
  // The name is trimmed and its '|' becomes a space.
  control->SetAutoStartConduitName(" My|Host ");
  EXPECT_EQ(control->AutoStartConduitName(), "My Host");
  control->SetAutoStartExeName("/opt/host/bin/host");
  // The program entry is keyed by conduit name plus the control's AutoStartConduitParent suffix.
  EXPECT_EQ(registry::GetSetting("Ferrolink", "StrtPrc", "My Host" + suffix), "/opt/host/bin/host");
  EXPECT_EQ(control->AutoStartExeName(), "/opt/host/bin/host");
  control->SetAutoStartConduitName("Other");
  // After a rename, the entry under the new name holds the same program.
  EXPECT_EQ(registry::GetSetting("Ferrolink", "StrtPrc", "Other" + suffix), "/opt/host/bin/host");
  control->SetAutoStartExeName("");
  EXPECT_EQ(control->AutoStartExeName(), "");
  // Each name change notices the name and then the program name, and each program change notices
  // the program name: six notices for four assignments.
  EXPECT_THAT(site_.changed,
              ElementsAre("AutoStartConduitName", "AutoStartExeName", "AutoStartExeName",
                          "AutoStartConduitName", "AutoStartExeName", "AutoStartExeName"));
}

TEST_F(ControlTest, BackupConduitSwitchNoticesOnlyAChange) {
  auto control = Make();
  EXPECT_FALSE(control->BackupConduitDisabled());
  control->SetBackupConduitDisabled(true);
  // Setting the same value twice leads to one "restart 0" change at the manager and one notice.
  control->SetBackupConduitDisabled(true);
  EXPECT_TRUE(control->BackupConduitDisabled());
  EXPECT_EQ(std::count(manager_.changes.begin(), manager_.changes.end(), "restart 0"), 1);
  control->SetBackupConduitDisabled(false);
  // Enabling the conduit again sets the manager's backup conduit to "bakcn20.dll".
  EXPECT_EQ(manager_.backup, "bakcn20.dll");
  EXPECT_THAT(site_.changed, ElementsAre("BackupConduitDisabled", "BackupConduitDisabled"));
}

// Whatever size the container asks for, the control keeps 32 x 32 pixels.
TEST_F(ControlTest, ResizeKeepsThirtyTwoPixels) {
  const auto control = Make();
  // width and height are passed by reference and overwritten with 480 each time, 32 * 15, whatever
  // was asked, even -15 or 480 x 481.
  for (auto [width, height] : {std::pair{0, 0}, {2000, 300}, {480, 481}, {-15, 99999}}) {
    control->Resize(width, height);
    EXPECT_EQ(width, 32 * 15);
    EXPECT_EQ(height, 32 * 15);
  }
}

TEST_F(ControlTest, ActivexVersionIsMajorMinorRevision) {
  // Three dotted numbers without leading zeros, and a major version of at least 1.
  EXPECT_TRUE(std::regex_match(Make()->Activex_Version(), std::regex("[1-9][0-9]*\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)")));
}

}  // namespace
}  // namespace fl::synccontrol::testing
