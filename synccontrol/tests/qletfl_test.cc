// The facade QletFL on the test's thread: its defaults, the table methods
// with their errors and the "FELNK EXT" box, the members it forwards to FL1
// by name, the members only the session changes, and the Veltrane library
// that makes it.
#include "synccontrol/tests/qletfl_fixture.h"

namespace fl::synccontrol::testing {
namespace {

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

}  // namespace
}  // namespace fl::synccontrol::testing
