// flconvert with the forms-engine formats: a table PDB of either generation
// into each desktop target, and a real Access table through the conduit of
// the engine version, which is given a copy of the table named "QLTable".
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/atomic_file.h"
#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/scoped_env.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/temporaries.h"
#include "platform/base/root.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/tests/jet_test_support.h"
#include "tools/flconvert/tests/run_flconvert.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using jet::testing::Outcome;
namespace qf = converters::qltable::fixture;

class FlconvertQl : public converters::testing::ConverterTest {
 protected:
  // Runs flconvert in the test's folder, so relative paths name its files.
  Outcome Run(const std::vector<std::string>& args) const { return RunFlconvert(dir(), args); }
};

TEST_F(FlconvertQl, ATablePdbOfEitherGenerationToEachTarget) {
  const std::vector<qf::Column> columns = {{"NAME", 'C', 20}, {"BIG", 'Q', 19}};
  const std::vector<qf::Record> rows = {{qf::Row({qf::Text("a"), qf::Int64(9007199254740993LL)})},
                                        {qf::Row({qf::Text("b"), qf::Null()})}};
  PutBytes("t4.pdb", qf::MakeTablePdb(columns, rows));
  PutBytes("t3.pdb", qf::MakeTablePdb(columns, rows, "QLTD"));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"t4.pdb", "a.mdb"}, "converted the forms-engine 4.x table file t4.pdb to table \"QLTable\" of a.mdb: 2 rows, 2 columns\n"},
      {{"--jet3", "t3.pdb", "b.mdb"}, "converted the forms-engine 3.x table file t3.pdb to table \"QLTable\" of b.mdb: 2 rows, 2 columns\n"},
      {{"t4.pdb", "c.dbf"}, "converted the forms-engine 4.x table file t4.pdb to table \"c\" of c.dbf: 2 rows, 2 columns\n"},
      {{"t3.pdb", "d.txt"}, "converted the forms-engine 3.x table file t3.pdb to table \"d.txt\" of d.txt: 2 rows, 2 columns\n"},
      {{"t4.pdb", "e.xls"}, "converted the forms-engine 4.x table file t4.pdb to table \"e.xls\" of e.xls: 2 rows, 2 columns\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  const auto a = converters::testing::ReadTable(P("a.mdb"), "QLTable").rows;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0][1].ToText(), "9007199254740993");
  EXPECT_EQ(jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(P("b.mdb"), false, true).Generation(), 3);

  // A bad file is named with its cause, and the old output stays.
  PutBytes("keep.dbf", std::vector<uint8_t>{'o', 'l', 'd'});
  PutBytes("lying.pdb", [] {
    auto b = qf::MakeTablePdb({{"A", 'C', 4}}, {{qf::Row({qf::Text("x")})}});
    qf::Put16(b, 76, 900);
    return b;
  }());
  const Outcome lying = Run({"lying.pdb", "keep.dbf"});
  EXPECT_EQ(lying.status, 1);
  EXPECT_EQ(lying.err, "flconvert: lying.pdb: no readable forms-engine table PDB (status 466)\n");
  EXPECT_EQ(Bytes("keep.dbf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// A table PDB into an Access file replaces the table "QLTable" alone: the
// other tables of a file this system wrote stay, and a file Access wrote is
// refused with the engine's 3027 naming it, and stays as it was.
TEST_F(FlconvertQl, AnAccessOutputKeepsItsOtherTablesAndOneAccessWroteIsRefused) {
  CopyIn(fs::path(FL_JET_FIXTURES) / "nwind.mdb");
  PutBytes("t.pdb", qf::MakeTablePdb({{"NAME", 'C', 20}}, {{qf::Row({qf::Text("new")})}}));
  const auto before = Bytes("nwind.mdb");
  const Outcome refused = Run({"t.pdb", "nwind.mdb"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("flconvert: nwind.mdb: Cannot update. Database or object is read-only.", 0), 0u)
      << refused.err;
  EXPECT_NE(refused.err.find(P("nwind.mdb")), std::string::npos) << refused.err;
  EXPECT_EQ(Bytes("nwind.mdb"), before);

  ASSERT_EQ(Run({"--format", "appforge", "--table", "Shippers", "nwind.mdb", "ships.pdb"}).status, 0);
  ASSERT_EQ(Run({"ships.pdb", "mine.mdb"}).status, 0);
  const Outcome o = Run({"t.pdb", "mine.mdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(converters::testing::ReadTable(P("mine.mdb"), "ships").rows.size(), 3u);
  EXPECT_EQ(converters::testing::ReadTable(P("mine.mdb"), "QLTable").rows.size(), 1u);
}

// What a target cannot hold is said on standard error, also with --quiet,
// with the first row and column; the run then does not count as done.
TEST_F(FlconvertQl, LostValuesAreReportedAndFailTheRun) {
  PutBytes("t.pdb", qf::MakeTablePdb({{"ID", 'N', 9}, {"NOTE", 'C', 300}},
                                     {{qf::Row({qf::Long(1), qf::Text("short")})},
                                      {qf::Row({qf::Long(2), qf::Text(std::string(300, 'x'))})},
                                      {qf::Row({qf::Long(3), qf::Text(std::string(256, 'y'))})}}));
  const Outcome o = Run({"--quiet", "t.pdb", "sheet.xls"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "flconvert: sheet.xls: 2 values the target cannot hold left empty, the first at row 2, "
                   "column \"NOTE\"\n");
  // Every row is there, the refused cells empty.
  EXPECT_EQ(converters::testing::ReadTable(dir(), "sheet.xls", "Excel 3.0;").rows.size(), 3u);
  const Outcome whole = Run({"--quiet", "t.pdb", "all.dbf"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
}

TEST_F(FlconvertQl, ARealAccessTableGoesToTheConduitAsQLTable) {
  fs::copy_file(fs::path(FL_JET_FIXTURES) / "nwind.mdb", dir() / "nwind.mdb");
  fs::create_directories(base::SystemFolder());
  fs::copy_file(FL_QLTABLE_FAKE_CONDUIT, base::SystemFolder() / "QletCn40.dll");
  base::ScopedEnv write("FL_FAKE_CONDUIT_WRITE", "beside");
  base::ScopedEnv size("FL_FAKE_CONDUIT_SIZE", "100");
  base::ScopedEnv keep("FL_FAKE_CONDUIT_KEEP", P("given.mdb"));
  base::ScopedEnv log("FL_FAKE_CONDUIT_LOG", P("calls.log"));
  // What a killed conversion into the same output left: its work folder,
  // named for the output by a process that has gone.
  const fs::path killed = dir() / ".ships.pdb~fl1-1-abc";
  fs::create_directory(killed);
  base::WriteFileAtomic(killed / "nwind.mdb", std::string("half"));
  const Outcome o = Run({"--format", "ql40", "--table", "Shippers", "--creator", "LBQL", "nwind.mdb", "ships.pdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::file_size(dir() / "ships.pdb"), 100u);
  EXPECT_FALSE(fs::exists(killed));
  // The conduit was given a copy beside OUTPUT, the table named QLTable.
  const std::string call = base::ReadWholeText(dir() / "calls.log");
  EXPECT_NE(call.find("/.ships.pdb~fl"), std::string::npos) << call;
  EXPECT_NE(call.find("|1279414604|Qddi_PalmDB.dll|0|4|0"), std::string::npos) << call;
  const auto given = converters::testing::ReadTable(P("given.mdb"), "QLTable");
  EXPECT_EQ(given.rows.size(), 3u);
  // The work folder is gone; the input was not written.
  for (const auto& e : fs::directory_iterator(dir())) {
    EXPECT_FALSE(base::IsTemporaryName(e.path().filename().string())) << e.path();
  }
  EXPECT_EQ(base::ReadWholeFile(dir() / "nwind.mdb"), base::ReadWholeFile(fs::path(FL_JET_FIXTURES) / "nwind.mdb"));

  // No conduit for the version: a clear error, no OUTPUT.
  const Outcome none = Run({"--format", "ql35", "--table", "Shippers", "nwind.mdb", "none.pdb"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "flconvert: nwind.mdb: CONVERT TO PDB FAILED (no conduit QletCn35.dll with "
                      "PdbFileWriteTable in the system folder) (status 1)\n");
  EXPECT_FALSE(fs::exists(dir() / "none.pdb"));
}

// The whole road with the installed product: a dBase table through the real
// conduit of version 4 to a table PDB, and back into a new dBase table.
TEST_F(FlconvertQl, ADbaseTableThroughTheInstalledConduitAndBack) {
  const Outcome install = jet::testing::RunProgram({std::string(FL_BIN_DIR) + "/flinstall"});
  ASSERT_EQ(install.status, 0) << install.err;
  {
    const jet::Engine engine(jet::Engine::Version::kDao36);
    jet::Database db = engine.OpenDatabase(dir().string(), false, false, "Dbase 5.0;");
    jet::TableDef def;
    def.name = "orders";
    def.fields = {{"NAME", jet::FieldType::kText, 20}, {"QTY", jet::FieldType::kLong, 0},
                  {"DUE", jet::FieldType::kDate, 0}};
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("orders");
    const struct {
      const char* name;
      int32_t qty;
      base::CivilTime due;
    } rows[] = {{"Pencils", 12, {2026, 3, 14}}, {"Paper", 500, {2026, 4, 1}}};
    for (const auto& r : rows) {
      rs->AddNew();
      rs->Set("NAME", jet::Value(std::string(r.name)));
      rs->Set("QTY", jet::Value(r.qty));
      rs->Set("DUE", jet::Value(r.due));
      rs->Update();
    }
    db.Close();
  }
  const Outcome to = Run({"--format", "ql40", "orders.dbf", "orders.pdb"});
  ASSERT_EQ(to.status, 0) << to.err;
  EXPECT_EQ(to.out, "converted table \"orders\" of orders.dbf to the forms-engine 4.x table file orders.pdb: "
                    "2 rows, 3 columns\n");
  const Outcome back = Run({"orders.pdb", "back.dbf"});
  ASSERT_EQ(back.status, 0) << back.err;
  const auto got = converters::testing::ReadTable(dir(), "back", "Dbase 5.0;").rows;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0].ToText(), "Pencils");
  EXPECT_EQ(got[1][1].ToText(), "500");
  EXPECT_EQ(got[1][2].ToText(), "2026-04-01");
}

// A dBase table "t" in `folder` with a memo column: `rows` rows of ID and
// NOTE "<mark><id>".
void WriteMemoTable(const fs::path& folder, int rows, const std::string& mark) {
  jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(folder.string(), false, false, "Dbase 5.0;");
  jet::TableDef def;
  def.name = "t";
  def.fields = {{"ID", jet::FieldType::kLong, 0}, {"NOTE", jet::FieldType::kMemo, 0}};
  db.AppendTableDef(def);
  auto rs = db.OpenRecordset("t");
  for (int i = 0; i < rows; ++i) {
    rs->AddNew();
    rs->Set("ID", jet::Value(int32_t{i}));
    rs->Set("NOTE", jet::Value(mark + std::to_string(i)));
    rs->Update();
  }
  db.Close();
}

// A writer that replaces the table t.dbf of `folder` by the one in `made`
// and is killed between its two renames: the new t.dbf is in place, the old
// t.dbt still there, and the journal says what is left to do.
void ReplaceKilledBetweenRenames(const fs::path& folder, const fs::path& made) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    base::testing::SetCommitStepHook([](std::string_view step) {
      if (step == "step 1") ::_exit(77);
    });
    try {
      base::ScratchFolder scratch(folder / "t.dbf");
      for (const auto& e : fs::directory_iterator(made)) fs::copy_file(e.path(), scratch.Path() / e.path().filename());
      jet::ReplaceDbaseTable(scratch.Path(), "t", folder / "t.dbf");
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77) << "the writer was not ended between its renames";
}

// The forms-engine route reads a dBase table as every route does: a commit
// a killed writer left half done in its folder is completed first, so the
// conduit is given the new table with its own memo file, never the new
// rows over the old memos.
TEST_F(FlconvertQl, TheConduitIsGivenTheTableAfterAKilledWritersCommitIsCompleted) {
  const Outcome install = jet::testing::RunProgram({std::string(FL_BIN_DIR) + "/flinstall"});
  ASSERT_EQ(install.status, 0) << install.err;
  const fs::path made = dir() / "made";
  fs::create_directory(made);
  fs::create_directory(dir() / "tables");
  WriteMemoTable(dir() / "tables", 10, "old ");
  WriteMemoTable(made, 40, "new ");
  ReplaceKilledBetweenRenames(dir() / "tables", made);

  const Outcome to = Run({"--format", "ql40", "tables/t.dbf", "t.pdb"});
  ASSERT_EQ(to.status, 0) << to.err;
  const Outcome back = Run({"t.pdb", "back.dbf"});
  ASSERT_EQ(back.status, 0) << back.err;
  const auto got = converters::testing::ReadTable(dir(), "back", "Dbase 5.0;").rows;
  ASSERT_EQ(got.size(), 40u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][1].ToText(), "new " + got[i][0].ToText()) << "row " << i;
  }
  // The folder was left committed: its own reader sees the new table.
  EXPECT_EQ(converters::testing::ReadTable(dir() / "tables", "t", "Dbase 5.0;").rows.size(), 40u);
}

// flconvert run in the test's folder under a time limit, so a file that
// would hold it forever ends the run instead (status 137).
Outcome RunLimited(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec timeout -s KILL 60 \"$@\"", folder.string(),
                                   std::string(FL_BIN_DIR) + "/flconvert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return jet::testing::RunProgram(argv);
}

// A FIFO (another user's, in a shared folder) where a table, its memo file
// or schema.ini is looked for, or where an output goes: every route refuses
// it at once, naming it, never waits for a writer of the FIFO, and leaves it
// in place.
TEST_F(FlconvertQl, AFifoWhereATableFileIsExpectedEndsTheRunWithItsName) {
  const Outcome install = jet::testing::RunProgram({std::string(FL_BIN_DIR) + "/flinstall"});
  ASSERT_EQ(install.status, 0) << install.err;
  PutBytes("t4.pdb", qf::MakeTablePdb({{"NAME", 'C', 20}}, {{qf::Row({qf::Text("a")})}}));
  for (const char* folder : {"text", "memo", "table"}) fs::create_directory(dir() / folder);
  ASSERT_EQ(::mkfifo(P("text/schema.ini").c_str(), 0600), 0);
  WriteMemoTable(dir() / "memo", 3, "m");
  fs::remove(dir() / "memo" / "t.dbt");
  ASSERT_EQ(::mkfifo(P("memo/t.dbt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(P("table/t.dbf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(P("table/fifo.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(P("table/fifo.xls").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string named;  // the file the error names
  } cases[] = {
      {{"t4.pdb", "text/out.txt"}, "schema.ini"},
      {{"t4.pdb", "table/fifo.txt"}, "table/fifo.txt"},
      {{"t4.pdb", "table/fifo.xls"}, "table/fifo.xls"},
      {{"--format", "ql40", "memo/t.dbf", "m.pdb"}, "memo/t.dbt"},
      {{"--format", "appforge", "memo/t.dbf", "a.pdb"}, "memo/t.dbt"},
      {{"--format", "ql40", "table/t.dbf", "t.pdb"}, "table/t.dbf"},
      {{"--format", "appforge", "table/t.dbf", "t.pdb"}, "table/t.dbf"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunLimited(dir(), c.args);
    EXPECT_EQ(o.status, 1) << c.args[c.args.size() - 2] << ": " << o.err;
    EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(dir() / "text" / "out.txt"));
  for (const char* fifo : {"text/schema.ini", "table/fifo.txt", "table/fifo.xls", "memo/t.dbt"}) {
    EXPECT_TRUE(fs::is_fifo(dir() / fifo)) << fifo;
  }
}

// A dBase table of one numeric column of `width` digits and the cells
// given (each exactly `width` characters), whose header counts `counted`
// records (the cells' number when 0).
std::vector<uint8_t> NumberDbf(uint8_t width, const std::vector<std::string>& cells, uint32_t counted = 0,
                               uint8_t decimals = 0) {
  std::vector<uint8_t> b(65, 0);
  b[0] = 0x03;
  const uint32_t n = counted != 0 ? counted : static_cast<uint32_t>(cells.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  b[8] = 65;
  b[10] = static_cast<uint8_t>(width + 1);
  b[32] = 'B';
  b[33] = 'I';
  b[34] = 'G';
  b[43] = 'N';
  b[48] = width;
  b[49] = decimals;
  b[64] = 0x0D;
  for (const std::string& c : cells) {
    b.push_back(' ');
    b.insert(b.end(), c.begin(), c.end());
  }
  b.push_back(0x1A);
  return b;
}

// Through the installed conduit, what the forms-engine route cannot keep is
// said as on every other route, also with --quiet: whole numbers past 64
// bits, decimals a double cannot give back (the handheld's "F" is a
// double) and characters the code page lacks with their count and first row
// and column (the run then fails), a table cut short as a warning, and a
// table too big for the handheld by its cause.
TEST_F(FlconvertQl, TheFormsEngineRouteSaysWhatItCouldNotKeep) {
  const Outcome install = jet::testing::RunProgram({std::string(FL_BIN_DIR) + "/flinstall"});
  ASSERT_EQ(install.status, 0) << install.err;

  PutBytes("big.dbf", NumberDbf(20, {"                  42", "99999999999999999999", "18446744073709551615",
                                     "-9223372036854775808"}));
  const Outcome big = Run({"--quiet", "--format", "ql40", "big.dbf", "big.pdb"});
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.err, "flconvert: big.pdb: 2 values the target cannot hold left empty, the first at row 2, "
                     "column \"BIG\"\n");
  const auto pdb = Bytes("big.pdb");
  ASSERT_FALSE(pdb.empty());

  PutBytes("cents.dbf", NumberDbf(20, {"1234567890123.123456", "  99999999999.999999", " 123456789012.340000",
                                       "            0.100000"},
                                  0, 6));
  for (const char* format : {"ql40", "ql50"}) {
    const Outcome cents = Run({"--quiet", "--format", format, "cents.dbf", "cents.pdb"});
    EXPECT_EQ(cents.status, 1) << format;
    EXPECT_EQ(cents.err, "flconvert: cents.pdb: 2 values the target cannot hold left empty, the first at row 1, "
                         "column \"BIG\"\n")
        << format;
  }

  PutBytes("short.dbf", NumberDbf(3, {"  1", "  2", "  3", "  4"}, 6));
  const Outcome cut = Run({"--quiet", "--format", "ql50", "short.dbf", "short.pdb"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "flconvert: short.dbf: cut short: its header counts 6 records, the file holds 4; those are "
                     "read\n");

  {
    const jet::Engine engine(jet::Engine::Version::kDao36);
    jet::Database db = engine.CreateDatabase(P("plain.mdb"), jet::kLangGeneral, jet::kDbVersion40);
    jet::TableDef def;
    def.name = "T";
    def.fields = {{"NAME", jet::FieldType::kText, 20}};
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("T");
    for (const char* text : {"plain", "\xce\xa9 plain"}) {
      rs->AddNew();
      rs->Set("NAME", jet::Value(std::string(text)));
      rs->Update();
    }
    rs->Close();
    db.Close();
  }
  const Outcome omega = Run({"--quiet", "--format", "ql40", "--table", "T", "plain.mdb", "plain.pdb"});
  EXPECT_EQ(omega.status, 1);
  EXPECT_EQ(omega.err, "flconvert: plain.pdb: 1 value written with a character the target cannot hold replaced "
                       "(one its code page lacks as \"?\", a NUL as a blank), the first at row 2, column \"NAME\"\n");

  PutBytes("huge.dbf", NumberDbf(1, std::vector<std::string>(65536, "7")));
  const Outcome huge = Run({"--quiet", "--format", "ql40", "huge.dbf", "huge.pdb"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "flconvert: huge.dbf: the desktop table has more than 65535 records; a handheld table holds "
                      "at most 65535 (status 1)\n");
  EXPECT_FALSE(fs::exists(dir() / "huge.pdb"));
}

}  // namespace
}  // namespace fl::tools::flconvert
