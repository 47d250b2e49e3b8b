// fltable as a user runs it: the front, each command on a file of ours and
// on a file written by Access, and JSON lines that a JSON reader takes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"

namespace fl::jet {
namespace {

using Outcome = base::testing::ProgramOutput;
namespace fs = std::filesystem;

// Runs the built fltable from FL_BIN_DIR with `args` and returns its exit status, stdout and
// stderr.
Outcome Fltable(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(FL_BIN_DIR) + "/fltable");
  return base::testing::RunProgram(args);
}

// Each test gets a fresh temporary folder holding t.mdb, which SetUp fills with one table and two
// rows.
class FltableTest : public ::testing::Test {
 protected:
  // The table name holds a double quote, and Id is required and carries a Description, so the
  // tables, describe and CSV outputs each have something to show.
  void SetUp() override {
    file_ = (dir_.Path() / "t.mdb").string();
    Database db = Engine(Engine::Version::kDao36).CreateDatabase(file_, kLangGeneral);
    TableDef t;
    t.name = "Pe\"ople";
    // Field's fourth member, true only for Id, is what describe prints as "required".
    t.fields = {Field{"Id", FieldType::kLong, 4, true, false, {{"Description", 10, Value("the key")}}},
                Field{"Name", FieldType::kText, 20, false, false, {}},
                Field{"Born", FieldType::kDate, 8, false, false, {}},
                Field{"Ok", FieldType::kBoolean, 1, false, false, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset(t.name);
    rs->AddNew();
    rs->Set(0, 1);
    // Embedded quotes and a newline, which the CSV output must double and keep inside one quoted
    // cell.
    rs->Set(1, "Ann \"A\"\nSmith");
    rs->Set(2, base::CivilTime{1970, 1, 2, 3, 4, 5});
    rs->Set(3, true);
    rs->Update();
    // Only Id is set on this row, so Name and Born come out empty and Ok comes out as 0.
    rs->AddNew();
    rs->Set(0, 2);
    rs->Update();
  }
  // What a Python script prints for the JSON lines `jsonl` (the lines'
  // file is its argument).
  Outcome ReadByPython(const std::string& jsonl, const char* script) const {
    // The file sits in the test's folder, and Python gets the script with -c and the file path as
    // sys.argv[1].
    const fs::path out = dir_.Path() / "rows.jsonl";
    base::WriteFileAtomic(out, jsonl);
    return base::testing::RunProgram({"/usr/bin/python3", "-c", script, out.string()});
  }

  base::ScopedTempDir dir_{"fl-fltable-"};
  std::string file_;
};

// --help and --version print on stdout with status 0; usage errors give 2 and engine errors give
// 1, each reported as "fltable: ...".
TEST_F(FltableTest, Front) {
  const Outcome help = Fltable({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: fltable", 0), 0u);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Fltable({"--version"}).out.rfind("fltable (Ferrolink) ", 0), 0u);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "fltable: no command\n"},
      {{"rows", file_}, 2, "fltable: rows: wants PATH TABLE\n"},
      {{"--bogus", "tables", file_}, 2, "fltable: --bogus: unknown option\n"},
      {{"tables", "/no/such.mdb"}, 1, "fltable: /no/such.mdb: Could not find file '/no/such.mdb'.\n"},
      {{"rows", file_, "Nope"}, 1,
       "fltable: " + file_ +
           ": The Microsoft Jet database engine cannot find the input table or query 'Nope'. Make sure "
           "it exists and that its name is spelled correctly.\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Fltable(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only stderr's first line is compared; with no newline, find gives npos, npos + 1 wraps to 0,
    // and an empty string is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
  }
}

TEST_F(FltableTest, TablesDescribeAndCsvRows) {
  EXPECT_EQ(Fltable({"tables", file_}).out, "Pe\"ople\n");
  // The lower-case name still finds the table, and a column with neither required nor Description
  // still gets its empty tab-separated fields.
  EXPECT_EQ(Fltable({"describe", file_, "pe\"ople"}).out,
            "Id\tLong\t4\trequired\tthe key\nName\tText\t20\t\t\nBorn\tDate/Time\t8\t\t\nOk\tBoolean\t1\t\t\n");
  // Header names are quoted texts, and Id and Ok are unquoted numbers; the embedded quotes are
  // doubled and the newline stays inside the quoted cell.
  EXPECT_EQ(Fltable({"rows", file_, "Pe\"ople"}).out,
            "\"Id\",\"Name\",\"Born\",\"Ok\"\n"
            "1,\"Ann \"\"A\"\"\nSmith\",\"1970-01-02 03:04:05\",1\n"
            "2,,,0\n");
}

TEST_F(FltableTest, JsonLinesReadByPython) {
  const Outcome rows = Fltable({"rows", "--json", file_, "Pe\"ople"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  const Outcome py = ReadByPython(rows.out,
                                  "import json,sys\n"
                                  "for line in open(sys.argv[1]):\n"
                                  "  r = json.loads(line); print(r['Id'], repr(r['Name']), r['Born'], r['Ok'])\n");
  EXPECT_EQ(py.status, 0) << py.err;
  // Python shows JSON true/false as True/False and null as None, and repr shows the newline as \n,
  // so the text came through intact.
  EXPECT_EQ(py.out, "1 'Ann \"A\"\\nSmith' 1970-01-02 03:04:05 True\n2 None None False\n");
}

TEST_F(FltableTest, ReadsAFileWrittenByAccess) {
  // A fixture written by Access; FL_JET_FIXTURES comes from the build.
  const std::string nwind = std::string(FL_JET_FIXTURES) + "/nwind.mdb";
  const Outcome r = Fltable({"rows", nwind, "Shippers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\"ShipperID\",\"CompanyName\",\"Phone\"\n1,\"Speedy Express\",\"(503) 555-9831\"\n"
            "2,\"United Package\",\"(503) 555-3199\"\n3,\"Federal Shipping\",\"(503) 555-9931\"\n");
}

TEST_F(FltableTest, ReadsADbaseFolder) {
  const fs::path folder = dir_.Path() / "dbf";
  fs::create_directory(folder);
  {
    // Made through the dBase connect string on the folder, then closed before fltable reads it.
    Database db = Engine(Engine::Version::kDao35).OpenDatabase(folder, false, false, "Dbase 5.0;");
    TableDef t;
    t.name = "Cust";
    t.fields = {Field{"NAME", FieldType::kText, 8, false, true, {}}, Field{"NOTE", FieldType::kMemo, 0, false, true, {}},
                Field{"DAY", FieldType::kDate, 8, false, false, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset("Cust");
    rs->AddNew();
    rs->Set(0, "Ann");
    rs->Set(1, "a note");
    rs->Set(2, base::CivilTime{2001, 2, 3});
    rs->Update();
    db.Close();
  }
  // Upper-casing the file name checks that the table is named after the file and is still found as
  // "cust".
  fs::rename(folder / "Cust.dbf", folder / "CUST.DBF");
  // There is no --dbase here, so the folder is read as dBase by default.
  EXPECT_EQ(Fltable({"tables", folder.string()}).out, "CUST\n");
  EXPECT_EQ(Fltable({"describe", "--dbase", folder.string(), "cust"}).out,
            "NAME\tText\t8\t\t\nNOTE\tMemo\t0\t\t\nDAY\tDate/Time\t8\t\t\n");
  // The date was stored with no time, so it prints with 00:00:00.
  EXPECT_EQ(Fltable({"rows", folder.string(), "cust"}).out,
            "\"NAME\",\"NOTE\",\"DAY\"\n\"Ann\",\"a note\",\"2001-02-03 00:00:00\"\n");
}

// fltable under a time limit, so a file that would hold it forever ends
// the run instead (status 137).
Outcome FltableLimited(std::vector<std::string> args) {
  // 137 is 128 plus SIGKILL's number 9, so an overrun fails the status check instead of stalling
  // the suite.
  args.insert(args.begin(), {"timeout", "-s", "KILL", "60", std::string(FL_BIN_DIR) + "/fltable"});
  return base::testing::RunProgram(args);
}

// A FIFO (another user's, in a shared folder) where a table, its memo file
// or schema.ini is looked for: each command ends at once with an error
// that names it, and never waits for a writer of the FIFO.
TEST_F(FltableTest, AFifoWhereATableFileIsExpectedEndsTheCommandWithItsName) {
  // Four folders, each with a FIFO in a different place: text's schema.ini, fifoText's data file,
  // memo's .dbt memo file, and table's .dbf file.
  const fs::path text = dir_.Path() / "text", fifoText = dir_.Path() / "fifotext", memo = dir_.Path() / "memo",
                 table = dir_.Path() / "table";
  for (const fs::path& f : {text, fifoText, memo, table}) fs::create_directory(f);
  // A real data file, so only schema.ini is the FIFO in this folder.
  base::WriteFileAtomic(text / "t.txt", std::string("A\r\n1\r\n"));
  ASSERT_EQ(::mkfifo((text / "schema.ini").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((fifoText / "t.txt").c_str(), 0600), 0);
  {
    Database db = Engine(Engine::Version::kDao36).OpenDatabase(memo, false, false, "Dbase 5.0;");
    TableDef t;
    t.name = "t";
    t.fields = {Field{"NOTE", FieldType::kMemo, 0, false, true, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset("t");
    rs->AddNew();
    rs->Set(0, "a note");
    rs->Update();
    db.Close();
  }
  // The memo file written with the table is removed so a FIFO can take its name.
  fs::remove(memo / "t.dbt");
  ASSERT_EQ(::mkfifo((memo / "t.dbt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((table / "t.dbf").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    fs::path named;  // the file the error names
  } cases[] = {
      {{"--text", "tables", text.string()}, text / "schema.ini"},
      {{"--text", "rows", text.string(), "t.txt"}, text / "schema.ini"},
      {{"--text", "describe", text.string(), "t.txt"}, text / "schema.ini"},
      {{"--text", "rows", fifoText.string(), "t.txt"}, "t.txt"},
      {{"--dbase", "rows", memo.string(), "t"}, memo / "t.dbt"},
      {{"--dbase", "rows", table.string(), "t"}, "t"},
  };
  // named is a substring check: for fifoText and table, only the bare table file name is required
  // in the message.
  for (const auto& c : cases) {
    const Outcome o = FltableLimited(c.args);
    // The command and folder label a failing case.
    EXPECT_EQ(o.status, 1) << c.args[1] << " " << c.args[2] << ": " << o.err;
    EXPECT_NE(o.err.find(c.named.string()), std::string::npos) << o.err;
  }
}

// A dBase table whose header counts more records than the file holds: the
// rows present are printed, the shortfall is named on standard error with
// the file, and the run counts as done.
TEST_F(FltableTest, ADbaseTableCutShortGivesItsRowsAndSaysSo) {
  const fs::path folder = dir_.Path() / "dbf";
  fs::create_directory(folder);
  {
    Database db = Engine(Engine::Version::kDao35).OpenDatabase(folder, false, false, "Dbase 5.0;");
    TableDef t;
    t.name = "cut";
    t.fields = {Field{"N", FieldType::kLong, 4, false, false, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset("cut");
    for (int32_t i = 1; i <= 3; ++i) {
      rs->AddNew();
      rs->Set(0, i);
      rs->Update();
    }
    db.Close();
  }
  const fs::path file = folder / "cut.dbf";
  fs::resize_file(file, fs::file_size(file) - 5);  // the last record and the end byte
  const std::string said =
      "fltable: " + file.string() + ": cut short: its header counts 3 records, the file holds 2; those are read\n";
  // The warning comes after the rows, on stderr, and leaves the status at 0.
  const Outcome csv = Fltable({"--dbase", "rows", folder.string(), "cut"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, "\"N\"\n1\n2\n");
  EXPECT_EQ(csv.err, said);
  // Without --dbase the folder default applies, and JSON output gets the same warning.
  const Outcome json = Fltable({"rows", "--json", folder.string(), "cut"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"N\":1}\n{\"N\":2}\n");
  EXPECT_EQ(json.err, said);
}

// dBase numbers of more digits than a double gives back print as the
// digits the file holds, in CSV and as JSON numbers that Python's decimal
// reading takes digit for digit; the others in their shortest form.
TEST_F(FltableTest, DbaseDigitsADoubleCannotGiveBackPrintAsTheyAre) {
  const fs::path folder = dir_.Path() / "dbf";
  fs::create_directory(folder);
  {
    Database db = Engine(Engine::Version::kDao35).OpenDatabase(folder, false, false, "Dbase 5.0;");
    TableDef t;
    t.name = "wide";
    t.fields = {Field{"D", FieldType::kDouble, 8, false, false, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset("wide");
    // A 20-digit integer, a decimal of 19 significant digits, and the negation of 2^53 + 1; a
    // double holds none of them exactly.
    for (const char* digits : {"99999999999999999999", "1234567890123.123456", "-9007199254740993"}) {
      rs->AddNew();
      // FromDecimalText builds the value from the text, and the CSV below shows the digits come
      // back unchanged.
      rs->Set(0, *Value::FromDecimalText(digits));
      rs->Update();
    }
    // 2.5 is exact in a double, so it prints in its shortest form.
    rs->AddNew();
    rs->Set(0, 2.5);
    rs->Update();
    db.Close();
  }
  const Outcome csv = Fltable({"--dbase", "rows", folder.string(), "wide"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "\"D\"\n99999999999999999999\n1234567890123.123456\n-9007199254740993\n2.5\n");
  const Outcome json = Fltable({"--dbase", "rows", "--json", folder.string(), "wide"});
  EXPECT_EQ(json.status, 0) << json.err;
  const Outcome py = ReadByPython(json.out,
                                  "import json, decimal, sys\n"
                                  "for line in open(sys.argv[1]):\n"
                                  "    print(json.loads(line, parse_float=decimal.Decimal, parse_int=decimal.Decimal)['D'])\n");
  // parse_float and parse_int make Python read each number as a Decimal, so the digits are
  // compared exactly rather than after rounding to a float.
  EXPECT_EQ(py.out, "99999999999999999999\n1234567890123.123456\n-9007199254740993\n2.5\n") << py.err;
}

// Texts from a UTF-8 text table, invalid bytes included, come out as JSON
// that Python reads: UTF-8 as it is, each bad byte as U+FFFD.
// Doubles print in the value's own shortest form (ShortestText): fixed
// notation, or scientific where that is shorter, at any size.
TEST_F(FltableTest, CsvNumbersInTheirShortestForm) {
  // Cases around the fixed/scientific choice: powers of ten, tiny and huge values, a sum that is
  // not exactly 0.3, negative zero and the smallest subnormal.
  const std::vector<double> numbers = {100000.0, 0.0001,  1e-05,  0.1,      -2.5,   1e15,   123456789012345.0,
                                       0.1 + 0.2, 1e300,  -0.0,   3388806083.0, 24999.75, 1e-07, 123.456e-5,
                                       5e-324,    1.5e16, 12e20,  -1234567.125};
  {
    // Reopens the SetUp database and adds a second table; the block ends before fltable runs.
    Database db = Engine(Engine::Version::kDao36).OpenDatabase(file_, false, false);
    TableDef t;
    t.name = "Nums";
    t.fields = {Field{"D", FieldType::kDouble, 8, false, false, {}}};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset(t.name);
    for (double d : numbers) {
      rs->AddNew();
      rs->Set(0, d);
      rs->Update();
    }
  }
  std::string want = "\"D\"\n";
  // The expected lines come from ShortestText itself, so the test checks that fltable agrees with
  // it for every number rather than against fixed strings.
  for (double d : numbers) want += ShortestText(d) + "\n";
  const Outcome csv = Fltable({"rows", file_, "Nums"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, want);
}

TEST_F(FltableTest, JsonTextsReadByPython) {
  const fs::path folder = dir_.Path() / "text";
  fs::create_directory(folder);
  // A delimited text table with a header row, which schema.ini describes for t.csv.
  base::WriteFileAtomic(folder / "schema.ini",
                        std::string_view("[t.csv]\r\nColNameHeader=True\r\nCharacterSet=65001\r\n"
                                         "Format=CSVDelimited\r\n"));
  // The last row's text ends with two bytes that are not valid UTF-8.
  base::WriteFileAtomic(folder / "t.csv",
                        std::string_view("Name,N\r\n"
                                         "\"Caf\xC3\xA9\",1\r\n"
                                         "\"\xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80\",2.5\r\n"
                                         "\"bad \xE9\xFF\",3\r\n"));
  // --json comes after the table name, since options are accepted anywhere on the line.
  const Outcome rows = Fltable({"--text", "rows", folder.string(), "t.csv", "--json"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  // Python's stdout is set to UTF-8 so the printed text does not depend on the locale.
  const Outcome py = ReadByPython(rows.out,
                                  "import json,sys\n"
                                  "sys.stdout.reconfigure(encoding='utf-8')\n"
                                  "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                  "  r = json.loads(line); print(r['Name'], r['N'])\n");
  EXPECT_EQ(py.status, 0) << py.err << rows.out;
  // Valid UTF-8 comes back byte for byte, and each of the two bad bytes becomes one U+FFFD,
  // written in UTF-8.
  EXPECT_EQ(py.out,
            "Caf\xC3\xA9 1\n"
            "\xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80 2.5\n"
            "bad \xEF\xBF\xBD\xEF\xBF\xBD 3\n");
}

}  // namespace
}  // namespace fl::jet
