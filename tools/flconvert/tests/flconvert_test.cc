// flconvert as a user runs it: the front, a real Access file to each
// handheld format and back into a new file, and each failure reported as
// "flconvert: FILE: cause" with the old output left as it was.
#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "platform/base/paths.h"
#include "platform/jet/tests/jet_test_support.h"
#include "tools/flconvert/tests/run_flconvert.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using jet::testing::Outcome;

// Each test runs in its own folder, dir(), holding a copy of the Jet fixture nwind.mdb, so a test
// may write, overwrite and compare files there without touching the fixture.
class Flconvert : public converters::testing::ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    // The base SetUp runs first, and only then is nwind.mdb copied in, so every test below can
    // name it by its bare file name.
    CopyIn(fs::path(FL_JET_FIXTURES) / "nwind.mdb");
  }
  // Runs flconvert in the test's folder, so relative paths name its files.
  Outcome Run(const std::vector<std::string>& args) const { return RunFlconvert(dir(), args); }
};

// Only a lone --help or --version exits with status 0; every usage error exits with status 2 and
// names its cause.
TEST_F(Flconvert, Front) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this checks that the help text
  // begins with the usage line.
  EXPECT_EQ(help.out.rfind("usage: flconvert", 0), 0u);
  EXPECT_EQ(Run({"--version"}).out.rfind("flconvert (Ferrolink) ", 0), 0u);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "flconvert: wants INPUT and OUTPUT\n"},
      {{"nwind.mdb"}, "flconvert: wants INPUT and OUTPUT\n"},
      {{"nwind.mdb", "x.pdb"}, "flconvert: --format: needed for a .pdb OUTPUT\n"},
      {{"nwind.mdb", "x.pdb", "--format", "palm"}, "flconvert: --format: unknown format: palm\n"},
      {{"a.pdb", "b.pdb"}, "flconvert: INPUT and OUTPUT are both .pdb files\n"},
      {{"a.mdb", "b.dbf"}, "flconvert: one of INPUT and OUTPUT must be a .pdb file\n"},
      {{"a.pdb", "b.mdb", "--table", "T"}, "flconvert: --table: only for a desktop INPUT\n"},
      {{"nwind.mdb", "x.pdb", "--mode", "3999"}, "flconvert: --mode: out of range (0 to 3998): 3999\n"},
      {{"nwind.mdb", "x.pdb", "--bogus"}, "flconvert: --bogus: unknown option\n"},
  };
  // Each case must be rejected before any file is read, since a.pdb, b.pdb and a.mdb do not exist
  // in the folder.
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    // Only the first line of standard error is compared, so any text after it does not matter; if
    // no newline is found, npos + 1 wraps to 0 and the empty string fails the check.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.err);
  }
}

// A round trip: one Access table out to each handheld format and back into a new Access file, with
// the row and column counts kept.
TEST_F(Flconvert, ARealAccessFileToEachFormatAndBack) {
  const std::string want = "converted table \"Products\" of nwind.mdb to the AppForge file products.pdb: 77 rows, "
                           "10 columns\n";
  Outcome o = Run({"--format", "appforge", "--table", "Products", "--creator", "Crea", "nwind.mdb", "products.pdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, want);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(converters::testing::DumpWithPerl(dir() / "products.pdb").at("creator"), "Crea");
  // Without --format, a .pdb INPUT is told apart by its contents, and the new table takes the
  // PDB's file name, "products".
  o = Run({"products.pdb", "back.mdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "converted the AppForge file products.pdb to table \"products\" of back.mdb: 77 rows, 10 columns\n");
  EXPECT_EQ(converters::testing::ReadTable(P("back.mdb"), "products").rows.size(), 77u);

  // --quiet may follow the paths; it silences the success line on standard output.
  o = Run({"--format", "marbolinth", "--table", "Shippers", "nwind.mdb", "ships.pdb", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // --jet3 makes the new Access file one of generation 3, which is checked just below by opening
  // it with DAO 3.6.
  o = Run({"--jet3", "ships.pdb", "ships.mdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "converted the Marbolinth file ships.pdb to table \"ships\" of ships.mdb: 3 rows, 3 columns\n");
  const jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(P("ships.mdb"), false, true);
  EXPECT_EQ(db.Generation(), 3);
  const auto rows = converters::testing::ReadTable(P("ships.mdb"), "ships").rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], jet::Value("Speedy Express"));  // the column "Comp" sorts first
}

// A table of more than a few thousand rows shows a bar on a terminal
// (bsdutils' script gives the program one) and nothing on a pipe.
TEST_F(Flconvert, AProgressBarOnATerminalOnly) {
  // 6000 rows passes the few-thousand threshold, so the terminal run below draws a bar.
  converters::testing::TableRows t;
  t.def.name = "Big";
  t.def.fields = {converters::testing::Column("ID", jet::FieldType::kLong)};
  for (int32_t i = 0; i < 6000; ++i) t.rows.push_back({i});
  converters::testing::MakeAccessTable(P("big.mdb"), t);
  // Run reads the program's output as captured text, not through a terminal, so the bar must not
  // appear and standard error stays empty.
  const Outcome piped = Run({"--format", "appforge", "big.mdb", "piped.pdb"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  const std::string command = "cd '" + dir().string() + "' && '" + std::string(FL_BIN_DIR) +
                              "/flconvert' --format marbolinth big.mdb tty.pdb";
  // script -q runs the command on a pseudo-terminal, -e passes its exit status on, -c gives the
  // command, and /dev/null takes the typescript; both the bar and the success line come back in
  // out.
  const Outcome tty = jet::testing::RunProgram({"script", "-qec", command, "/dev/null"});
  ASSERT_EQ(tty.status, 0) << tty.out << tty.err;
  EXPECT_NE(tty.out.find("flconvert: [========================================] 6000/6000 rows"), std::string::npos)
      << tty.out;
  EXPECT_NE(tty.out.find("converted table \"Big\" of big.mdb to the Marbolinth file tty.pdb: 6000 rows"),
            std::string::npos);
}

// A dBase input whose header counts more records than the file holds is
// converted as far as it goes; the shortfall is named with the file (also
// under --quiet), and the run counts as done.
TEST_F(Flconvert, ADbaseInputCutShortIsConvertedAsFarAsItGoesAndSaid) {
  converters::testing::TableRows t;
  t.def.name = "cut";
  t.def.fields = {converters::testing::Column("N", jet::FieldType::kLong),
                  converters::testing::Column("S", jet::FieldType::kText, 10)};
  for (int32_t i = 1; i <= 3; ++i) t.rows.push_back({i, "row " + std::to_string(i)});
  converters::testing::MakeDbaseTable(dir(), t);
  fs::resize_file(P("cut.dbf"), fs::file_size(P("cut.dbf")) - 5);  // the last record and the end byte
  // The same warning is expected from both runs below, with and without --quiet, because a
  // shortfall is always said.
  const std::string said =
      "flconvert: cut.dbf: cut short: its header counts 3 records, the file holds 2; those are read\n";
  Outcome o = Run({"--format", "appforge", "cut.dbf", "cut.pdb"});
  // The run still counts as done: status 0, with the two whole records converted.
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "converted table \"cut\" of cut.dbf to the AppForge file cut.pdb: 2 rows, 2 columns\n");
  EXPECT_EQ(o.err, said);
  o = Run({"--format", "marbolinth", "--quiet", "cut.dbf", "m.pdb"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, said);
  // The rows present, whole.
  ASSERT_EQ(Run({"cut.pdb", "back.mdb"}).status, 0);
  const auto rows = converters::testing::ReadTable(P("back.mdb"), "cut").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].ToText(), "1");
  EXPECT_EQ(rows[1][1], jet::Value("row 2"));
  // The input as it is, whole, says nothing.
  EXPECT_EQ(Run({"--format", "appforge", "back.mdb", "again.pdb"}).err, "");
}

// Every case fails with status 1, names the file at fault, prints nothing on standard output and
// leaves the existing output untouched.
TEST_F(Flconvert, FailuresNameTheFileAndKeepTheOldOutput) {
  PutBytes("old.pdb", std::vector<uint8_t>{'o', 'l', 'd'});
  // A hundred 0xFF bytes with a .pdb name: a file that matches none of the known PDB formats.
  PutBytes("junk.pdb", std::vector<uint8_t>(100, 0xFF));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--format", "appforge", "nwind.mdb", "old.pdb"},
       "flconvert: nwind.mdb: holds 9 tables; name one with --table\n"},
      {{"--format", "appforge", "--table", "Nope", "nwind.mdb", "old.pdb"},
       "flconvert: nwind.mdb: The Microsoft Jet database engine cannot find the input table or query 'Nope'. Make "
       "sure it exists and that its name is spelled correctly. (status 2)\n"},
      {{"--format", "marbolinth", "--table", "Products", "nwind.mdb", "/old.pdb"},
       "flconvert: /old.pdb: the path names no folder, or the folder \"/\" (status 3)\n"},
      {{"--format", "ql40", "--table", "Products", "nwind.mdb", "old.pdb"},
       "flconvert: nwind.mdb: CONVERT TO PDB FAILED (no conduit QletCn50.dll with PdbFileWriteTable in the "
       "system folder) (status 1)\n"},
      {{"missing.pdb", "x.mdb"}, "flconvert: missing.pdb: No such file or directory\n"},
      {{"junk.pdb", "x.mdb"}, "flconvert: junk.pdb: not a database file of a format flconvert knows\n"},
      {{"--format", "appforge", "--table", "Products", "nwind.xls", "old.pdb"},
       "flconvert: nwind.xls: not an Access (.mdb) or dBase (.dbf) file\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    // This check runs after every case, so any route that truncated or replaced old.pdb before
    // failing would show up here.
    EXPECT_EQ(Bytes("old.pdb"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // x.mdb is the output of both .pdb-input cases, and neither failure may leave it behind.
  EXPECT_FALSE(fs::exists(dir() / "x.mdb"));
}

}  // namespace
}  // namespace fl::tools::flconvert
