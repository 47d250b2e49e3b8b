// The facade QletFL: its one event HotSyncStatus against a scripted agent,
// the table methods with their errors and the "FELNK EXT" box, the members it
// forwards to FL1 by name, the members only the session changes, and its bag
// carrying FL1's bag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/msgbox.h"
#include "synccontrol/qletfl.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/fake_converters.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using com::PropertyBag;
using com::Variant;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Status {
  int32_t code;
  int32_t param;
  int32_t cmdType;
  std::string cmdFilename;
  bool operator==(const Status&) const = default;
};
void PrintTo(const Status& s, std::ostream* os) {
  *os << "(" << s.code << "," << s.param << ") CmdType " << s.cmdType << " \"" << s.cmdFilename
      << "\"";
}

// Records every HotSyncStatus with what the facade reports at that moment,
// and runs the test's handler.
class StatusRecorder : public QletFLEvents {
 public:
  void HotSyncStatus(int32_t code, int32_t param) override {
    log.push_back({code, param, facade->CmdType(), facade->CmdFilename()});
    if (on) on(code, param);
  }
  QletFL* facade = nullptr;
  std::vector<Status> log;
  std::function<void(int32_t, int32_t)> on;
};

std::string DoneOk(const std::string& command) {
  return base::SplitFields(command)[0] == "GETTIME" ? "GETTDONE|0|1/2/2026 12:00:00 PM|" : "DONE|0||";
}

// ---- A facade on the test's thread --------------------------------------------

class QletFLTest : public ControlTest {
 protected:
  QletFLTest() { DaoMdbDbfType() = 0; }

  std::unique_ptr<QletFL> MakeFacade() {
    QletFLOptions o;
    o.desktop = &process_;
    o.site = &site_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    return std::make_unique<QletFL>(o);
  }
  std::unique_ptr<QletFL> NewFacade() {
    auto f = MakeFacade();
    f->InitProperties();
    site_.changed.clear();
    return f;
  }
  std::unique_ptr<QletFL> LoadFacade(const PropertyBag& bag) {
    auto f = MakeFacade();
    f->ReadProperties(bag);
    site_.changed.clear();
    return f;
  }
};

// A new facade works on forms-engine 4.1 tables of the creator "LBQL" in
// version 4.0, with the quick modes at 0 where the compression library is.
TEST_F(QletFLTest, NewFacadeDefaults) {
  InstallCompression();
  auto f = NewFacade();
  Ferrolink& fl1 = f->Extendet();
  EXPECT_EQ(fl1.GetBuild(), Build::kVeltrane);
  EXPECT_EQ(fl1.QL_Version(), 40);
  EXPECT_EQ(f->QuilletVersion(), 40);
  EXPECT_EQ(fl1.Cnv_PdbType(), kPdbQuillet41);
  EXPECT_EQ(fl1.QL_CreatorID(), "LBQL");
  EXPECT_EQ(f->CreatorString(), "LBQL");
  EXPECT_EQ(fl1.QL_VerMajor(), 0);
  EXPECT_EQ(fl1.QL_VerMinor(), 0);
  EXPECT_EQ(fl1.QuickGet(), 0);
  EXPECT_EQ(fl1.QuickSend(), 0);
  EXPECT_EQ(f->DbfCodePage(), 0);
  EXPECT_TRUE(f->Enabled());
  EXPECT_EQ(f->CmdType(), 0);
  EXPECT_EQ(f->UserID(), 0);
  EXPECT_EQ(f->PilotUserName(), "");
  // The facade's windows are FL1's: the mailbox the agent finds.
  bool found = false;
  for (const auto& w : process_.EnumWindows()) found |= w.handle == fl1.MailboxHandle();
  EXPECT_TRUE(found);
  int32_t width = 5000, height = 10;
  f->Resize(width, height);
  EXPECT_EQ(width, kFacadeSizeTwips);
  EXPECT_EQ(height, kFacadeSizeTwips);
}

// Without the compression library FL1 keeps the quick modes it can run;
// the facade's creation goes on past the refusals.
TEST_F(QletFLTest, CreationWithoutCompressionGoesOn) {
  auto f = NewFacade();
  EXPECT_EQ(f->Extendet().QuickGet(), 1);
  EXPECT_EQ(f->Extendet().QuickSend(), 3);
  EXPECT_EQ(f->Extendet().QL_CreatorID(), "LBQL");
  EXPECT_EQ(f->QuilletVersion(), 40);
}

// Outside a session FL1's table methods answer 1: GetTableFromPalmPilot
// raises it, CopyTableToPalmPilot shows it in the box and returns.
TEST_F(QletFLTest, TableMethodsOutsideASession) {
  auto f = NewFacade();
  base::ScopedMessageBoxSink sink;
  std::vector<Variant> args = {Variant("/data/Orders.dbf")};
  const com::ComError e = ErrorOf([&] { f->Dispatch().Call("GetTableFromPalmPilot", args); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "Ferrolink Error ");
  EXPECT_EQ(e.Description(), "ERR: No Hotsync Session Active");
  EXPECT_TRUE(sink.Shown().empty());

  EXPECT_EQ(ErrorOf([&] { f->Dispatch().Call("CopyTableToPalmPilot", args); }).Number(), 0);
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].title, "FELNK EXT");
  EXPECT_EQ(sink.Shown()[0].text, "ERR: No Hotsync Session Active");
  EXPECT_EQ(sink.Shown()[0].style, base::kMbOk | base::kMbIconStop);
}

// The creator and the version parts a table method is given stay in FL1: a
// creator of exactly four characters, a version part below 100. An omitted
// version (111 or 155) changes nothing. The method fails either way here.
TEST_F(QletFLTest, TableMethodArgumentsSetFl1) {
  struct Row {
    const char* method;
    std::vector<Variant> args;  // after the file name
    std::string creator;
    int16_t major;
    int16_t minor;
  };
  const std::vector<Row> rows = {
      {"GetTableFromPalmPilot", {}, "LBQL", 5, 6},
      {"GetTableFromPalmPilot", {Variant("AB")}, "LBQL", 5, 6},
      {"GetTableFromPalmPilot", {Variant("ABCDE")}, "LBQL", 5, 6},
      {"GetTableFromPalmPilot", {Variant("WXYZ")}, "WXYZ", 5, 6},
      {"GetTableFromPalmPilot", {Variant(""), Variant("q.dll"), Variant(1), Variant(99)}, "LBQL", 99, 6},
      {"GetTableFromPalmPilot", {Variant(""), Variant(""), Variant(0), Variant(100), Variant(0)}, "LBQL", 5, 0},
      {"CopyTableToPalmPilot", {Variant("WXYZ"), com::Missing{}, com::Missing{}, Variant(1), Variant(2)}, "WXYZ", 1, 2},
      {"CopyTableToPalmPilot", {Variant("AB"), Variant(""), Variant(0), Variant(155)}, "LBQL", 5, 6},
  };
  base::ScopedMessageBoxSink sink;
  for (const Row& row : rows) {
    auto f = NewFacade();
    f->Extendet().SetQL_VerMajor(5);
    f->Extendet().SetQL_VerMinor(6);
    std::vector<Variant> args = {Variant("/data/Orders.dbf")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const int32_t number = ErrorOf([&] { f->Dispatch().Call(row.method, args); }).Number();
    EXPECT_EQ(number, row.method[0] == 'G' ? 1 : 0) << row.method;
    EXPECT_EQ(f->Extendet().QL_CreatorID(), row.creator) << row.method << " " << row.args.size();
    EXPECT_EQ(f->Extendet().QL_VerMajor(), row.major) << row.method << " " << row.args.size();
    EXPECT_EQ(f->Extendet().QL_VerMinor(), row.minor) << row.method << " " << row.args.size();
  }
  // A version that is no byte is refused by the call itself.
  auto f = NewFacade();
  std::vector<Variant> args = {Variant("/d/O.dbf"), Variant(""), Variant(""), Variant(0), Variant(300)};
  EXPECT_EQ(ErrorOf([&] { f->Dispatch().Call("CopyTableToPalmPilot", args); }).Number(),
            com::kErrOverflow);
}

// QuilletVersion and QL_Version are one property: FL1's QL_Version. A value
// that is no forms-engine version keeps the one FL1 has.
TEST_F(QletFLTest, QuilletVersionKeepsOnlyKnownVersions) {
  struct Row {
    const char* name;
    int32_t assigned;
    int32_t expected;
  };
  const std::vector<Row> rows = {{"QuilletVersion", 50, 50}, {"QuilletVersion", 41, 40},
                                 {"QL_Version", 31, 31},     {"QL_Version", 0, 40},
                                 {"qL_vERSION", 34, 34}};
  for (const Row& row : rows) {
    auto f = NewFacade();
    f->Dispatch().Put(row.name, Variant(row.assigned));
    EXPECT_EQ(f->Extendet().QL_Version(), row.expected) << row.name << " " << row.assigned;
    EXPECT_EQ(f->Dispatch().Get("QuilletVersion"), Variant(row.expected));
    EXPECT_EQ(f->Dispatch().Get("QL_Version"), Variant(row.expected));
    EXPECT_THAT(site_.changed, ElementsAre("QuilletVersion", "QL_Version"));
  }
}

// Forwarded members reach FL1 and give back what FL1 gives, errors included;
// an assignment FL1 took is announced under the member's name.
TEST_F(QletFLTest, ForwardedMembersPassFl1sResultsAndErrors) {
  auto f = NewFacade();
  com::Dispatch& d = f->Dispatch();
  d.Put("StayConnected", Variant(true));
  EXPECT_TRUE(f->Extendet().StayConnected());
  d.Put("HeINFO_3_line", Variant("Orders"));
  EXPECT_EQ(d.Get("HeINFO_3_line"), Variant("Orders" + std::string(13, ' ')));
  EXPECT_THAT(site_.changed, ElementsAre("StayConnected", "HeINFO_3_line"));
  site_.changed.clear();

  // FL1's own errors, unchanged, and nothing announced.
  const com::ComError shortName = ErrorOf([&] { d.Put("HeTransferPdbName", Variant("Short")); });
  EXPECT_EQ(shortName.Number(), kErrShortTransferName);
  EXPECT_EQ(shortName.Source(), "Ferrolink");
  EXPECT_EQ(ErrorOf([&] { d.Put("QL_CreatorID", Variant("ABC")); }).Number(), kErrWrongCreatorId);
  EXPECT_EQ(ErrorOf([&] { d.Put("P_UserPath", Variant("/x")); }).Number(), kErrSetAtRunTime);
  EXPECT_TRUE(site_.changed.empty());

  // Results of the handheld commands, and the five date parts passed on.
  std::vector<Variant> date = {Variant(int16_t{2004}), Variant(int16_t{1}), Variant(int16_t{1}),
                               Variant(int16_t{12}), Variant(int16_t{0})};
  EXPECT_EQ(d.Call("C_SetPalmDate", date), Variant(int32_t{1}));
  EXPECT_EQ(date[0], Variant(int16_t{2004}));
  EXPECT_EQ(d.Call("C_EndSync", {}), Variant(int32_t{1}));
  std::vector<Variant> prc = {Variant("/data/App.prc"), Variant(77)};
  EXPECT_EQ(d.Call("InstallPrcFileToPalmPilot", prc), Variant(int32_t{1}));
  EXPECT_EQ(f->Extendet().LastErrorText(), "No Hotsync Session Active");
  std::vector<Variant> one = {Variant("x")};
  EXPECT_EQ(ErrorOf([&] { d.Call("C_Wait", one); }).Number(), com::kErrTypeMismatch);
  // Members the facade does not offer.
  EXPECT_EQ(ErrorOf([&] { d.Get("HeBeep"); }).Number(), com::kErrMemberNotFound);
  EXPECT_EQ(ErrorOf([&] { d.Call("C_GetPalmInfo", {}); }).Number(), com::kErrMemberNotFound);
}

// DbfCodePage sets FL1's code page and FoxProCP, and is not announced.
TEST_F(QletFLTest, DbfCodePageSetsBothOfFl1s) {
  auto f = NewFacade();
  f->Dispatch().Put("DbfCodePage", Variant(int16_t{3}));
  EXPECT_EQ(f->Extendet().DbfCodePage(), 3);
  EXPECT_EQ(f->Extendet().FoxProCP(), 3);
  EXPECT_EQ(f->Dispatch().Get("DbfCodePage"), Variant(uint8_t{3}));
  EXPECT_TRUE(site_.changed.empty());
  EXPECT_EQ(ErrorOf([&] { f->Dispatch().Put("DbfCodePage", Variant(256)); }).Number(),
            com::kErrOverflow);
}

// CmdType, CmdFilename, PilotUserName and UserID change only with the
// session: 382 at run time, 387 at design time, and the value stays.
TEST_F(QletFLTest, SessionValuesCannotBeAssigned) {
  for (const char* name : {"CmdType", "CmdFilename", "PilotUserName", "UserID"}) {
    for (const bool userMode : {true, false}) {
      site_.userMode = userMode;
      auto f = NewFacade();
      const Variant before = f->Dispatch().Get(name);
      const com::ComError e = ErrorOf([&] { f->Dispatch().Put(name, Variant(9)); });
      EXPECT_EQ(e.Number(), userMode ? kErrSetAtRunTime : kErrSetNotPermitted) << name;
      EXPECT_EQ(f->Dispatch().Get(name), before) << name;
    }
  }
  // The facade's other read-only members take no assignment at all.
  auto f = NewFacade();
  EXPECT_EQ(ErrorOf([&] { f->Dispatch().Put("FlErrorState", Variant(1)); }).Number(),
            com::kErrMemberNotFound);
}

// Every name the facade forwards is a member of FL1's dispatch interface
// with the same kind, and every property of the facade can be read.
TEST_F(QletFLTest, EveryForwardedNameResolvesInFl1) {
  const std::vector<std::string> forwarded = {
      "C_SendFileToPalm", "BackupConduitDisabled", "StayConnected", "C_DeleteFile", "C_EndSync",
      "C_GetFileFromPalm", "C_GetPalmDateTime", "C_SetPalmDate", "C_Wait", "C_WaitCancel",
      "HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line", "HeINFO_4_line", "HeINFO_5_line",
      "HeStartApp", "HeTransferPdbName", "PalmRootDir", "P_UserPath", "QuickGet", "QuickSend",
      "QL_CreatorID", "QL_VerMajor", "QL_VerMinor", "QL_Version", "Z_ChangeMainCreatorForConduit",
      "DbfCodePage"};
  // The members of FL1 that the facade's own members use.
  const std::vector<std::string> used = {"CopyTableToPalmPilot", "GetTableFromPalmPilot",
                                         "LastErrorText", "C_ClearCommandList", "FoxProCP",
                                         "Cnv_PdbType"};
  auto f = NewFacade();
  const std::vector<com::MemberInfo>& fl1 = f->Extendet().Dispatch().Members();
  const std::vector<com::MemberInfo>& facade = f->Dispatch().Members();
  auto find = [](const std::vector<com::MemberInfo>& members, const std::string& name) {
    return std::find_if(members.begin(), members.end(),
                        [&](const com::MemberInfo& m) { return m.name == name; });
  };
  for (const std::string& name : forwarded) {
    const auto in = find(fl1, name);
    const auto out = find(facade, name);
    ASSERT_NE(in, fl1.end()) << name;
    ASSERT_NE(out, facade.end()) << name;
    EXPECT_EQ(out->kind, in->kind) << name;
    EXPECT_EQ(out->minArgs, in->minArgs) << name;
    EXPECT_EQ(out->maxArgs, in->maxArgs) << name;
  }
  for (const std::string& name : used) EXPECT_NE(find(fl1, name), fl1.end()) << name;
  for (const com::MemberInfo& m : facade) {
    if (m.kind != com::MemberKind::kProperty) continue;
    const int32_t number = ErrorOf([&] { f->Dispatch().Get(m.name); }).Number();
    EXPECT_EQ(number, 0) << m.name;
  }
  EXPECT_EQ(find(facade, "HeBeep"), facade.end());
  EXPECT_EQ(find(facade, "HePalmLogo"), facade.end());
}

// Extendet read by name is FL1 as an object: its members answer through it,
// and once the facade is gone the reference says so instead of crashing.
TEST_F(QletFLTest, ExtendetByNameIsFl1AsAnObject) {
  auto f = NewFacade();
  const com::Variant extendet = f->Dispatch().Get("Extendet");
  ASSERT_EQ(extendet.Type(), com::VarType::kObject);
  const std::shared_ptr<com::Dispatch> fl1 = extendet.ToObject();
  ASSERT_NE(fl1, nullptr);
  EXPECT_EQ(fl1->ClassName(), "Ferrolink");
  fl1->Put("Priority", 2);
  EXPECT_EQ(f->Extendet().Priority(), 2);
  EXPECT_EQ(fl1->Get("HeBeep").ToBool(), f->Extendet().HeBeep());  // Veltrane's own member
  std::vector<com::Variant> none;
  EXPECT_EQ(fl1->Call("C_GetPalmInfo", none).ToInt32(), kNoHotSyncSessionActive);
  EXPECT_EQ(ErrorOf([&] { extendet.ToText(); }).Number(), com::kErrTypeMismatch);

  f.reset();
  EXPECT_EQ(ErrorOf([&] { fl1->Get("Priority"); }).Number(), com::kErrObjectDisconnected);
  EXPECT_EQ(fl1->ClassName(), "Ferrolink");
}

// ---- The facade's bag ----------------------------------------------------------

// The facade's keys in their order, then FL1's bag; only values that differ
// from their defaults are stored, and StayConnected and the code page never.
TEST_F(QletFLTest, SavedKeysInTheirOrder) {
  InstallCompression();
  auto f = NewFacade();
  PropertyBag fresh;
  f->WriteProperties(fresh);
  // FL1's lines are one character narrower than the facade's defaults.
  EXPECT_THAT(fresh.Keys(), ElementsAre("HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line",
                                        "HeINFO_4_line", "HeINFO_5_line", "QL_Version", "FL1"));
  EXPECT_EQ(fresh.Read("QL_Version", {}), Variant(int32_t{40}));

  com::Dispatch& d = f->Dispatch();
  d.Put("HeStartApp", Variant("ABCD"));
  d.Put("HeTransferPdbName", Variant("OrdersTransfer"));
  DaoMdbDbfType() = 7;
  d.Put("QuickGet", Variant(2));
  d.Put("QuickSend", Variant(1));
  d.Put("QL_CreatorID", Variant("WXYZ"));
  d.Put("QL_VerMajor", Variant(3));
  d.Put("QL_VerMinor", Variant(4));
  d.Put("QuilletVersion", Variant(30));
  d.Put("StayConnected", Variant(true));
  d.Put("DbfCodePage", Variant(3));
  PropertyBag bag;
  f->WriteProperties(bag);
  // QL_Version 30 is its save default now.
  EXPECT_THAT(bag.Keys(), ElementsAre("HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line",
                                      "HeINFO_4_line", "HeINFO_5_line", "HeStartApp",
                                      "HeTransferPdbName", "DaoMdbDbFType", "QuickGet", "QuickSend",
                                      "QL_CreatorID", "QL_VerMajor", "QL_VerMinor",
                                      "QuilletVersion", "FL1"));
  EXPECT_EQ(bag.Read("QuickGet", {}), Variant(int32_t{2}));
  EXPECT_EQ(bag.Read("QL_VerMajor", {}), Variant(int16_t{3}));
  EXPECT_EQ(bag.Read("QuilletVersion", {}), Variant(int32_t{30}));
  const PropertyBag fl1 = PropertyBag::Parse(bag.Read("FL1", "").ToText());
  EXPECT_TRUE(fl1.Contains("HePictureBytse"));
  EXPECT_EQ(fl1.Read("QL_CreatorID", {}), Variant("WXYZ"));
  EXPECT_FALSE(fl1.Contains("StayConnected"));
  EXPECT_FALSE(fl1.Contains("FoxProCP"));
}

// A reloaded facade has its lines, quick modes, creator, versions and FL1's
// own state (the beep here), but neither StayConnected nor the code page;
// it starts enabled.
TEST_F(QletFLTest, BagRoundTrip) {
  InstallCompression();
  PropertyBag bag;
  {
    auto f = NewFacade();
    com::Dispatch& d = f->Dispatch();
    d.Put("HeINFO_1_line", Variant("Shop"));
    d.Put("HeStartApp", Variant("ABCD"));
    d.Put("HeTransferPdbName", Variant("OrdersTransfer"));
    d.Put("QuickGet", Variant(2));
    d.Put("QuickSend", Variant(1));
    d.Put("QL_CreatorID", Variant("WXYZ"));
    d.Put("QL_VerMajor", Variant(3));
    d.Put("QL_VerMinor", Variant(4));
    d.Put("QuilletVersion", Variant(50));
    d.Put("StayConnected", Variant(true));
    d.Put("DbfCodePage", Variant(3));
    d.Put("Enabled", Variant(false));
    f->Extendet().SetHeBeep(false);
    DaoMdbDbfType() = 7;
    f->WriteProperties(bag);
  }
  DaoMdbDbfType() = 0;
  auto f = LoadFacade(PropertyBag::Parse(bag.Serialize()));
  com::Dispatch& d = f->Dispatch();
  EXPECT_EQ(d.Get("HeINFO_1_line"), Variant("Shop" + std::string(25, ' ')));
  EXPECT_EQ(d.Get("HeStartApp"), Variant("ABCD"));
  EXPECT_EQ(d.Get("HeTransferPdbName"), Variant("OrdersTransfer"));
  EXPECT_EQ(d.Get("QuickGet"), Variant(int32_t{2}));
  EXPECT_EQ(d.Get("QuickSend"), Variant(int32_t{1}));
  EXPECT_EQ(d.Get("QL_CreatorID"), Variant("WXYZ"));
  EXPECT_EQ(d.Get("QL_VerMajor"), Variant(int16_t{3}));
  EXPECT_EQ(d.Get("QL_VerMinor"), Variant(int16_t{4}));
  EXPECT_EQ(d.Get("QuilletVersion"), Variant(int32_t{50}));
  EXPECT_EQ(DaoMdbDbfType(), 7);
  EXPECT_FALSE(f->Extendet().HeBeep());
  EXPECT_EQ(d.Get("StayConnected"), Variant(false));
  EXPECT_EQ(d.Get("DbfCodePage"), Variant(uint8_t{0}));
  EXPECT_EQ(d.Get("Enabled"), Variant(true));
}

// FL1 loads its bag first; the facade's keys, each with its default, come
// on top. A bag without FL1's state loads FL1 as designed.
TEST_F(QletFLTest, FacadeKeysOverrideFl1sBag) {
  PropertyBag fl1;
  fl1.Write("QL_CreatorID", "ABCD");
  fl1.Write("HeStartApp", "EFGH");
  fl1.Write("HeBeep", false);
  fl1.Write("QlVersion", int16_t{31});
  PropertyBag bag;
  bag.Write("HeStartApp", "IJKL");
  bag.Write("FL1", fl1.Serialize());
  auto f = LoadFacade(bag);
  EXPECT_EQ(f->Extendet().QL_CreatorID(), "LBQL");  // the facade's default
  EXPECT_EQ(f->Extendet().HeStartApp(), "IJKL");
  EXPECT_FALSE(f->Extendet().HeBeep());
  EXPECT_EQ(f->QuilletVersion(), 40);

  auto designed = LoadFacade(PropertyBag());
  EXPECT_EQ(designed->Extendet().Cnv_PdbType(), kPdbQuillet41);
  EXPECT_TRUE(designed->Extendet().HeBeep());
  EXPECT_EQ(designed->QuilletVersion(), 40);
}

// A damaged bag loads without an error: what FL1 refuses leaves FL1's value.
TEST_F(QletFLTest, DamagedBagsLoad) {
  PropertyBag fl1;
  fl1.Write("QlVersion", int16_t{35});
  fl1.Write("QL_CreatorID", "ABCD");
  struct Row {
    const char* key;
    Variant value;
    std::string creator;
    int16_t version;
    std::string transferName;
  };
  const std::vector<Row> rows = {
      {"QuilletVersion", Variant(41), "LBQL", 35, "TavlinGenericPdbTransfer"},
      {"QuilletVersion", Variant("many"), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"QL_CreatorID", Variant("ABC"), "ABCD", 40, "TavlinGenericPdbTransfer"},
      {"HeTransferPdbName", Variant("Short"), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"QL_VerMajor", Variant(99999), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"FL1", Variant("not a bag"), "LBQL", 40, "TavlinGenericPdbTransfer"},
  };
  for (const Row& row : rows) {
    PropertyBag bag;
    bag.Write("FL1", fl1.Serialize());
    bag.Write(row.key, row.value);
    std::unique_ptr<QletFL> f;
    EXPECT_NO_THROW(f = LoadFacade(bag)) << row.key;
    EXPECT_EQ(f->Extendet().QL_CreatorID(), row.creator) << row.key;
    EXPECT_EQ(f->Extendet().QL_Version(), row.version) << row.key;
    EXPECT_EQ(f->Extendet().HeTransferPdbName(), row.transferName) << row.key;
    EXPECT_TRUE(f->Enabled());
  }
}

// A key the container refuses is reported after every other key is written.
TEST_F(QletFLTest, ARefusedKeyIsReportedAfterTheOthers) {
  auto f = NewFacade();
  f->Dispatch().Put("HeStartApp", Variant("ABCD"));
  PropertyBag bag;
  bag.RefuseKey("HeStartApp");
  EXPECT_EQ(ErrorOf([&] { f->WriteProperties(bag); }).Number(), com::kErrCannotSaveProperty);
  EXPECT_FALSE(bag.Contains("HeStartApp"));
  EXPECT_TRUE(bag.Contains("QL_Version"));
  EXPECT_TRUE(bag.Contains("FL1"));
}

// ---- The Veltrane library ----------------------------------------------------------

TEST_F(QletFLTest, VeltraneMakesFacadesAndKestramilDoesNot) {
  const FacadeLibrary library(std::string(FL_BIN_DIR) + "/Veltrane.dll");
  QletFLOptions o;
  o.desktop = &process_;
  o.conduitManager = &manager_;
  o.programStarter = &starter_;
  FacadeLibrary::Facade f = library.Create(o);
  ASSERT_NE(f, nullptr);
  f->InitProperties();
  EXPECT_EQ(f->Extendet().GetBuild(), Build::kVeltrane);
  EXPECT_EQ(f->Dispatch().Get("CreatorString"), Variant("LBQL"));
  std::vector<Variant> args = {Variant("/d/Orders.dbf")};
  const com::ComError e = ErrorOf([&] { f->Dispatch().Call("GetTableFromPalmPilot", args); });
  EXPECT_EQ(e.Number(), 1);  // the error crosses the library's boundary
  f.reset();
  EXPECT_TRUE(process_.EnumWindows().empty());
  EXPECT_THROW(FacadeLibrary(std::string(FL_BIN_DIR) + "/Kestramil.dll"), base::LoaderError);
}

// ---- Sessions through the facade -------------------------------------------------

// A host process with a new facade and an agent process on a virtual clock,
// in a root of their own.
struct FacadeSession {
  FacadeSession() { fs::create_directories(dir_); }

  // The host process: places a new facade, lets `setup` configure it, and
  // pumps until the agent is done.
  void StartHost(std::function<void(QletFL&)> setup = {}) {
    world_.Spawn("host", [this, setup](desktop::SimProcess& p) {
      QletFLOptions o;
      o.desktop = &p;
      o.events = &recorder_;
      o.site = &site_;
      o.conduitManager = &manager_;
      o.programStarter = &starter_;
      o.converters = &converters_;
      owned_ = std::make_unique<QletFL>(o);
      recorder_.facade = owned_.get();
      facade_ = owned_.get();
      owned_->InitProperties();
      if (setup) setup(*owned_);
      p.PumpUntil([this] { return agentDone_; }, std::chrono::hours(3));
      if (owned_) {
        userAfter_ = owned_->PilotUserName();
        userIdAfter_ = owned_->UserID();
      }
      Destroy();
    });
  }
  // Destroys the facade (host process only, also inside its event).
  void Destroy() {
    owned_.reset();
    facade_ = nullptr;
    recorder_.facade = nullptr;
  }

  // The agent process: `sessions` HotSyncs one after the other with the
  // facade's mailbox; `run` answers each command.
  void StartAgent(std::function<std::string(const std::string&)> run, int sessions = 1) {
    world_.Spawn("agent", [this, run, sessions](desktop::SimProcess& p) {
      FakeAgent agent(p);
      const auto controls = agent.DiscoverAtLeast(1);
      for (int i = 0; i < sessions && !controls.empty(); ++i) {
        agent.Prio(controls[0]);
        connectAnswers_.push_back(agent.Connect(controls[0], "Ann", 7, UserFolder()));
        if (connectAnswers_.back().rfind("CONNECT|OK|", 0) == 0) agent.Cycle(controls[0], run);
      }
      agentCommands_ = agent.commands;
      agentReceived_ = agent.received;
      agentDone_ = true;
    });
  }

  std::vector<int32_t> Codes() const {
    std::vector<int32_t> out;
    for (const Status& s : recorder_.log) out.push_back(s.code);
    return out;
  }

  TempRoot root_;
  const fs::path dir_ = root_.Path() / "tables";
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  StatusRecorder recorder_;
  RecordingSite site_;
  FakeConduitManager manager_;
  RecordingStarter starter_;
  FakeConverters converters_;
  std::unique_ptr<QletFL> owned_;
  QletFL* facade_ = nullptr;
  bool agentDone_ = false;
  std::vector<std::string> agentReceived_;
  std::vector<std::string> connectAnswers_;
  std::vector<std::string> agentCommands_;
  std::string userAfter_;
  int32_t userIdAfter_ = -1;
};

class FacadeSessionTest : public ::testing::Test, public FacadeSession {};

// The first request of a session is where the host queues its commands;
// each completed command reports the forms engine's code and its text, and
// whether it succeeded; the end closes the session.
TEST_F(FacadeSessionTest, EachCompletedCommandIsReportedWithItsCode) {
  const std::string dbf = (dir_ / "Orders.dbf").string();
  const std::string pdb = (dir_ / "ELBQL0000_ORDERS.PDB").string();
  std::ofstream(dbf) << "x";
  converters_.quilletPath = pdb;
  int32_t flCommandType = -1, flErrorState = -1;
  std::string flErrorText;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      std::ofstream(pdb) << "pdb";
      facade_->CopyTableToPalmPilot(dbf);
      facade_->Extendet().QueueCommandText("TO_PALM|2|/w/2App.prc|1|0|App.prc|1|00|");
      facade_->GetTableFromPalmPilot(dbf);
      std::vector<Variant> old = {Variant("Old.pdb")};
      EXPECT_EQ(facade_->Dispatch().Call("C_DeleteFile", old), Variant(int32_t{0}));
    }
    if (code == Status_HotSyncCommandComplete) {
      flCommandType = facade_->FlCommandType();
      flErrorState = facade_->FlErrorState();
      flErrorText = facade_->FlErrorText();
    }
  };
  StartHost();
  StartAgent([](const std::string& c) {
    return base::SplitFields(c)[0] == "FROM_PALM" ? std::string("DONE|5|No such database|") : DoneOk(c);
  });
  world_.Run();
  EXPECT_THAT(recorder_.log, ElementsAre(Status{1, 0, 0, ""}, Status{3, 1, 3, dbf},
                                         Status{3, 1, 9, "App.prc"}, Status{3, 0, 4, dbf},
                                         Status{3, 1, 0, "Old.pdb"}, Status{2, 0, 0, "Old.pdb"}));
  EXPECT_EQ(flCommandType, CT_DeleteFile);
  EXPECT_EQ(flErrorState, 0);
  EXPECT_EQ(flErrorText, "");
  // Four commands, then the end for lack of more.
  ASSERT_EQ(agentCommands_.size(), 5u) << ::testing::PrintToString(agentCommands_);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
}

// Every session starts with its own first request, where the host queues.
TEST_F(FacadeSessionTest, EachSessionHasItsOwnFirstRequest) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) facade_->Dispatch().Call("C_GetPalmDateTime", {});
  };
  StartHost();
  StartAgent(DoneOk, 2);
  world_.Run();
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 3, 2, 1, 3, 2}));
  EXPECT_EQ(recorder_.log[4], (Status{3, 1, 0, "Get Palm Date Time"}));
}

// A host may destroy the facade inside HotSyncStatus: FL1 goes with it and
// says farewell to the agent.
TEST_F(FacadeSessionTest, DestroyedInsideItsEvent) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      facade_->Extendet().C_GetPalmInfo();
      facade_->Extendet().C_GetPalmInfo();
    }
    if (code == Status_HotSyncCommandComplete) Destroy();
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(std::count(agentReceived_.begin(), agentReceived_.end(), "ENDBRUTA|OK|"), 1);
  EXPECT_EQ(agentCommands_.size(), 1u);
}

// Later requests of a session are reported only while StayConnected is True;
// without it the session ends for lack of commands.
TEST(FacadeSession, LaterRequestsOnlyWhileStayingConnected) {
  struct Row {
    bool stay;
    std::vector<int32_t> codes;
  };
  for (const Row& row : std::vector<Row>{{false, {1, 3, 2}}, {true, {1, 3, 4, 3, 2}}}) {
    FacadeSession t;
    int waiting = 0;
    t.recorder_.on = [&](int32_t code, int32_t) {
      if (code == Status_HotSyncStart) t.facade_->Extendet().C_GetPalmInfo();
      if (code == Status_HotSyncWaitingforCommands && ++waiting == 1) {
        t.facade_->Extendet().C_Wait(1);
        t.facade_->Dispatch().Call("C_EndSync", {});
      }
    };
    t.StartHost([&](QletFL& f) { f.Dispatch().Put("StayConnected", Variant(row.stay)); });
    t.StartAgent(DoneOk);
    t.world_.Run();
    EXPECT_EQ(t.Codes(), row.codes) << row.stay;
  }
}

// While Enabled is False every new session is refused at its start: no
// status at all, and the user of the last session is forgotten.
TEST_F(FacadeSessionTest, DisabledFacadeRefusesSessions) {
  std::string userAfterFirst;
  int32_t idAfterFirst = 0;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code != Status_HotSyncEnd) return;
    userAfterFirst = facade_->PilotUserName();
    idAfterFirst = facade_->UserID();
    facade_->SetEnabled(false);
  };
  StartHost();
  StartAgent(DoneOk, 2);
  world_.Run();
  EXPECT_EQ(userAfterFirst, "Ann");
  EXPECT_EQ(idAfterFirst, 7);
  ASSERT_EQ(connectAnswers_.size(), 2u);
  EXPECT_EQ(connectAnswers_[0].rfind("CONNECT|OK|", 0), 0u);
  EXPECT_EQ(connectAnswers_[1].rfind("CONNECT|OK|", 0), std::string::npos);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 2})) << "no status in the refused session";
  EXPECT_EQ(userAfter_, "");
  EXPECT_EQ(userIdAfter_, 0);
}

// Disabling the facade in a session drops what is queued and ends the
// session after the command in progress.
TEST_F(FacadeSessionTest, DisablingInASessionEndsIt) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      facade_->Extendet().C_GetPalmInfo();
      facade_->Extendet().C_GetPalmDateTime();
      facade_->Extendet().C_Wait(2);
    }
    if (code == Status_HotSyncCommandComplete) facade_->SetEnabled(false);
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  ASSERT_EQ(agentCommands_.size(), 2u);
  EXPECT_EQ(agentCommands_[0].rfind("PALMINFO|", 0), 0u);
  EXPECT_EQ(agentCommands_[1].rfind("END_IT|", 0), 0u);
  EXPECT_THAT(site_.changed, ElementsAre("Enabled"));
  EXPECT_EQ(Codes().back(), Status_HotSyncEnd);
}

// In a session the table methods give FL1's errors: Get raises them, Copy
// shows them in the box and queues nothing.
TEST_F(FacadeSessionTest, TableMethodErrorsInASession) {
  const std::string dbf = (dir_ / "Orders.dbf").string();
  std::ofstream(dbf) << "x";
  converters_.quilletPath = "ERROR-DATABASE NOT FOUND";
  com::ComError getError(0, "", "");
  std::vector<base::MessageBoxRecord> boxes;
  std::vector<std::string> queued;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code != Status_HotSyncStart) return;
    base::ScopedMessageBoxSink sink;
    try {
      facade_->GetTableFromPalmPilot((dir_ / "Orders.txt").string());
    } catch (const com::ComError& e) {
      getError = e;
    }
    facade_->CopyTableToPalmPilot(dbf);
    boxes = sink.Shown();
    queued = facade_->Extendet().QueuedCommands();
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  EXPECT_EQ(getError.Number(), kNotSupportedDatabase);
  EXPECT_EQ(getError.Source(), "Ferrolink Error ");
  EXPECT_EQ(getError.Description(), "ERR: Database Type Not Supported");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "FELNK EXT");
  EXPECT_EQ(boxes[0].text, "ERR: DATABASE NOT FOUND");
  EXPECT_TRUE(queued.empty());
}

}  // namespace
}  // namespace fl::synccontrol::testing
