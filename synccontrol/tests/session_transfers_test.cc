// Table and database transfers within a session: sends that convert and
// queue their work copies, fetches that name their local files, and the
// commands that are never announced to the host.
#include <functional>

#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

TEST_F(SessionTest, TableSendsConvertAndQueueTheirWorkCopies) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string mdb = (dir / "Shop.mdb").string();
  const std::string dbf = (dir / "Orders.dbf").string();
  std::ofstream(mdb) << "x";
  std::ofstream(dbf) << "x";
  FakeConverters fake;
  // The forms-engine converter writes beside the table; the fake leaves a
  // file there for the control to move.
  const std::string qlPdb = (dir / "ELBQL0000_ORDERS.PDB").string();
  fake.quilletPath = qlPdb;
  std::vector<int32_t> results;
  std::vector<std::string> queued;
  std::string work;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    work = control_->WorkFolder();
    std::ofstream(qlPdb) << "pdb";
    results.push_back(control_->CopyTableToPalmPilot(dbf));
    // The AppForge and Marbolinth fakes write nothing: the move then fails
    // with the file system's error and nothing is queued.
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, "Items"));
    results.push_back(control_->CopyAppForgeTableToPalmPilot("Shop.mdb", "Items"));
    control_->SetCnv_PdbType(123);
    results.push_back(control_->CopyDatabaseToPalmPilot(mdb, "Orders"));
    control_->SetCnv_PdbType(125);
    control_->SetCnv_InputFile("/keep/in.mdb");
    fake.code = 2;
    results.push_back(control_->CopyDatabaseToPalmPilot(mdb, "Orders"));
    results.push_back(control_->LastError());
    EXPECT_EQ(control_->LastErrorText(), "Converter Error");
    EXPECT_EQ(control_->Cnv_InputFile(), "/keep/in.mdb");
    fake.code = 0;
    fake.quilletPath = "ERROR-DATABASE NOT FOUND";
    results.push_back(control_->CopyTableToPalmPilot(dbf));
    EXPECT_EQ(control_->LastErrorText(), "DATABASE NOT FOUND");
    queued = control_->QueuedCommands();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(0, 3, 3, 8, 2, 2, 7));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], "TO_PALM|1|" + work + "1ELBQL0000_ORDERS.PDB|1|1|" + dbf + "|1|QL|");
  EXPECT_FALSE(fs::exists(qlPdb));
  EXPECT_THAT(fake.calls, ElementsAre("QuilletTableToPdb " + dbf + "|LBQL|40|0|0",
                                      "AppForgeTableToPdb " + dbf + "|" + work + "Converted/Items.pdb|Orders|LBQL|DATA",
                                      "MarbolinthTableToPdb " + mdb + "|" + work + "Converted/Orders.pdb|Orders|XXXX|DATA",
                                      "QuilletTableToPdb " + dbf + "|LBQL|40|0|0"));
}

// A send whose conversion did not keep every value queues nothing: 7, the
// converter's account of the losses in LastErrorText, and no PDB left
// behind, on each of the three sending methods.
TEST_F(SessionTest, TableSendsThatLostValuesQueueNothing) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string mdb = (dir / "Shop.mdb").string();
  const std::string dbf = (dir / "Orders.dbf").string();
  std::ofstream(mdb) << "x";
  std::ofstream(dbf) << "x";
  const std::string qlPdb = (dir / "ELBQL0000_ORDERS.PDB").string();
  const std::string lost = "Values not kept: \"" + dbf +
                           "\": 1 value the target cannot hold left empty, the first at row 2, column \"BIG\".";
  FakeConverters fake;
  fake.quilletPath = qlPdb;
  fake.lost = lost;
  struct Sent {
    int32_t result;
    int32_t lastError;
    std::string lastErrorText;
    bool pdbLeft;
  };
  std::vector<Sent> sent;
  std::vector<std::string> queued;
  std::string work;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    work = control_->WorkFolder();
    const std::string afPdb = work + "Converted/Items.pdb";
    const std::string xdPdb = work + "Converted/Orders.pdb";
    const auto send = [&](const std::string& pdb, const std::function<int32_t()>& call) {
      fs::create_directories(fs::path(pdb).parent_path());
      std::ofstream(pdb) << "pdb";
      const int32_t r = call();
      sent.push_back({r, control_->LastError(), control_->LastErrorText(), fs::exists(pdb)});
    };
    send(qlPdb, [&] { return control_->CopyTableToPalmPilot(dbf); });
    send(afPdb, [&] { return control_->CopyAppForgeTableToPalmPilot(dbf, "Items"); });
    control_->SetCnv_PdbType(125);
    control_->SetCnv_InputFile("/keep/in.mdb");
    send(xdPdb, [&] { return control_->CopyDatabaseToPalmPilot(mdb, "Orders"); });
    EXPECT_EQ(control_->Cnv_InputFile(), "/keep/in.mdb");
    queued = control_->QueuedCommands();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  ASSERT_EQ(sent.size(), 3u);
  for (const Sent& s : sent) {
    EXPECT_EQ(s.result, 7);
    EXPECT_EQ(s.lastError, 7);
    EXPECT_EQ(s.lastErrorText, lost);
    EXPECT_FALSE(s.pdbLeft);
  }
  EXPECT_THAT(queued, ::testing::IsEmpty());
}

TEST_F(SessionTest, TableFetchesNameTheirLocalFilesAndCarryTheTarget) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  struct Row {
    int16_t version;
    std::string table;
    std::string local;
  };
  const std::vector<Row> rows = {
      {30, "Orders.mdb", "QLT-SE_ORDERS.PDB"}, {34, "Orders.dbf", "QLT-SE_ORDERS.PDB"},
      {31, "Orders.mdb", "QLT-EE_ORDERS.PDB"}, {35, "Orders.dbf", "QLT-EE_ORDERS.PDB"},
      {40, "Orders.dbf", "ELBQL0100_ORDERS.PDB"}, {50, "a.b.mdb", "ELBQL0100_A.B.PDB"},
      // The names the send gave: blanks as "_", a base over 21 characters
      // cut to 21, characters outside ASCII as they are.
      {40, "My Orders.dbf", "ELBQL0100_MY_ORDERS.PDB"},
      {40, "abcdefghijklmnopqrstuvw.dbf", "ELBQL0100_ABCDEFGHIJKLMNOPQRSTU.PDB"},
      {50, "Caf\xC3\xA9.mdb", "ELBQL0100_CAF\xC3\xA9.PDB"},
  };
  std::vector<std::string> queued;
  std::vector<int32_t> results;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    control_->SetQL_VerMajor(1);
    for (const Row& row : rows) {
      control_->SetQL_Version(row.version);
      EXPECT_EQ(control_->GetTableFromPalmPilot(d + row.table), 0) << row.local;
    }
    EXPECT_EQ(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", "Items.PDB"), 0);
    control_->SetCnv_PdbType(125);
    EXPECT_EQ(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", "Items.PDB"), 0);
    results.push_back(control_->GetTableFromPalmPilot(d + "Orders.txt"));
    results.push_back(control_->GetTableFromPalmPilot("Orders.mdb"));
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.txt", "Items"));
    results.push_back(control_->GetAppForgeTableFromPalmPilot("Shop.mdb", "Items"));
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "none/Shop.mdb", "Items"));
    results.push_back(control_->LastError());
    control_->SetCnv_PdbType(123);
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", "Items"));
    // No handheld database can have a name the code page cannot hold.
    results.push_back(control_->GetTableFromPalmPilot(d + "\xCE\xA9mega.dbf"));
    control_->SetQL_CreatorID("LBQ\xCE\xA9");
    results.push_back(control_->GetTableFromPalmPilot(d + "Orders.dbf"));
    control_->SetQL_CreatorID("LBQL");
    queued = control_->QueuedCommands();
    // Nothing of the last call stays for the next plain fetch.
    EXPECT_EQ(control_->C_GetFileFromPalm(d + "Memo.pdb"), 0);
    EXPECT_EQ(control_->QueuedCommands().back(), "FROM_PALM|" + std::to_string(rows.size() + 3) +
                                                     "|Memo|" + d + "Memo.pdb|0||0|");
  };
  FakeConverters fake;
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(8, 3, 8, 3, 3, 76, 8, 4, 8));
  ASSERT_EQ(queued.size(), rows.size() + 2);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string local = rows[i].local;
    const std::string name = local.substr(0, local.size() - 4);
    EXPECT_EQ(queued[i], "FROM_PALM|" + std::to_string(i + 1) + "|" + name + "|" + d + local + "|0|" + d +
                             rows[i].table + "|127|");
  }
  EXPECT_EQ(queued[rows.size()], "FROM_PALM|" + std::to_string(rows.size() + 1) + "|Items|" + d +
                                     "Items.pdb|0|" + d + "Shop.mdb|123|");
  EXPECT_EQ(queued[rows.size() + 1], "FROM_PALM|" + std::to_string(rows.size() + 2) + "|Items.PDB|" + d +
                                         "Items.PDB.pdb|0|" + d + "Shop.mdb|125|");
  EXPECT_FALSE(fs::exists(d + "Shop.mdbp"));
}

// A handheld name holds 31 characters: the AppForge and Marbolinth methods
// refuse a longer one at the call (4, nothing converted, queued or written),
// so two names alike in their first 31 characters never become one
// database, and a fetch of such a name leaves no file beside the table.
TEST_F(SessionTest, HandheldNamesOverThirtyOneCharactersAreRefusedAtTheCall) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  const std::string dbf = d + "orders.dbf";
  std::ofstream(dbf) << "x";
  const std::string name31 = "AfBestellungen_des_Jahres_2026_";
  ASSERT_EQ(name31.size(), 31u);
  const std::string nord = name31 + "Nord", sued = name31 + "Sued";
  // Characters, not bytes: 31 of them, one of two bytes, are a whole name.
  const std::string accented = "\xC3\xA9" + name31.substr(1);
  std::vector<int32_t> results;
  std::vector<std::string> queued;
  FakeConverters fake;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, nord));
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, sued));
    control_->SetCnv_PdbType(125);
    results.push_back(control_->CopyDatabaseToPalmPilot(dbf, nord));
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", nord));
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", sued + ".pdb"));
    EXPECT_TRUE(fake.calls.empty());
    // 31 characters go on as before.
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", name31));
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", accented));
    queued = control_->QueuedCommands();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(4, 4, 4, 4, 4, 0, 0));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_NE(queued[0].find("|" + name31 + "|"), std::string::npos) << queued[0];
  EXPECT_NE(queued[1].find("|" + accented + "|"), std::string::npos) << queued[1];
  // No file beside the table: the agent writes the fetched file whole.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("orders.dbf"));
}

// The write test of a fetch empties no file: an older PDB of the name the
// fetch uses and a file named like the table with a "p" stay whole until
// the agent has a new one, and the test's own "p" file is gone again.
TEST_F(SessionTest, TableFetchWriteTestKeepsTheFilesThatAreThere) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  std::ofstream(d + "Items.pdb") << "older fetch";
  std::ofstream(d + "Shop.mdbp") << "mine";
  host_.onWants = [&](int n) {
    if (n != 1) return;
    EXPECT_EQ(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", "Items"), 0);
    control_->SetCnv_PdbType(125);
    EXPECT_EQ(control_->GetDatabaseFromPalmPilot(d + "Shop.dbf", "Fresh"), 0);
    EXPECT_EQ(base::ReadWholeText(d + "Items.pdb"), "older fetch");
    EXPECT_EQ(base::ReadWholeText(d + "Shop.mdbp"), "mine");
    EXPECT_FALSE(fs::exists(d + "Shop.dbfp"));
  };
  FakeConverters fake;
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
}

TEST_F(SessionTest, PalmDirAndEndItAreNotAnnounced) {
  host_.onWants = [this](int n) {
    if (n != 1) return;
    control_->C_GetPalmDir(0);
    control_->C_Wait(3);
    control_->C_EndSync();
  };
  RunSession();
  std::vector<std::string> announced;
  for (const auto& l : host_.log) {
    if (l.rfind("Executing", 0) == 0) announced.push_back(l);
  }
  EXPECT_THAT(announced, ElementsAre("Executing Wating 0"));
  EXPECT_EQ(agentCommands_.back(), "END_IT|3|");
  EXPECT_TRUE(host_.ended);
}

}  // namespace
}  // namespace fl::synccontrol::testing
