// The Text driver and its two readers: delimited text and schema.ini.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/csv.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::ErrorOf;
using testing::MakeField;
using Records = std::vector<std::vector<std::string>>;

// Numbers as text: the shortest text that reads back as the same number,
// never a power of ten where the plain digits are as short.
TEST(NumberTextTest, ShortestTextReadsBackAndStaysPlain) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{500, "500"}, {12, "12"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e+21"},
               {123456789012345678.0, "123456789012345680"}, {0, "0"}};
  // 123456789012345678 has no exact double, so the nearest value prints as "123456789012345680"
  // with its plain digits kept, while 1e21 takes the exponent because "1e+21" is shorter than its
  // 22 plain digits.
  for (const auto& c : cases) EXPECT_EQ(ShortestText(c.value), c.text) << c.value;
  // Widened to a double, 0.1f is not 0.1, so "0.1" is expected only because the float's own
  // precision sets the shortest text.
  EXPECT_EQ(ShortestText(500.0f), "500");
  EXPECT_EQ(ShortestText(0.1f), "0.1");
}

TEST(DelimitedTest, Cases) {
  struct Case {
    std::string text;
    Records want;
  } cases[] = {
      {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z", {{"two\nlines", "z"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\n\n1\n", {{"1"}}},
      {"\"never closed,1\n2", {{"never closed,1\n2"}}},
      {"", {}},
  };
  // Each case traced: "\r\n" ends a record like "\n"; a doubled quote inside quotes gives one
  // quote; a quoted newline stays in the field; trailing commas give empty fields; blank lines
  // give no record; an unclosed quote takes the rest of the text, commas and newlines included;
  // empty text gives no records.
  for (const Case& c : cases) EXPECT_EQ(ParseDelimited(c.text, ','), c.want) << c.text;
  // The delimiter is a parameter: with a tab, the semicolon is plain data.
  EXPECT_EQ(ParseDelimited("a\tb;c\n", '\t'), (Records{{"a", "b;c"}}));
}

TEST(SchemaIniTest, SectionsFormatsAndColumns) {
  const auto layouts = ParseSchemaIni(
      "; a comment\r\n"
      "[Orders.CSV]\r\n"
      "ColNameHeader=False\r\n"
      "Format=Delimited(;)\r\n"
      "CharacterSet=65001\r\n"
      "Col2=Amount Currency\r\n"
      "Col1=\"Order Date\" DateTime\r\n"
      "Col3=Name Text Width 20\r\n"
      "Col4=Odd Nonsense\r\n"
      "[tabs.txt]\nFormat=TabDelimited\n");
  // "[Orders.CSV]" is found under "orders.csv", so section names are keyed in lower case.
  ASSERT_EQ(layouts.count("orders.csv"), 1u);
  const TextTableLayout& o = layouts.at("orders.csv");
  EXPECT_FALSE(o.header);
  EXPECT_EQ(o.delimiter, ';');
  // CharacterSet=65001 clears the ansi flag.
  EXPECT_FALSE(o.ansi);
  // Four Col lines give three columns: "Odd Nonsense" names no known type and is dropped, and the
  // columns follow the ColN number, not the line order.
  ASSERT_EQ(o.columns.size(), 3u);
  // The quoted name keeps its inner space.
  EXPECT_EQ(o.columns[0].name, "Order Date");
  EXPECT_EQ(o.columns[0].type, FieldType::kDate);
  EXPECT_EQ(o.columns[1].type, FieldType::kCurrency);
  EXPECT_EQ(o.columns[2].size, 20);
  // A section with bare "\n" line endings still parses, and TabDelimited gives a tab delimiter.
  EXPECT_EQ(layouts.at("tabs.txt").delimiter, '\t');
}

TEST(TextDriverTest, ReadsTypedRowsThroughTheDaoFace) {
  base::ScopedTempDir dir("fl-jet-text-");
  // The schema file is named in upper case; the Currency and DateTime reads below depend on it
  // being found.
  std::ofstream(dir.Path() / "SCHEMA.INI") << "[orders.csv]\nColNameHeader=True\n"
                                              "Col1=Id Long\nCol2=Name Text Width 10\n"
                                              "Col3=Day DateTime\nCol4=Price Currency\n";
  // Windows-1252 bytes: 0xE9 is "é".
  std::ofstream(dir.Path() / "orders.csv") << "Id,Name,Day,Price\n1,Caf\xE9,2001-03-04,2.5\nx,\"a,b\",,\n";
  std::ofstream(dir.Path() / "plain.txt") << "A,B\n1,2\n";
  std::ofstream(dir.Path() / "notes.doc") << "ignored";
  const Engine engine(Engine::Version::kDao36);
  Database db = engine.OpenDatabase(dir.Path(), false, false, "Text;");
  // "notes.doc" is not a table; only the ".csv" and ".txt" files are listed.
  EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"orders.csv", "plain.txt"}));
  // Table names are matched without regard to case.
  auto rs = db.OpenRecordset("ORDERS.CSV");
  // The header line is not counted as a row.
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Get("Id"), Value(1));
  // The byte 0xE9 is read as Windows-1252 and comes back as UTF-8 "é".
  EXPECT_EQ(rs->Get("Name"), Value("Café"));
  EXPECT_EQ(rs->Get("Day"), Value(base::CivilTime{2001, 3, 4, 0, 0, 0}));
  // Currency holds four decimal places as an integer: 2.5 × 10,000 = 25000.
  EXPECT_EQ(rs->Get("Price"), Value(Currency{25000}));
  rs->MoveNext();
  EXPECT_TRUE(rs->Get("Id").IsNull());  // "x" is no Long
  EXPECT_EQ(rs->Get("Name"), Value("a,b"));
  auto plain = db.OpenRecordset("plain.txt");
  // Without a schema section, "plain.txt" takes its column names from its first line, and its
  // values read as text.
  EXPECT_EQ(plain->FieldAt(1).name, "B");
  EXPECT_EQ(plain->Get("B"), Value("2"));
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("notes.doc"); }), kErrNoTable);
  // A name that leads out of the folder is refused as no such table.
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("../etc.csv"); }), kErrNoTable);
}

// What a converter does with a ".txt" target: define the table, add rows,
// close; Python's csv module and our own reader read the file back, and
// the other tables' sections of schema.ini stay.
TEST(TextDriverTest, WritesATableThatCsvReadersTake) {
  base::ScopedTempDir dir("fl-jet-text-");
  std::ofstream(dir.Path() / "schema.ini") << "[other.csv]\r\nColNameHeader=False\r\nCol1=A Long\r\n"
                                              "[out.txt]\r\nCol1=Stale Long\r\n";
  const Engine engine(Engine::Version::kDao35);
  TableDef def;
  def.name = "out.txt";
  def.fields = {MakeField("Name", FieldType::kText, 20), MakeField("Qty", FieldType::kLong),
                MakeField("Price", FieldType::kDouble), MakeField("Ok", FieldType::kBoolean),
                MakeField("Day", FieldType::kDate), MakeField("N\xc3\xb6te", FieldType::kMemo)};
  {
    Database db = engine.OpenDatabase(dir.Path(), false, false, "Text;");
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("out.txt");
    const std::vector<std::vector<Value>> rows = {
        {"Caf\xc3\xa9 \"du\", coin", int32_t{42}, 2.5, true, base::CivilTime{2001, 3, 4, 5, 6, 7}, "two\nlines"},
        {Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), false, base::CivilTime{1999, 1, 2}, Value::MakeNull()},
    };
    for (const auto& row : rows) {
      rs->AddNew();
      for (size_t i = 0; i < row.size(); ++i) rs->Set(static_cast<int>(i), row[i]);
      rs->Update();
    }
    // The Text driver cannot delete rows.
    EXPECT_EQ(ErrorOf([&] { rs->Delete(); }), kErrNotSupported);
    db.Close();
  }
  const auto py = testing::RunProgram({FL_PYTHON, FL_TABLE_ORACLE, "csv-dump", (dir.Path() / "out.txt").string()});
  ASSERT_EQ(py.status, 0) << py.err;
  // Nulls are written as empty fields, Booleans as True and False, and a date whose time is
  // midnight without a time part.
  EXPECT_EQ(py.out,
            "[\"Name\", \"Qty\", \"Price\", \"Ok\", \"Day\", \"N\xc3\xb6te\"]\n"
            "[\"Caf\xc3\xa9 \\\"du\\\", coin\", \"42\", \"2.5\", \"True\", \"2001-03-04 05:06:07\", \"two\\nlines\"]\n"
            "[\"\", \"\", \"\", \"False\", \"1999-01-02\", \"\"]\n");
  const std::string ini = base::ReadWholeText(dir.Path() / "schema.ini");
  // The other table's section is kept byte for byte, CRLF endings included.
  EXPECT_NE(ini.find("[other.csv]\r\nColNameHeader=False\r\nCol1=A Long\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Stale"), std::string::npos) << ini;

  Database db = engine.OpenDatabase(dir.Path(), true, false, "Text;");
  // The types come back from the schema.ini section the driver wrote.
  const TableDef back = db.GetTableDef("OUT.TXT");
  ASSERT_EQ(back.fields.size(), def.fields.size());
  for (size_t i = 0; i < def.fields.size(); ++i) {
    EXPECT_EQ(back.fields[i].name, def.fields[i].name);
    EXPECT_EQ(back.fields[i].type, def.fields[i].type) << i;
  }
  EXPECT_EQ(back.fields[0].size, 20);
  auto rs = db.OpenRecordset("out.txt");
  EXPECT_EQ(rs->Get("Name"), Value("Caf\xc3\xa9 \"du\", coin"));
  EXPECT_EQ(rs->Get("Qty"), Value(int32_t{42}));
  EXPECT_EQ(rs->Get("Day"), Value(base::CivilTime{2001, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rs->Get("N\xc3\xb6te"), Value("two\nlines"));
  rs->MoveNext();
  EXPECT_TRUE(rs->Get("Qty").IsNull());
  EXPECT_EQ(rs->Get("Ok"), Value(false));

  // Deleting the table removes its file and its section, leaving the other section exactly as it
  // was.
  db.DeleteTableDef("out.txt");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.txt"));
  EXPECT_EQ(base::ReadWholeText(dir.Path() / "schema.ini"), "[other.csv]\r\nColNameHeader=False\r\nCol1=A Long\r\n");
}

TEST(TextDriverTest, RefusesNamesItCannotWrite) {
  base::ScopedTempDir dir("fl-jet-text-");
  const Engine engine(Engine::Version::kDao36);
  Database db = engine.OpenDatabase(dir.Path(), false, false, "Text;");
  TableDef def;
  def.fields = {MakeField("A", FieldType::kText, 5)};
  // A path part, a missing extension, a "]" and a ":" each make a table name refused.
  for (const char* name : {"../up.txt", "a/b.txt", "noext", "x].txt", "c:d.csv"}) {
    def.name = name;
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid) << name;
  }
  def.name = "q.csv";
  def.fields = {MakeField("say \"x\"", FieldType::kText, 5)};
  // A field name with a double quote is refused.
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid);
  def.fields = {MakeField("\xCE\xA9", FieldType::kText, 5)};  // no byte in the code page
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid);
  // No refused definition leaves a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  Database readOnly = engine.OpenDatabase(dir.Path(), false, true, "Text;");
  def.fields = {MakeField("A; DROP TABLE x", FieldType::kText, 5)};
  // Even a valid definition is refused by a database opened read-only.
  EXPECT_EQ(ErrorOf([&] { readOnly.AppendTableDef(def); }), kErrReadOnly);
  // A field name with a semicolon and spaces is accepted and kept word for word.
  db.AppendTableDef(def);
  EXPECT_EQ(db.GetTableDef("q.csv").fields[0].name, "A; DROP TABLE x");
}

}  // namespace
}  // namespace fl::jet
