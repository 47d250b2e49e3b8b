// The forms engine's tables through a whole HotSync across real processes,
// run from the files a user gets: a host (qlqueue) queues commands through
// the installed QletUt40.dll, hotsync runs the installed conduit
// QletCn40.dll as a C conduit, which binds the Sync Manager libraries from
// HotSync Manager's folder and moves the table PDB to and from a handheld
// made with palmdev.
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "conduit/app/tests/dud_writer.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/testing/run_program.h"
#include "tests/e2e/dbf_orders.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kBin = FL_BIN_DIR;

class FormsEngineHotSync : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace("fl-e2e-ql-");
    root_ = dir_->Path();
    ::setenv("FERROLINK_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ / "data");
    Run({kBin + "/flinstall", "--root", root_.string()});
    Run({Sys("palmdev"), "--device", "palm", "create", "--user", "Ann"});
    // The forms engine's application directory: "QLDR", version 0x0102, user 7.
    Run({Sys("pdbtool"), "make", P("dir.pdb"), "QL-EE_SysHeap", "DATA", "LBQL", "--app-info",
         "514C4452010200000007" + std::string(32, '0')});
    Run({Sys("palmdev"), "--device", "palm", "import", P("dir.pdb")});
    Run({Sys("hotsync"), "users", "add", "Ann"});
  }
  void TearDown() override {
    dir_.reset();
    ::unsetenv("FERROLINK_ROOT");
  }

  std::string P(const std::string& name) const { return (root_ / name).string(); }
  std::string Sys(const std::string& name) const { return (root_ / "system" / name).string(); }
  fs::path QddiFolder() const { return root_ / "quillet" / "Bin" / "QDDI"; }

  // Runs a program to its end (argument vector, no shell); its exit code,
  // its standard output and then its standard error in *out.
  int32_t Run(const std::vector<std::string>& argv, int32_t expected = 0, std::string* out = nullptr) {
    const base::testing::ProgramOutput r = base::testing::RunProgram(argv);
    const std::string text = r.out + r.err;
    if (out) *out = text;
    EXPECT_EQ(r.status, expected) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << "\n" << text;
    return r.status;
  }

  // The test device-data plug-in as the forms engine's Qddi_PalmDB.dll: its
  // "table" is the table PDB's own bytes.
  void UsePassThroughPlugin() {
    fs::create_directories(QddiFolder());
    fs::copy_file(kBin + "/libfl_fake_qddi_ok.so", QddiFolder() / "Qddi_PalmDB.dll",
                  fs::copy_options::overwrite_existing);
  }

  // The host: queues the first command and holds the utility library (so
  // the queue lives) until the HotSync's session ends; the others are
  // queued beside it. Returns the holding host's process.
  int32_t Queue(const std::vector<std::vector<std::string>>& commands) {
    const std::string ready = P("host.ready");
    std::error_code ec;
    fs::remove(ready, ec);
    std::vector<std::string> argv = {Sys("qlqueue"), "add"};
    argv.insert(argv.end(), commands[0].begin(), commands[0].end());
    argv.insert(argv.end(), {"--wait", "--ready-file", ready});
    const int32_t pid = base::StartProgram(argv);
    for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(ready)) << "the host did not start";
    for (size_t i = 1; i < commands.size(); ++i) {
      std::vector<std::string> more = {Sys("qlqueue"), "add"};
      more.insert(more.end(), commands[i].begin(), commands[i].end());
      Run(more);
    }
    // Its dialog window is up before the HotSync broadcasts its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pid;
  }
  int32_t HostResult(int32_t pid) {
    return base::WaitForExit(pid, clock_, std::chrono::seconds(60)).value_or(-1);
  }

  pdb::PdbImage Read(const std::string& file) {
    auto img = pdb::ReadPdbFile(file);
    EXPECT_TRUE(img.ok()) << file << ": " << img.error();
    return img.ok() ? *img : pdb::PdbImage{};
  }

  std::optional<base::ScopedTempDir> dir_;
  fs::path root_;
  base::SystemClock clock_;
};

TEST_F(FormsEngineHotSync, AQueuedTableGoesToTheHandheldAndComesBack) {
  UsePassThroughPlugin();
  const std::string table = P("data/orders.tst");
  Run({Sys("pdbtool"), "make", table, "ELBQL0401_ORDERS", "TABL", "LBQL", "--app-info", "514C5442", "first row",
       "second row"});
  int32_t host = Queue({{"3", table}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0);
  EXPECT_THAT(out, HasSubstr("Log: OK Quillet EE"));
  EXPECT_THAT(out, HasSubstr("-- Table " + table + " downloaded to handheld."));
  Run({Sys("palmdev"), "--device", "palm", "export", "ELBQL0401_ORDERS", P("on-handheld.pdb")});
  const pdb::PdbImage sent = Read(table);
  const pdb::PdbImage onHandheld = Read(P("on-handheld.pdb"));
  ASSERT_EQ(onHandheld.records.size(), 2u);
  EXPECT_EQ(onHandheld.records[1].data, sent.records[1].data);

  fs::remove(table);
  host = Queue({{"4", table}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0);
  EXPECT_THAT(out, HasSubstr("-- Table " + table + " uploaded from handheld."));
  const pdb::PdbImage back = Read(table);
  ASSERT_EQ(back.records.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(back.records[i].data, sent.records[i].data);
  EXPECT_EQ(back.appInfo, sent.appInfo);
  EXPECT_EQ(back.header.name, "ELBQL0401_ORDERS");
  EXPECT_TRUE(fs::exists(P("data/ELBQL0401_ORDERS.PDB")));
}

// A dBase table of every column type through the real plug-ins: to the
// handheld, up into an Access file, from the Access file to the handheld
// again and back into a dBase table, with the same rows all the way.
TEST_F(FormsEngineHotSync, ADbaseTableGoesThroughTheHandheldIntoAccessAndBack) {
  ASSERT_TRUE(fs::exists(QddiFolder() / "Qddi_PalmDB.dll"));
  const std::string dbfTable = P("data/orders.dbf");
  const std::string mdbTable = P("data/orders.mdb");
  Run({"/usr/bin/python3", "-c", kMakeOrdersDbf, dbfTable});
  const std::string rowsScript =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp1252'); t.open()\n"
      "for r in t: print('|'.join(str(v).rstrip() for v in r))\n"
      "t.close()\n";
  std::string original;
  Run({"/usr/bin/python3", "-c", rowsScript, dbfTable}, 0, &original);
  ASSERT_THAT(original, HasSubstr("Pencils|12|1.25|True|2026-03-14"));

  std::string out;
  auto sync = [&](const std::string& type, const std::string& table) {
    const int32_t host = Queue({{type, table}});
    Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
    EXPECT_EQ(HostResult(host), 0) << out;
  };
  sync("3", dbfTable);
  // The table PDB beside the table, as Perl's Palm::PDB reads it.
  std::string perl;
  Run({"/usr/bin/perl", "-MPalm::PDB", "-MPalm::Raw", "-e",
       "my $p = Palm::PDB->new; $p->Load($ARGV[0]); print $p->{name}, ' ', $p->{type}, ' ', "
       "scalar(@{$p->{records}}), \"\\n\";",
       P("data/ELBQL0401_ORDERS.PDB")},
      0, &perl);
  EXPECT_EQ(perl, "ELBQL0401_ORDERS TABL 3\n");

  sync("4", mdbTable);
  std::string access;
  Run({Sys("fltable"), "rows", mdbTable, "QLTable"}, 0, &access);
  EXPECT_THAT(access, HasSubstr("\"Pencils\",12,1.25,1,\"2026-03-14 00:00:00\""));
  EXPECT_THAT(access, HasSubstr("-3,0.05,0,\"1999-12-31 00:00:00\""));

  sync("3", mdbTable);
  fs::remove(dbfTable);
  sync("4", dbfTable);
  std::string back;
  Run({"/usr/bin/python3", "-c", rowsScript, dbfTable}, 0, &back);
  EXPECT_EQ(back, original);
}

TEST_F(FormsEngineHotSync, AFailingCommandFailsTheConduitAndTheNextOneStillRuns) {
  UsePassThroughPlugin();
  const std::string table = P("data/orders.tst");
  Run({Sys("pdbtool"), "make", table, "ELBQL0401_ORDERS", "TABL", "LBQL", "row"});
  const int32_t host = Queue({{"3", table, "--plugin", "Missing.dll"}, {"3", table}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 1, &out);
  EXPECT_EQ(HostResult(host), 1);
  EXPECT_THAT(out, HasSubstr("Unable to find or open " + (QddiFolder() / "Missing.dll").string()));
  EXPECT_THAT(out, HasSubstr("-- Downloading of table " + table + " to handheld failed."));
  EXPECT_THAT(out, HasSubstr("-- Table " + table + " downloaded to handheld."));
  EXPECT_THAT(out, HasSubstr("Log: FAILED Quillet EE"));
}

// A HotSync cancelled while the conduit converts the first of two queued
// installs: neither changes the user's tables on the handheld, and hotsync
// says the HotSync was cancelled.
TEST_F(FormsEngineHotSync, ACancelledHotSyncKeepsTheHandheldsTables) {
  UsePassThroughPlugin();
  fs::copy_file(kBin + "/libfl_fake_qddi_cancels.so", QddiFolder() / "Cancels.dll");
  const std::string orders = P("data/orders.tst");
  const std::string items = P("data/items.tst");
  Run({Sys("pdbtool"), "make", orders, "ELBQL0401_ORDERS", "TABL", "LBQL", "old order"});
  Run({Sys("pdbtool"), "make", items, "ELBQL0401_ITEMS", "TABL", "LBQL", "old item"});
  int32_t host = Queue({{"3", orders}, {"3", items}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(HostResult(host), 0);

  Run({Sys("pdbtool"), "make", orders, "ELBQL0401_ORDERS", "TABL", "LBQL", "new order"});
  Run({Sys("pdbtool"), "make", items, "ELBQL0401_ITEMS", "TABL", "LBQL", "new item"});
  host = Queue({{"3", orders, "--plugin", "Cancels.dll"}, {"3", items}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 3, &out);
  EXPECT_EQ(HostResult(host), 1);
  EXPECT_THAT(out, HasSubstr("Stopped by the cancel: " + orders));
  EXPECT_THAT(out, HasSubstr("the commands not run stay queued"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("-- Table " + items)));
  for (const auto& [name, row] : {std::pair<std::string, std::string>{"ELBQL0401_ORDERS", "old order"},
                                  {"ELBQL0401_ITEMS", "old item"}}) {
    Run({Sys("palmdev"), "--device", "palm", "export", name, P("on-handheld.pdb")});
    const pdb::PdbImage kept = Read(P("on-handheld.pdb"));
    ASSERT_EQ(kept.records.size(), 1u) << name;
    EXPECT_EQ(std::string(kept.records[0].data.begin(), kept.records[0].data.end()), row);
  }
}

TEST_F(FormsEngineHotSync, AHandheldWithoutTheDirectoryRunsNoCommand) {
  UsePassThroughPlugin();
  Run({Sys("palmdev"), "--device", "palm", "delete", "QL-EE_SysHeap"});
  const std::string table = P("data/orders.tst");
  Run({Sys("pdbtool"), "make", table, "ELBQL0401_ORDERS", "TABL", "LBQL", "row"});
  const int32_t host = Queue({{"3", table}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 1, &out);
  EXPECT_THAT(out, HasSubstr("Log: FAILED Quillet EE"));
  EXPECT_EQ(HostResult(host), 1);
  // The host that queued it is gone, and with it the queue; the command
  // queued again runs once the directory is back.
  Run({Sys("palmdev"), "--device", "palm", "import", P("dir.pdb")});
  const int32_t again = Queue({{"3", table}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(again), 0);
  EXPECT_THAT(out, HasSubstr("-- Table " + table + " downloaded to handheld."));
}

TEST_F(FormsEngineHotSync, ATablePdbFileIsWrittenWithoutAHandheld) {
  UsePassThroughPlugin();
  const std::string table = P("data/orders.tst");
  Run({Sys("pdbtool"), "make", table, "ELBQL0401_ORDERS", "TABL", "LBQL", "row"});
  std::string out;
  Run({Sys("qlqueue"), "write-table", table}, 0, &out);
  EXPECT_THAT(out, HasSubstr("PdbFileWriteTable returned 1"));
  EXPECT_TRUE(fs::exists(P("data/ELBQL0401_ORDERS.PDB")));
}

// A handheld table uploaded into dBase through the real plug-ins keeps its
// widest numbers and its 11-character column name, and comes back to the
// handheld with that name; a value dBase cannot hold (not a number), and a
// dBase number the handheld cannot hold, make the HotSync say a command
// failed, with the count and the first row and column in its log, the
// table still written.
TEST_F(FormsEngineHotSync, UploadsAndInstallsKeepTheirValuesOrSayWhichTheyCouldNot) {
  namespace fx = converters::qltable::fixture;
  const std::vector<fx::Column> columns = {{"CUSTOMERNAM", 'C', 20}, {"BIG", 'Q', 19}, {"AMOUNT", 'F', 20, 2}};
  auto handheldTable = [&](double amount) {
    std::vector<uint8_t> file = fx::MakeTablePdb(
        columns, {{fx::Row({fx::Text("Ann"), fx::Int64(-1000000000000000000LL), fx::Double(12345678901234567.0)})},
                  {fx::Row({fx::Text("Bob"), fx::Int64(INT64_MAX), fx::Double(amount)})}});
    std::memset(file.data(), 0, 32);
    std::memcpy(file.data(), "ELBQL0401_UP", 12);
    const std::string pdb = P("up.pdb");
    base::WriteFileAtomic(pdb, std::span<const uint8_t>(file));
    Run({Sys("palmdev"), "--device", "palm", "import", pdb});
  };
  const std::string table = P("data/up.dbf");
  const std::string rowsScript =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "print(' '.join(t.field_names))\n"
      "for r in t: print('|'.join(str(v).strip() for v in r))\n"
      "t.close()\n";

  handheldTable(std::nan(""));
  int32_t host = Queue({{"4", table}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 1, &out);
  EXPECT_EQ(HostResult(host), 1);
  EXPECT_THAT(out, HasSubstr("-- Table " + table + " uploaded from handheld without every value as it was:"));
  EXPECT_THAT(out, HasSubstr("1 value the target cannot hold left empty, the first at row 2, column \"AMOUNT\""));
  std::string rows;
  Run({"/usr/bin/python3", "-c", rowsScript, table}, 0, &rows);
  EXPECT_EQ(rows, "customernam big amount\nAnn|-1000000000000000000|1.2345678901234568e+16\n"
                  "Bob|9223372036854775807|None\n");

  handheldTable(5e-324);
  host = Queue({{"4", table}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0) << out;
  Run({"/usr/bin/python3", "-c", rowsScript, table}, 0, &rows);
  EXPECT_THAT(rows, HasSubstr("Bob|9223372036854775807|5e-324\n"));

  // Installed again, the handheld's column has its whole name.
  host = Queue({{"3", table}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0) << out;
  Run({Sys("palmdev"), "--device", "palm", "export", "ELBQL0401_UP", P("back.pdb")});
  const pdb::PdbImage back = Read(P("back.pdb"));
  ASSERT_GE(back.appInfo.size(), 34u + 44u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.appInfo.data()) + 34), "CUSTOMERNAM");

  // A dBase number past the 64-bit range cannot go to the handheld's "Q"
  // column: the install says so and fails, the other values installed.
  const std::vector<uint8_t> dbf = BigNumberDbf({"                  42", "99999999999999999999"});
  const std::string big = P("data/big.dbf");
  base::WriteFileAtomic(big, std::span<const uint8_t>(dbf));
  host = Queue({{"3", big}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 1, &out);
  EXPECT_EQ(HostResult(host), 1);
  EXPECT_THAT(out, HasSubstr("-- Table " + big + " downloaded to handheld without every value as it was:"));
  // One outcome line: the table did not arrive whole.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("-- Table " + big + " downloaded to handheld.")));
  EXPECT_THAT(out, HasSubstr("1 value the target cannot hold left empty, the first at row 2, column \"BIG\""));
  // A box the plug-in shows in the HotSync is a line of the HotSync log:
  // a dBase file whose header counts a row more than it holds.
  std::vector<uint8_t> cutShort = BigNumberDbf({"                  42", "                   7"});
  cutShort[4] = 3;
  const std::string cut = P("data/cut.dbf");
  base::WriteFileAtomic(cut, std::span<const uint8_t>(cutShort));
  host = Queue({{"3", cut}});
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0);
  EXPECT_THAT(out, HasSubstr("-- Table " + cut + " downloaded to handheld."));
  EXPECT_THAT(out, HasSubstr("Log:      Error: dBase file \"" + cut +
                             "\" is cut short: its header counts 3 records, the file holds 2; those are read."));

  // The same table written as a PDB file at once says it on standard error.
  Run({Sys("qlqueue"), "write-table", big}, 1, &out);
  EXPECT_THAT(out, HasSubstr("PdbFileWriteTable returned 0"));
  EXPECT_THAT(out, HasSubstr("qlqueue: " + big + ": Values not kept: \"" + big +
                             "\": 1 value the target cannot hold left empty, the first at row 2, column \"BIG\"."));

  // Decimals of an N(20,6) column go to the handheld's "F", a double: the
  // digits a double cannot give back are refused and said, the others kept.
  std::vector<uint8_t> centsDbf =
      BigNumberDbf({"1234567890123.123456", " 123456789012.340000", "  99999999999.999999"});
  centsDbf[49] = 6;
  const std::string cents = P("data/cents.dbf");
  base::WriteFileAtomic(cents, std::span<const uint8_t>(centsDbf));
  Run({Sys("qlqueue"), "write-table", cents}, 1, &out);
  EXPECT_THAT(out, HasSubstr("PdbFileWriteTable returned 0"));
  EXPECT_THAT(out, HasSubstr("qlqueue: " + cents + ": Values not kept: \"" + cents +
                             "\": 2 values the target cannot hold left empty, the first at row 1, column \"BIG\"."));
}

// dBase tables named in and out of ASCII, with blanks, of 21 and 22
// characters, go to the handheld through the conduit and its real plug-ins
// with an application that names them, and come back under the same desktop
// names: the application's table directory holds the very names the tables
// have on the handheld, byte for byte. A table whose name the code page
// cannot hold is refused with the reason in the HotSync log.
TEST_F(FormsEngineHotSync, TablesAndAnApplicationNamingThemKeepTheirNamesOnTheHandheld) {
  const std::string data = P("data") + "/donn\xC3\xA9" "es/";
  fs::create_directories(data);
  fs::create_directories(data + "back");
  struct Name {
    std::string file;
    std::string handheld;
  };
  const std::vector<Name> names = {
      {"orders", "ELBQL0401_ORDERS"},
      {"Caf\xC3\xA9", "ELBQL0401_CAF\xC3\xA9"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "ELBQL0401_GR\xC3\xBC\xC3\x9F" "E"},
      {"\xE2\x82\xAC" "uro", "ELBQL0401_\xE2\x82\xAC" "URO"},
      {"My Orders", "ELBQL0401_MY_ORDERS"},
      {"abcdefghijklmnopqrstu", "ELBQL0401_ABCDEFGHIJKLMNOPQRSTU"},
      {"vwxyzabcdefghijklmnopq", "ELBQL0401_VWXYZABCDEFGHIJKLMNOP"},
  };
  const std::string omega = data + "\xCE\xA9mega.dbf";
  std::vector<std::string> make = {"/usr/bin/python3", "-c", kMakeNamedDbfs};
  for (const Name& n : names) make.insert(make.end(), {data + n.file + ".dbf", n.file});
  make.insert(make.end(), {omega, "omega"});
  Run(make);
  qlapp::testing::DudHeader header;
  header.name = "Names";
  for (const Name& n : names) header.tables.push_back({base::AnsiCodec::FromUtf8(n.file), 0, 0, 0, 0, {}});
  qlapp::testing::DudWriter app(278);
  app.Header(header).Trailer("names", 1).WriteTo(data + "Names.dud");

  std::vector<std::vector<std::string>> commands;
  for (const Name& n : names) commands.push_back({"3", data + n.file + ".dbf"});
  commands.push_back({"3", omega});
  commands.push_back({"1", data + "Names.dud"});
  int32_t host = Queue(commands);
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 1, &out);
  EXPECT_EQ(HostResult(host), 1);
  EXPECT_THAT(out, HasSubstr(omega + ": the handheld database name \"ELBQL0401_\xCE\xA9MEGA\" holds \"\xCE\xA9\""));
  EXPECT_THAT(out, HasSubstr("-- Downloading of table " + omega + " to handheld failed."));
  EXPECT_THAT(out, HasSubstr("-- App " + data + "Names.dud downloaded to handheld."));

  Run({Sys("palmdev"), "--device", "palm", "export", "ELBQL0401$NAMES", P("app.pdb")});
  const pdb::PdbImage forms = Read(P("app.pdb"));
  ASSERT_GE(forms.appInfo.size(), 116 + 34 * names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const Name& n = names[i];
    SCOPED_TRACE(n.file);
    const std::string file = P("on-handheld-" + std::to_string(i) + ".pdb");
    Run({Sys("palmdev"), "--device", "palm", "export", n.handheld, file});
    const std::vector<uint8_t> bytes = base::ReadWholeFile(file);
    ASSERT_GE(bytes.size(), 32u);
    const std::string stored(reinterpret_cast<const char*>(bytes.data()));
    EXPECT_EQ(stored, base::AnsiCodec::FromUtf8(n.handheld));
    const char* entry = reinterpret_cast<const char*>(forms.appInfo.data() + 116 + 34 * i);
    EXPECT_EQ(std::string(entry, strnlen(entry, 32)), stored);
  }

  commands.clear();
  for (const Name& n : names) commands.push_back({"4", data + "back/" + n.file + ".dbf"});
  host = Queue(commands);
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0);
  const std::string rowsScript =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp1252'); t.open()\n"
      "for r in t: print('|'.join(str(v).rstrip() for v in r))\n"
      "t.close()\n";
  for (const Name& n : names) {
    SCOPED_TRACE(n.file);
    std::string rows;
    Run({"/usr/bin/python3", "-c", rowsScript, data + "back/" + n.file + ".dbf"}, 0, &rows);
    EXPECT_EQ(rows, "Pencils|12\n" + n.file + "|-3\n");
  }
}

// The forms engine's folder comes from the registry store; a folder that
// another user could have filled is never a place to load code from.
TEST_F(FormsEngineHotSync, APlugInFolderAnotherUserCouldFillIsRefusedByName) {
  constexpr uid_t kOtherUid = 4242;
  const std::string table = P("data/orders.tst");
  Run({Sys("pdbtool"), "make", table, "ELBQL0401_ORDERS", "TABL", "LBQL", "row"});
  struct Case {
    const char* what;
    bool needsUidZero;  // to hand a folder to another user
    std::function<void(const fs::path&)> spoil;  // the planted forms-engine folder's Bin/QDDI
  };
  const Case cases[] = {
      {"a folder of another user", true,
       [&](const fs::path& qddi) {
         for (const fs::path& p : {qddi.parent_path().parent_path(), qddi.parent_path(), qddi})
           ASSERT_EQ(::chown(p.c_str(), kOtherUid, kOtherUid), 0) << p;
       }},
      {"a folder the group may write", false, [](const fs::path& qddi) { fs::permissions(qddi, fs::perms(0775)); }},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUidZero && ::geteuid() != 0) continue;  // only uid 0 can hand a folder to another user
    // The planted plug-in would write the table's PDB file if it ran.
    const fs::path other = root_ / ("other" + std::to_string(i++));
    const fs::path qddi = other / "Bin" / "QDDI";
    fs::create_directories(qddi);
    fs::copy_file(kBin + "/libfl_fake_qddi_ok.so", qddi / "Qddi_PalmDB.dll");
    c.spoil(qddi);
    Run({Sys("flreg"), "key", "set", "HKLM\\SOFTWARE\\Orvane\\Quillet Enterprise\\5.0", "Path",
         other.string() + "/"});
    std::string out;
    Run({Sys("qlqueue"), "write-table", table}, 1, &out);
    EXPECT_THAT(out, HasSubstr("PdbFileWriteTable returned 0"));
    // The first folder from "/" down that another user could change is named.
    const fs::path refused = c.needsUidZero ? other : qddi;
    EXPECT_THAT(out, HasSubstr("qlqueue: cannot load library " + (qddi / "Qddi_PalmDB.dll").string() + ": " +
                               refused.string() + ": "));
    EXPECT_FALSE(fs::exists(P("data/ELBQL0401_ORDERS.PDB")));
  }
}

// An application queued by a host lands on the handheld during the HotSync
// as the same databases that qlapp writes as files.
TEST_F(FormsEngineHotSync, AQueuedApplicationIsOnTheHandheldAsQlappWritesIt) {
  const std::string app = P("data/Orders.dud");
  base::WriteFileAtomic(app, qlapp::testing::SampleApplication(3, 1));
  const int32_t host = Queue({{"1", app}});
  std::string out;
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, 0, &out);
  EXPECT_EQ(HostResult(host), 0);
  EXPECT_THAT(out, HasSubstr("-- App " + app + " downloaded to handheld."));
  fs::create_directories(P("files"));
  Run({Sys("qlapp"), "--out", P("files"), app});
  for (const auto& [name, file] : {std::pair{"ELBQL0401$ORDERS", "files/ELBQL0401$ORDERS.PDB"},
                                   std::pair{"ELBQL0401#ORDERS", "files/ELBQL0401#ORDERS.PRC"}}) {
    SCOPED_TRACE(name);
    Run({Sys("palmdev"), "--device", "palm", "export", name, P("on-handheld.pdb")});
    const pdb::PdbImage onHandheld = Read(P("on-handheld.pdb"));
    const pdb::PdbImage onDisk = Read(P(file));
    EXPECT_EQ(onHandheld.header.name, onDisk.header.name);
    EXPECT_EQ(onHandheld.header.type, onDisk.header.type);
    EXPECT_EQ(onHandheld.header.creator, onDisk.header.creator);
    EXPECT_EQ(onHandheld.header.attributes, onDisk.header.attributes);
    EXPECT_EQ(onHandheld.appInfo, onDisk.appInfo);
    ASSERT_EQ(onHandheld.records.size(), onDisk.records.size());
    for (size_t i = 0; i < onDisk.records.size(); ++i) EXPECT_EQ(onHandheld.records[i].data, onDisk.records[i].data);
    ASSERT_EQ(onHandheld.resources.size(), onDisk.resources.size());
    for (size_t i = 0; i < onDisk.resources.size(); ++i) EXPECT_EQ(onHandheld.resources[i], onDisk.resources[i]);
  }
}

}  // namespace
}  // namespace fl::e2e
