// Desktop tables moved through a whole HotSync across real processes, from
// the files a user gets: ferrohost places a sync control made by the
// installed Kestramil.dll whose script calls the six table and database
// transfer methods, hotsync runs the installed agent. A sent table is read
// back from the handheld with palmdev and compared with the file flconvert
// writes from the same table; a fetched table is read with fltable (Access)
// and python3-dbf (dBase). The sources are a dBase table made with
// python3-dbf and the real Access file nwind.mdb.
#include <span>

#include "platform/base/atomic_file.h"
#include "platform/base/text.h"
#include "tests/e2e/table_transfers_fixture.h"

namespace fl::e2e {
namespace {

// One HotSync sends a table in each handheld format from each kind of
// desktop table and fetches each database back into the other kind; a
// second request of the same session sends a fetched Access table on and
// fetches it into dBase again.
TEST_F(TableTransfers, EveryMethodMovesATableThroughOneHotSync) {
  const std::string R = root_.string() + "/";
  struct Send {
    std::string call;        // the script line
    int commandType;         // of its HSyncCompletedCommand
    std::string handheld;    // the database it puts on the handheld
    std::vector<std::string> flconvert;  // what writes the same file on the desktop
  };
  const std::vector<Send> sends = {
      {"call CopyTableToPalmPilot " + R + "src/orders.dbf", 13, "ELBQL0000_ORDERS",
       {"--format", "ql40", "--creator", "LBQL", R + "src/orders.dbf", R + "want/ql.pdb"}},
      {"call CopyAppForgeTableToPalmPilot " + R + "src/nwind.mdb Products", 15, "Products",
       {"--format", "appforge", "--table", "Products", "--creator", "LBQL", R + "src/nwind.mdb",
        R + "want/Products.pdb"}},
      {"call CopyAppForgeTableToPalmPilot " + R + "src/orders.dbf AfOrders", 15, "AfOrders",
       {"--format", "appforge", "--creator", "LBQL", R + "src/orders.dbf", R + "want/AfOrders.pdb"}},
      {"call CopyDatabaseToPalmPilot " + R + "src/nwind.mdb Shippers", 17, "Shippers",
       {"--format", "marbolinth", "--table", "Shippers", "--creator", "XXXX", R + "src/nwind.mdb",
        R + "want/Shippers.pdb"}},
      {"call CopyDatabaseToPalmPilot " + R + "src/orders.dbf MbOrders", 17, "MbOrders",
       {"--format", "marbolinth", "--creator", "XXXX", R + "src/orders.dbf", R + "want/MbOrders.pdb"}},
  };
  struct Fetch {
    std::string call;
    int commandType;
    std::string target;
  };
  const std::vector<Fetch> fetches = {
      {"call GetTableFromPalmPilot " + R + "back/orders.mdb", 14, R + "back/orders.mdb"},
      {"call GetTableFromPalmPilot " + R + "back2/orders.DBF", 14, R + "back2/orders.DBF"},
      {"call GetAppForgeTableFromPalmPilot " + R + "back/products.dbf Products.pdb", 16, R + "back/products.dbf"},
      {"call GetAppForgeTableFromPalmPilot " + R + "back/af.mdb AfOrders", 16, R + "back/af.mdb"},
      {"call GetDatabaseFromPalmPilot " + R + "back/shippers.dbf Shippers", 18, R + "back/shippers.dbf"},
      {"call GetDatabaseFromPalmPilot " + R + "back/mb.mdb MbOrders", 18, R + "back/mb.mdb"},
  };
  // Send now and packed: the companion unpacks each database at once, so
  // that the fetches of the same session find it. Fetched dBase files get
  // the code-page byte asked for: 0x57, Windows-1252 as "ANSI" (the table
  // writers and python3-dbf write 3, "Windows ANSI").
  std::string script = "set QuickSend 1\nset DbfCodePage 87\n";
  for (size_t i = 0; i < sends.size(); ++i) {
    if (i == 3) script += "set Cnv_PdbType 125\n";
    script += sends[i].call + "\n";
  }
  for (const Fetch& f : fetches) script += f.call + "\n";
  script += "wants\nset QL_VerMinor 1\n"
            "call CopyTableToPalmPilot " + R + "back/orders.mdb\n"
            "call GetTableFromPalmPilot " + R + "back3/orders.dbf\n"
            "C_EndSync\n";
  const std::vector<std::string> lines = Sync(script);

  for (const auto& l : lines) {
    if (l.find("\"call\":\"call\"") != std::string::npos) { EXPECT_THAT(l, HasSubstr("\"result\":0,")) << l; }
  }
  const std::vector<std::string> done = Completed(lines);
  ASSERT_EQ(done.size(), sends.size() + fetches.size() + 2);
  for (size_t i = 0; i < done.size(); ++i) {
    EXPECT_THAT(done[i], HasSubstr("\"ErrorState\":0,\"ErrorText\":\"\"")) << done[i];
    if (i < sends.size()) {
      EXPECT_THAT(done[i], HasSubstr("\"CommandType\":" + std::to_string(sends[i].commandType))) << done[i];
    } else if (i < sends.size() + fetches.size()) {
      const Fetch& f = fetches[i - sends.size()];
      EXPECT_THAT(done[i], HasSubstr("\"CommandType\":" + std::to_string(f.commandType) +
                                     ",\"CommandText\":\"" + f.target + "\",\"ReturnParameter\":\"" +
                                     f.target + "\""));
    }
  }
  // The work copies of the sends are gone once each send completed.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "hotsync")) {
    if (e.is_regular_file() && base::EndsWithIgnoringCase(e.path().string(), ".pdb")) left.push_back(e.path().string());
  }
  EXPECT_THAT(left, ::testing::IsEmpty());

  // On the handheld: the very database flconvert writes from the same table.
  fs::create_directories(root_ / "want");
  for (const Send& s : sends) {
    SCOPED_TRACE(s.call);
    std::vector<std::string> argv = {Sys("flconvert"), "--quiet"};
    argv.insert(argv.end(), s.flconvert.begin(), s.flconvert.end());
    Run(argv);
    const pdb::PdbImage want = Read(s.flconvert.back());
    const pdb::PdbImage got = OnHandheld(s.handheld);
    EXPECT_EQ(got.header.name, s.handheld);
    EXPECT_EQ(got.header.type, want.header.type);
    EXPECT_EQ(got.header.creator, want.header.creator);
    EXPECT_EQ(got.appInfo, want.appInfo);
    ASSERT_EQ(got.records.size(), want.records.size());
    for (size_t i = 0; i < want.records.size(); ++i) EXPECT_EQ(got.records[i].data, want.records[i].data) << i;
  }
  // The forms engine's table sent again from the Access table it came back into.
  EXPECT_EQ(OnHandheld("ELBQL0001_ORDERS").records.size(), 3u);

  // On the desktop. The forms engine's tables keep every value and type.
  const std::string source = Fltable({"--dbase", "rows", R + "src", "orders"});
  EXPECT_EQ(Fltable({"--dbase", "rows", R + "back2", "orders"}), source);
  EXPECT_EQ(Fltable({"rows", R + "back/orders.mdb", "QLTable"}),
            "\"NAME\",\"QTY\",\"PRICE\",\"PAID\",\"DUE\"\n"
            "\"Pencils\",12,1.25,1,\"2026-03-14 00:00:00\"\n"
            "\"Café au lait\",-3,0.05,0,\"1999-12-31 00:00:00\"\n"
            "\"\",0,0,0,\n");
  for (const char* file : {"back2/orders.DBF", "back3/orders.dbf", "back/products.dbf", "back/shippers.dbf"}) {
    EXPECT_EQ(base::ReadWholeFile(R + file).at(29), 0x57) << file;
  }
  EXPECT_EQ(base::ReadWholeFile(R + "src/orders.dbf").at(29), 3);
  const std::string orders = PythonDbf(R + "src/orders.dbf");
  EXPECT_THAT(orders, HasSubstr("Pencils|12|1.25|True|2026-03-14"));
  for (const char* file : {"back2/orders.DBF", "back3/orders.dbf"}) EXPECT_EQ(PythonDbf(R + file), orders) << file;
  // AppForge: a blank date comes back as the first Palm date.
  EXPECT_EQ(Fltable({"rows", R + "back/af.mdb", "AfOrders"}),
            "\"NAME\",\"QTY\",\"PRICE\",\"PAID\",\"DUE\"\n"
            "\"Pencils\",12,1.25,1,\"2026-03-14 00:00:00\"\n"
            "\"Café au lait\",-3,0.05,0,\"1999-12-31 00:00:00\"\n"
            "\"\",0,0,0,\"1904-01-01 00:00:00\"\n");
  const std::string products = PythonDbf(R + "back/products.dbf");
  EXPECT_THAT(products, ::testing::StartsWith("cp1252\n1|Chai|1|1|10 boxes x 20 bags|18"));
  EXPECT_EQ(std::count(products.begin(), products.end(), '\n'), 1 + 77);
  // Marbolinth: columns named by their first four characters, in order of
  // those names; dBase numbers travel as text.
  EXPECT_EQ(PythonDbf(R + "back/shippers.dbf"),
            "cp1252\n"
            "Speedy Express|(503) 555-9831|1\n"
            "United Package|(503) 555-3199|2\n"
            "Federal Shipping|(503) 555-9931|3\n");
  const std::string mb = Fltable({"rows", R + "back/mb.mdb", "MbOrders"});
  EXPECT_THAT(mb, ::testing::StartsWith("\"DUE \",\"NAME\",\"PAID\",\"PRIC\",\"QTY \"\n"
                                        "\"2026-03-14 00:00:00\",\"Pencils\",1,\"1.25\",\"12\"\n"
                                        "\"1999-12-31 00:00:00\",\"Café au lait\",0,\"0.05\",\"-3\"\n"));
}

// A fetch that finds no database, a database not of the format asked for,
// or a table that cannot be written leaves the table it was to fill as it
// was, and the host hears why.
TEST_F(TableTransfers, AFailedFetchLeavesTheOldTable) {
  const std::string R = root_.string() + "/";
  fs::copy_file(root_ / "src" / "orders.dbf", root_ / "old" / "kept.dbf");
  fs::copy_file(root_ / "src" / "nwind.mdb", root_ / "old" / "nwind.mdb");
  // What an older fetch left: it stays until a new fetch is whole.
  base::WriteFileAtomic(P("old/Missing.pdb"), std::string("an older fetch"));
  const auto keptDbf = base::ReadWholeFile(P("old/kept.dbf"));
  const auto keptMdb = base::ReadWholeFile(P("old/nwind.mdb"));
  // A memo database under the names the forms-engine and AppForge fetches
  // ask for, and a Marbolinth database.
  for (const char* name : {"Memos", "ELBQL0000_KEPT"}) {
    Run({Sys("pdbtool"), "make", P(std::string(name) + ".src"), name, "DATA", "h3dm", "Buy milk", "Call Bob"});
    Run({Sys("palmdev"), "--device", "palm", "import", P(std::string(name) + ".src")});
  }
  Run({Sys("flconvert"), "--quiet", "--format", "marbolinth", P("src/orders.dbf"), P("MbOrders.pdb")});
  Run({Sys("palmdev"), "--device", "palm", "import", P("MbOrders.pdb")});
  struct Case {
    std::string call;
    std::string completed;  // what HSyncCompletedCommand reports
  };
  auto failed = [&](int type, const std::string& target) {
    return "\"CommandType\":" + std::to_string(type) + ",\"CommandText\":\"" + R + target +
           "\",\"ReturnParameter\":\"\",\"ErrorState\":";
  };
  const std::vector<Case> cases = {
      {"call GetAppForgeTableFromPalmPilot " + R + "old/kept.dbf Missing", failed(16, "old/kept.dbf")},
      {"call GetAppForgeTableFromPalmPilot " + R + "old/kept.dbf Memos",
       failed(16, "old/kept.dbf") + "1,\"ErrorText\":\"AppForge Converter Error\""},
      {"call GetTableFromPalmPilot " + R + "old/kept.dbf",
       failed(14, "old/kept.dbf") + "466,\"ErrorText\":\"QL Converter Error\""},
      // An Access file that Access wrote is read, never written.
      {"call GetDatabaseFromPalmPilot " + R + "old/nwind.mdb MbOrders",
       failed(18, "old/nwind.mdb") + "4,\"ErrorText\":\"Marbolinth Converter Error\""},
  };
  std::string script = "set Cnv_PdbType 125\n";
  for (const Case& c : cases) script += c.call + "\n";
  script += "C_EndSync\n";
  const std::vector<std::string> done = Completed(Sync(script));
  ASSERT_EQ(done.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_THAT(done[i], HasSubstr(cases[i].completed)) << cases[i].call;
    EXPECT_THAT(done[i], ::testing::Not(HasSubstr("\"ErrorState\":0,"))) << cases[i].call;
  }
  EXPECT_EQ(base::ReadWholeFile(P("old/kept.dbf")), keptDbf);
  EXPECT_EQ(base::ReadWholeText(P("old/Missing.pdb")), "an older fetch");
  EXPECT_EQ(base::ReadWholeFile(P("old/nwind.mdb")), keptMdb);
}

// A table that loses a value on its way to the handheld is never sent as
// if whole: each sending method answers 7 with the converter's account of
// the loss (count, first row and column) in LastErrorText, nothing is
// queued, and the host's output shows the plug-in's own box. A dBase number
// of 20 digits fits neither the forms engine's 64-bit column nor a double.
TEST_F(TableTransfers, ASendThatLosesAValueAnswersSevenAndSendsNothing) {
  const std::string R = root_.string() + "/";
  const std::vector<uint8_t> dbf = BigNumberDbf({"                  42", "99999999999999999999"});
  const std::string big = R + "src/big.dbf";
  base::WriteFileAtomic(big, std::span<const uint8_t>(dbf));

  const int32_t host = StartHost("host", "control main\nset QuickSend 1\n"
                                         "call CopyTableToPalmPilot " + big + "\n"
                                         "call CopyAppForgeTableToPalmPilot " + big + " AfBig\n"
                                         "C_EndSync\n");
  const base::testing::ProgramOutput session = Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);
  const std::vector<std::string> lines = Lines("host");
  const std::string where = "\\\": 1 value the target cannot hold ";
  const std::string place = ", the first at row 2, column \\\"BIG\\\".";
  std::vector<std::string> calls;
  std::vector<std::string> boxes;
  for (const auto& l : lines) {
    if (l.find("\"call\":\"call\"") != std::string::npos) calls.push_back(l);
    if (l.find("\"event\":\"msgbox\"") != std::string::npos) boxes.push_back(l);
  }
  ASSERT_EQ(calls.size(), 2u);
  const std::string lostQl = "Values not kept: \\\"" + big + where + "left empty" + place;
  EXPECT_THAT(calls[0], HasSubstr("\"result\":7,\"LastError\":7,\"LastErrorText\":\"" + lostQl + "\""));
  EXPECT_THAT(calls[1], HasSubstr("\"result\":7,\"LastError\":7,\"LastErrorText\":\"Values not kept: \\\"" +
                                  big + where + "written as the format's zeros"));
  EXPECT_THAT(calls[1], HasSubstr(place));
  // The plug-in's box, in the host's output after the call it came from.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("\"text\":\"" + lostQl + "\""));
  EXPECT_LT(std::find(lines.begin(), lines.end(), calls[0]), std::find(lines.begin(), lines.end(), boxes[0]));
  EXPECT_THAT(Completed(lines), ::testing::IsEmpty());
  EXPECT_THAT(session.out, HasSubstr("HotSync completed"));
  for (const char* name : {"ELBQL0000_BIG", "AfBig"}) {
    EXPECT_NE(Run({Sys("palmdev"), "--device", "palm", "export", name, P("gone.pdb")}, 1).status, 0) << name;
  }
  // No PDB of the table is left beside it or in the work folder.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.is_regular_file() && base::EndsWithIgnoringCase(e.path().string(), ".pdb") &&
        base::ToUpperAscii(e.path().filename().string()).find("BIG") != std::string::npos)
      left.push_back(e.path().string());
  }
  EXPECT_THAT(left, ::testing::IsEmpty());
}

}  // namespace
}  // namespace fl::e2e
