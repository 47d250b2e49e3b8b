// A table of awkward values (range ends, Nulls, empty texts, long texts and
// memos, accented letters and the characters Windows-1252 keeps at 0x80-0x9F)
// written through the dBase, Text and Excel drivers and read back, value by
// value, by an independent reader of each format: dbfread, Python's csv
// module, xlrd (each printing its values as JSON, UTF-8 as it is). What a format cannot hold (a Null text in a dBase
// character column, a Null in a text file: both read back empty) is the
// format's, and each expectation says so.
#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

namespace fs = std::filesystem;
using testing::MakeField;

// Every character Windows-1252 places at 0x80-0x9F, then some accents.
const std::string kHighCharacters =
    "\xe2\x82\xac\xe2\x80\x9a\xc6\x92\xe2\x80\x9e\xe2\x80\xa6\xe2\x80\xa0\xe2\x80\xa1\xcb\x86\xe2\x80\xb0\xc5\xa0"
    "\xe2\x80\xb9\xc5\x92\xc5\xbd\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2\xe2\x80\x93\xe2\x80"
    "\x94\xcb\x9c\xe2\x84\xa2\xc5\xa1\xe2\x80\xba\xc5\x93\xc5\xbe\xc5\xb8 \xc3\xa9\xc3\xbc\xc3\xbf";
std::string RepeatText(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct AwkwardFormat {
  const char* connect;
  const char* table;  // the name the driver takes
  const char* file;   // the file the oracle reads
  const char* dump;   // the oracle's command
  int32_t textSize;   // the widest text column the format holds
};

class AwkwardValuesTest : public ::testing::TestWithParam<AwkwardFormat> {};

// Writes the table through the driver and gives the oracle's lines.
std::vector<std::string> WriteAwkwardTable(const AwkwardFormat& f, const fs::path& dir) {
  TableDef def;
  def.name = f.table;
  def.fields = {MakeField("TXT", FieldType::kText, f.textSize), MakeField("HIGH", FieldType::kText, 60),
                MakeField("LNG", FieldType::kLong), MakeField("DBL", FieldType::kDouble),
                MakeField("YES", FieldType::kBoolean)};
  const Value null = Value::MakeNull();
  const std::vector<std::vector<Value>> rows = {
      {RepeatText("x\xc3\xa9", static_cast<size_t>(f.textSize) / 2), kHighCharacters, int32_t{INT32_MIN}, -1234567.125, true},
      {"", "", int32_t{INT32_MAX}, 0.5, false},
      {null, null, null, null, false},
  };
  {
    Database db = testing::kDao36.OpenDatabase(dir, false, false, f.connect);
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset(f.table);
    for (const auto& row : rows) {
      rs->AddNew();
      for (size_t i = 0; i < row.size(); ++i) rs->Set(static_cast<int>(i), row[i]);
      rs->Update();
    }
    db.Close();
  }
  const auto r = testing::RunProgram({FL_PYTHON, FL_TABLE_ORACLE, f.dump, (dir / f.file).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(r.out.substr(start, nl - start));
  }
  return lines;
}

TEST_P(AwkwardValuesTest, TheIndependentReaderReadsEachValue) {
  const AwkwardFormat& f = GetParam();
  base::ScopedTempDir dir("fl-awkward-");
  const std::vector<std::string> lines = WriteAwkwardTable(f, dir.Path());
  const std::string wide = RepeatText("x\xc3\xa9", static_cast<size_t>(f.textSize) / 2);
  const std::string_view dump = f.dump;
  std::vector<std::string> want;
  if (dump == "dbf-dump") {
    want = {R"(["TXT", "HIGH", "LNG", "DBL", "YES"])",
            "[\"" + wide + "\", \"" + kHighCharacters + "\", -2147483648, -1234567.125, true]",
            R"(["", "", 2147483647, 0.5, false])",
            // A dBase character column holds no Null apart from an empty text.
            R"(["", "", null, null, false])"};
  } else if (dump == "csv-dump") {
    want = {R"(["TXT", "HIGH", "LNG", "DBL", "YES"])",
            "[\"" + wide + "\", \"" + kHighCharacters + "\", \"-2147483648\", \"-1234567.125\", \"True\"]",
            R"(["", "", "2147483647", "0.5", "False"])",
            // A text file holds no Null apart from an empty field.
            R"(["", "", "", "", "False"])"};
  } else {
    want = {"30",  // BIFF3
            R"(["TXT", "HIGH", "LNG", "DBL", "YES"])",
            "[\"" + wide + "\", \"" + kHighCharacters + "\", -2147483648.0, -1234567.125, true]",
            R"(["", "", 2147483647.0, 0.5, false])",
            R"([null, null, null, null, false])"};
  }
  EXPECT_EQ(lines, want);
}

INSTANTIATE_TEST_SUITE_P(EachFileDriver, AwkwardValuesTest,
                         ::testing::Values(AwkwardFormat{"Dbase 5.0;", "t", "t.dbf", "dbf-dump", 254},
                                           AwkwardFormat{"Text;", "t.txt", "t.txt", "csv-dump", 255},
                                           AwkwardFormat{"Excel 3.0;", "t.xls", "t.xls", "xls-dump", 254}),
                         [](const auto& info) { return std::string(info.param.dump).substr(0, 3); });

// A long memo (70,000 characters over many memo blocks, with line breaks
// and the high characters), a Null one and an empty one.
TEST(AwkwardMemoTest, LongMemosReachTheIndependentReaders) {
  const std::string memo = RepeatText("line " + kHighCharacters + "\r\n", 70000 / 40);
  const struct {
    const char* connect;
    const char* table;
    const char* file;
    const char* dump;
    const char* nullAs;  // how the reader shows the Null memo
  } cases[] = {{"Dbase 5.0;", "m", "m.dbf", "dbf-dump", "[null]"},
               // A line of one Null is an empty quoted field: an empty line would be no row.
               {"Text;", "m.txt", "m.txt", "csv-dump", "[\"\"]"}};
  for (const auto& c : cases) {
    base::ScopedTempDir dir("fl-memo-");
    {
      Database db = testing::kDao36.OpenDatabase(dir.Path(), false, false, c.connect);
      TableDef def;
      def.name = c.table;
      def.fields = {MakeField("NOTE", FieldType::kMemo)};
      db.AppendTableDef(def);
      auto rs = db.OpenRecordset(c.table);
      for (const Value& v : {Value(memo), Value::MakeNull(), Value("")}) {
        rs->AddNew();
        rs->Set(0, v);
        rs->Update();
      }
      db.Close();
    }
    const auto r = testing::RunProgram({FL_PYTHON, FL_TABLE_ORACLE, c.dump, (dir.Path() / c.file).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string json;
    for (char ch : memo) json += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    // An empty memo is no entry in a dBase table: it reads back as Null.
    const std::string empty = std::string_view(c.dump) == "dbf-dump" ? "[null]" : "[\"\"]";
    EXPECT_EQ(r.out, "[\"NOTE\"]\n[\"" + json + "\"]\n" + c.nullAs + "\n" + empty + "\n") << c.connect;
    // The engine reads the three rows back.
    Database db = testing::kDao36.OpenDatabase(dir.Path(), false, true, c.connect);
    auto rs = db.OpenRecordset(c.table);
    std::vector<Value> back;
    for (; !rs->Eof(); rs->MoveNext()) back.push_back(rs->Get(0));
    EXPECT_EQ(back, (std::vector<Value>{memo, Value::MakeNull(), Value::MakeNull()})) << c.connect;
  }
}

// Each file format refuses a table of more columns than it holds before it
// writes anything: dBase and Text 255 (Jet's most fields; a text file's
// schema.ini names no more), Excel 256 (a worksheet's columns).
TEST(ColumnLimitTest, MoreColumnsThanTheFormatHoldsAreRefused) {
  const struct {
    const char* connect;
    const char* table;
    size_t most;
  } cases[] = {{"Dbase 5.0;", "t", 255}, {"Text;", "t.txt", 255}, {"Excel 3.0;", "t.xls", 256}};
  for (const auto& c : cases) {
    base::ScopedTempDir dir("fl-limit-");
    Database db = testing::kDao36.OpenDatabase(dir.Path(), false, false, c.connect);
    TableDef def;
    def.name = c.table;
    for (size_t i = 0; i <= c.most; ++i) def.fields.push_back(MakeField("C" + std::to_string(i), FieldType::kText, 5));
    EXPECT_EQ(testing::ErrorOf([&] { db.AppendTableDef(def); }), kErrTooManyFields) << c.connect;
    EXPECT_TRUE(fs::is_empty(dir.Path())) << c.connect;
    def.fields.pop_back();
    db.AppendTableDef(def);
    EXPECT_EQ(db.GetTableDef(c.table).fields.size(), c.most) << c.connect;
  }
}

}  // namespace
}  // namespace fl::jet
