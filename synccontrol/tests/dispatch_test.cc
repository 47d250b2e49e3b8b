// The dispatch interface _Ferrolink: the members a late-bound host finds by
// name, their help texts, and calls with converted, optional and wrong
// arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "synccontrol/tests/control_fixture.h"

namespace fl::synccontrol::testing {
namespace {

using com::MemberKind;
using com::Variant;

// The dispatch shape one member must have. The argument bounds default to 0, which suits
// properties and methods that take no arguments.
struct Expected {
  const char* name;
  MemberKind kind;
  bool get;
  bool put;
  size_t minArgs = 0;
  size_t maxArgs = 0;
};

// One-letter aliases keep each member of the table on one short line.
constexpr MemberKind P = MemberKind::kProperty;
constexpr MemberKind M = MemberKind::kMethod;

// The members both builds share. LastErrorText, LastError and AConduit_Version can only be read,
// and Z_Cdebug can only be written. C_EndSync, HS_RestartHotSyncMgr and ZZ_DeneFile have optional
// arguments (0 to 1, 0 to 1 and 0 to 6).
const std::vector<Expected> kMembers = {
    {"AutoStartIndex", P, true, true},       {"AutoStartExeName", P, true, true},
    {"AutoStartConduitName", P, true, true}, {"DbfCodePage", P, true, true},
    {"QL_Versions", P, true, true},          {"UniCodeStr", P, true, true},
    {"StayConnected", P, true, true},        {"Priority", P, true, true},
    {"LastErrorText", P, true, false},       {"LastError", P, true, false},
    {"PalmRootDir", P, true, true},          {"QuickSend", P, true, true},
    {"QuickGet", P, true, true},             {"MaxPdbSize", P, true, true},
    {"ConduitCreatorID", P, true, true},     {"Info", P, true, true},
    {"P_UserID", P, true, true},             {"P_UserPath", P, true, true},
    {"P_UserName", P, true, true},           {"StopWatch", P, true, true},
    {"QL_Version", P, true, true},           {"Activex_Version", P, true, true},
    {"AConduit_Version", P, true, false},    {"QL_CreatorID", P, true, true},
    {"QL_VerMajor", P, true, true},          {"QL_VerMinor", P, true, true},
    {"Cdebug", P, true, true},               {"BackupConduitDisabled", P, true, true},
    {"MdbVersion", P, true, true},           {"AppF_TYPE", P, true, true},
    {"AppF_CRID", P, true, true},            {"Cnv_CRID", P, true, true},
    {"Cnv_TYPE", P, true, true},             {"Cnv_PdbType", P, true, true},
    {"Cnv_InputFile", P, true, true},        {"Cnv_OutPutFile", P, true, true},
    {"Cnv_Extraparameter1", P, true, true},  {"Cnv_Extraparameter2", P, true, true},
    {"Cnv_Extraparameter3", P, true, true},  {"Cnv_Extraparameter4", P, true, true},
    {"FoxProCP", P, true, true},             {"HeINFO_1_line", P, true, true},
    {"HeINFO_2_line", P, true, true},        {"HeINFO_3_line", P, true, true},
    {"HeINFO_4_line", P, true, true},        {"HeINFO_5_line", P, true, true},
    {"HeStartApp", P, true, true},           {"HeTransferPdbName", P, true, true},
    {"ExecuteThisFirst", M, true, false, 1, 1},
    {"C_Wait", M, true, false, 1, 1},
    {"C_EndSync", M, true, false, 0, 1},
    {"C_SetPalmDate", M, true, false, 5, 5},
    {"C_ClearCommandList", M, true, false},
    {"C_GetPalmDir", M, true, false, 1, 1},
    {"C_GetPalmDateTime", M, true, false},
    {"C_GetFileinfo", M, true, false, 1, 1},
    {"C_DeleteFile", M, true, false, 1, 1},
    {"C_GetPalmUsers", M, true, false},
    {"C_GetPalmInfo", M, true, false},
    {"C_WaitCancel", M, true, false},
    {"Z_Cdebug", P, false, true},
    {"C_GetFileFromPalm", M, true, false, 1, 1},
    {"C_SendFileToPalm", M, true, false, 1, 1},
    {"CopyTableToPalmPilot", M, true, false, 1, 1},
    {"CopyAppForgeTableToPalmPilot", M, true, false, 2, 2},
    {"CopyDatabaseToPalmPilot", M, true, false, 2, 2},
    {"GetTableFromPalmPilot", M, true, false, 1, 1},
    {"GetAppForgeTableFromPalmPilot", M, true, false, 2, 2},
    {"GetDatabaseFromPalmPilot", M, true, false, 2, 2},
    {"Cnv_Convert", M, true, false},
    {"ZZ_DeneFile", M, true, false, 0, 6},
    {"Z_ChangeMainCreatorForConduit", M, true, false, 2, 2},
    {"HS_ConduitGetCount", M, true, false},
    {"HS_ConduitApply", M, true, false},
    {"HS_RestartHotSyncMgr", M, true, false, 0, 1},
    {"HS_ConduitGetCreator", M, true, false, 1, 1},
    {"HS_ConduitGetDispLayName", M, true, false, 1, 1},
    {"HS_ConduitDisable", M, true, false, 1, 1},
    {"HS_ConduitEnable", M, true, false, 1, 1},
    {"HS_ConduitGetFileName", M, true, false, 1, 1},
};

TEST_F(ControlTest, EveryMemberOfEachBuild) {
  for (Build build : {Build::kKestramil, Build::kVeltrane}) {
    auto control = Make(build);
    std::vector<Expected> expected = kMembers;
    // The Veltrane build adds HeBeep and HePalmLogo to the shared members.
    if (build == Build::kVeltrane) {
      expected.push_back({"HeBeep", P, true, true});
      expected.push_back({"HePalmLogo", P, true, true});
    }
    std::set<std::string> names;
    for (const auto& m : control->Dispatch().Members()) names.insert(m.name);
    // A set drops repeated names. So equal sizes, together with every expected name being found
    // below, mean the names are exactly the expected ones, each listed once.
    EXPECT_EQ(names.size(), expected.size());
    for (const Expected& e : expected) {
      const auto& members = control->Dispatch().Members();
      const auto it = std::find_if(members.begin(), members.end(),
                                   [&e](const com::MemberInfo& m) { return m.name == e.name; });
      ASSERT_NE(it, members.end()) << e.name;
      EXPECT_EQ(it->kind, e.kind) << e.name;
      EXPECT_EQ(it->canGet, e.get) << e.name;
      EXPECT_EQ(it->canPut, e.put) << e.name;
      EXPECT_EQ(it->minArgs, e.minArgs) << e.name;
      EXPECT_EQ(it->maxArgs, e.maxArgs) << e.name;
    }
  }
}

TEST_F(ControlTest, HelpTextsAsHostsSeeThem) {
  auto control = Make(Build::kVeltrane);
  // An unknown name gives "(no such member)", so a missing member shows up as a readable mismatch
  // instead of an empty text.
  auto help = [&control](std::string_view name) {
    for (const auto& m : control->Dispatch().Members()) {
      if (m.name == name) return m.help;
    }
    return std::string("(no such member)");
  };
  // Texts are compared character for character as hosts get them, including QL_Versions' leading
  // space and the "\n" inside the AppF texts.
  EXPECT_EQ(help("StayConnected"),
            "If set to True then The Acvtivex will simply stay connected and fire continuosly "
            "HSyncWantsCommand event until C_EndSync statement is given");
  EXPECT_EQ(help("Priority"),
            "if conduit is used in more then 1 application the higher one gets the control first");
  EXPECT_EQ(help("QL_Versions"), " Quillet versions installed on this PC");
  EXPECT_EQ(help("DbfCodePage"), "The code Page of the created DBF");
  EXPECT_EQ(help("FoxProCP"), "The code Page of the created DBF");
  EXPECT_EQ(help("AppF_TYPE"), "For AppForge / MobilVB3 \nThe TYPE of the Created PDB");
  EXPECT_EQ(help("AppF_CRID"), "For AppForge / MobilVB3 \nThe Creator ID of the Created PDB");
  EXPECT_EQ(help("Cnv_Extraparameter4"), "Extra parameters for the conversion");
  EXPECT_EQ(help("StopWatch"),
            "The time used for the last executed command,valid only during HSyncCompletedCommand "
            "event");
  EXPECT_THAT(help("Z_ChangeMainCreatorForConduit"),
              ::testing::StartsWith("Changes the main creator ID of the Conduit,parameters"));
  EXPECT_THAT(help("QuickSend"), ::testing::HasSubstr("3 OnlyFileSendLater"));
}

TEST_F(ControlTest, CallsByName) {
  auto control = Make();
  com::Dispatch& d = control->Dispatch();
  // Z_Cdebug can only be written, and it is set before any call so that every call below runs with
  // kDebugLock in effect.
  d.Put("z_cdebug", int16_t{kDebugLock});  // names ignore case
  auto call = [&d](std::string_view name, std::vector<Variant> args) {
    return d.Call(name, args);
  };
  // Each command method answers 0 and queues one line. Text arguments such as "30" and "12" are
  // converted to the numbers the methods take, and com::Missing fills C_EndSync's optional
  // argument.
  EXPECT_EQ(call("C_GetPalmDateTime", {}), Variant(0));
  EXPECT_EQ(call("C_Wait", {"30"}), Variant(0));
  EXPECT_EQ(call("C_SetPalmDate", {2004, 1, 1, "12", 0}), Variant(0));
  EXPECT_EQ(call("C_EndSync", {com::Missing{}}), Variant(0));
  // C_DeleteFile rejects "x.txt" with 4 and sets LastErrorText, and it queues nothing: the queue
  // below holds only four lines.
  EXPECT_EQ(call("C_DeleteFile", {"x.txt"}), Variant(4));
  EXPECT_EQ(d.Get("LastErrorText"), Variant("Not a palm file"));
  EXPECT_EQ(call("ZZ_DeneFile", {"a", com::Missing{}, "c"}), Variant());
  // Each line is the command name, then a sequence number counting from 1, then its arguments. The
  // five date arguments become the one number of SET_TIME.
  EXPECT_THAT(control->QueuedCommands(),
              ::testing::ElementsAre("GETTIME|1|0", "WAIT|2|30|", "SET_TIME|3|757425600|",
                                     "END_IT|4|"));
  struct Row {
    std::string name;
    std::vector<Variant> args;
    int32_t number;
  };
  // 450 comes from the argument bounds in kMembers: C_Wait needs 1 argument and gets 0, and
  // ZZ_DeneFile takes at most 6 and gets 7. 438 comes both for an unknown name and for HeBeep,
  // which this build lacks. With the right guard, "abc" still fails with -789.
  const std::vector<Row> rows = {
      {"C_Wait", {"abc"}, 13},
      {"C_Wait", {70000}, 6},
      {"C_Wait", {}, 450},
      {"ZZ_DeneFile", {"1", "2", "3", "4", "5", "6", "7"}, 450},
      {"NoSuchMethod", {}, 438},
      {"HeBeep", {}, 438},  // not in the Kestramil build
      {"Z_ChangeMainCreatorForConduit", {"abc", kChangeCreatorGuard}, -789},
  };
  for (const Row& row : rows) {
    std::vector<Variant> args = row.args;
    EXPECT_EQ(ErrorOf([&] { d.Call(row.name, args); }).Number(), row.number) << row.name;
  }
  // Reading a write-only property or writing a read-only one raises 438, the same number as a name
  // that does not exist.
  EXPECT_EQ(ErrorOf([&] { d.Get("Z_Cdebug"); }).Number(), 438);
  EXPECT_EQ(ErrorOf([&] { d.Put("AConduit_Version", "x"); }).Number(), 438);
  // 1 in place of kChangeCreatorGuard: the raised error must carry this source and description,
  // not only a number.
  std::vector<Variant> wrongGuard = {"memo", 1};
  const com::ComError e = ErrorOf([&] { d.Call("Z_ChangeMainCreatorForConduit", wrongGuard); });
  EXPECT_EQ(e.Source(), "Change Creator");
  EXPECT_EQ(e.Description(), "Wrong Creator String Magic Number");
}

}  // namespace
}  // namespace fl::synccontrol::testing
