// What the plug-in writes: the header and descriptors, the width of each
// type, the text form of each value, the memo entries, and that a table only
// appears whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/clock.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/testing/kill_at_step.h"
#include "platform/base/testing/temp.h"
#include "plugins/dbf/tabrel_dbf.h"
#include "plugins/dbf/tests/test_support.h"

namespace fl::plugins::dbf {
namespace {

using testing::WriteTable;

// Copies n bytes starting at offset into a string, so a byte range can be compared with text.
std::string At(const std::vector<uint8_t>& b, size_t offset, size_t n) {
  return std::string(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + n));
}

// Each test gets a new temporary directory and a fixed virtual clock as the default clock, so the
// date stamped into a header is known in advance. TearDown removes that default clock again.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { base::SetDefaultClock(&clock_); }
  void TearDown() override { base::SetDefaultClock(nullptr); }
  fs::path Path(std::string_view name) const { return dir_.Path() / std::string(name); }
  base::VirtualClock clock_{base::CivilTime{2026, 12, 16, 10, 0, 0}};
  base::ScopedTempDir dir_{"tabrel-dbf-"};
};

TEST_F(WriterTest, HeaderOfEveryTypeWithMemo) {
  CTabrelDBF db;
  const std::vector<FieldInfo> columns = {
      {"NAME", kFieldText, 10, 0, 0}, {"PRICE", kFieldNumeric, 5, 2, 0}, {"OK", kFieldLogical, 1, 0, 0},
      {"DAY", kFieldDate, 10, 0, 0},  {"AT", kFieldTime, 8, 0, 0},        {"PIC", kFieldBinary, 0, 0, 0},
      {"STAMP", kFieldTimestamp, 14, 0, 0}};
  ASSERT_TRUE(WriteTable(db, Path("ALL.DBF"), columns, {FieldValueList(7), FieldValueList(7)}));
  const auto b = base::ReadWholeFile(Path("ALL.DBF"));
  // The version byte of a table that has a memo column; the next test shows 0x03 for a table
  // without one.
  EXPECT_EQ(b[0], 0x8B);
  // Header date bytes: the fixed clock's year less 1900 (2026 gives 126), then its month and day.
  EXPECT_EQ(b[1], 126);
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[3], 16);
  // The record count, which here is the two rows written.
  EXPECT_EQ(b[4], 2);
  // Header length: 32 bytes of header, 7 descriptors of 32 bytes each, and one terminator byte, so
  // 32 + 224 + 1 = 257.
  EXPECT_EQ(b[8] | b[9] << 8, 257);
  // Numbers as wide as their type's widest value: a double 24, a
  // timestamp 20.
  EXPECT_EQ(b[10] | b[11] << 8, 1 + 10 + 24 + 1 + 8 + 8 + 10 + 20);
  const std::string letters = "CNLDCGN";
  const std::vector<int> widths = {10, 24, 1, 8, 8, 10, 20};
  for (size_t i = 0; i < 7; ++i) {
    // Descriptor i begins 32 bytes into the file plus 32 bytes for each earlier column; byte 11
    // holds its letter and byte 16 its width.
    const size_t d = 32 + 32 * i;
    EXPECT_EQ(b[d + 11], letters[i]) << i;
    // A number wider than the handheld's size keeps that size in the tag.
    const bool widened = i == 1 || i == 6;
    const std::string rest = widened ? "M" + std::string(1, static_cast<char>(columns[i].GetSize())) + "W" : "MLQ";
    // Bytes 12 to 15 hold the column's own type value, then "MLQ", or for a widened number "M",
    // its original size and "W".
    EXPECT_EQ(At(b, d + 12, 4), std::string(1, static_cast<char>(columns[i].GetType())) + rest) << i;
    EXPECT_EQ(b[d + 16], widths[i]) << i;
  }
  // Byte 17 of the second descriptor, which starts at byte 64.
  EXPECT_EQ(b[64 + 17], 2);  // the decimals of PRICE
  EXPECT_EQ(b[256], 0x0D);
  // The header, then two records of 82 bytes each, then one end-of-file byte.
  EXPECT_EQ(b.size(), 257u + 2 * 82 + 1);
  EXPECT_EQ(b.back(), 0x1A);
  // The memo file takes the table's name with a lower-case .dbt extension.
  EXPECT_TRUE(fs::exists(Path("ALL.dbt")));
}

TEST_F(WriterTest, NoMemoColumnsNoMemoFile) {
  CTabrelDBF db;
  // 253 is the widest text that stays a character column, so neither column needs a memo file.
  ASSERT_TRUE(WriteTable(db, Path("plain.dbf"), {{"A", kFieldText, 253, 0, 0}, {"N", kFieldNumeric, 4, 0, 0}}, {}));
  EXPECT_EQ(base::ReadWholeFile(Path("plain.dbf"))[0], 0x03);
  EXPECT_FALSE(fs::exists(Path("plain.dbt")));
}

TEST(LayoutTest, WidthOfEachType) {
  struct Case {
    FieldInfo field;
    char letter;
    int width, decimals;
    bool memo;
  };
  // Worked widths: a whole number of size 9 gets 11, the width of "-2147483648"; size 19 gets 20,
  // the width of INT64_MIN; a number with places gets 24, as wide as a double; 25 and 22 keep
  // their own wider size; 300 becomes 300 & 0xFF = 44. Type 9 has no layout, so it gets letter 0
  // and width 0.
  const std::vector<Case> cases = {
      {{"t", kFieldText, 253, 0, 0}, 'C', 253, 0, false},
      {{"t", kFieldText, 254, 0, 0}, 'M', 10, 0, true},
      {{"t", kFieldText, 0, 0, 0}, 'M', 10, 0, true},
      // The handheld's F, N and Q columns as wide as their widest value,
      // or their own size where that is wider.
      {{"n", kFieldNumeric, 25, 3, 0}, 'N', 25, 3, false},
      {{"n", kFieldNumeric, 20, 2, 0}, 'N', 24, 2, false},
      {{"n", kFieldNumeric, 9, 0, 0}, 'N', 11, 0, false},
      {{"n", kFieldNumeric, 19, 0, 0}, 'N', 20, 0, false},
      {{"n", kFieldNumeric, 22, 0, 0}, 'N', 22, 0, false},
      // A number's size past a byte is its low byte, as the forms engine's
      // import reads it.
      {{"n", kFieldNumeric, 300, 0, 0}, 'N', 44, 0, false},
      // The handheld's own letter, as the table PDB reader hands it over,
      // decides over the letter its size and places suggest.
      {{"f", kFieldNumeric, 12, 0, TablePdbColumnExtra(0, 'F')}, 'N', 24, 0, false},
      {{"n", kFieldNumeric, 11, 0, TablePdbColumnExtra(1, 'N')}, 'N', 11, 0, false},
      {{"q", kFieldNumeric, 5, 0, TablePdbColumnExtra(0, 'Q')}, 'N', 20, 0, false},
      {{"u", kFieldText, 7, 0, TablePdbColumnExtra(0, 'X')}, 'M', 10, 0, true},
      {{"l", kFieldLogical, 5, 0, 0}, 'L', 1, 0, false},
      {{"d", kFieldDate, 10, 0, 0}, 'D', 8, 0, false},
      {{"h", kFieldTime, 11, 0, 0}, 'C', 8, 0, false},
      {{"b", kFieldBinary, 32767, 0, 0}, 'G', 10, 0, true},
      {{"s", kFieldTimestamp, 14, 0, 0}, 'N', 20, 0, false},
      {{"s", kFieldTimestamp, 25, 0, 0}, 'N', 20, 0, false},
      {{"x", 9, 10, 0, 0}, 0, 0, 0, false},
  };
  // The failure message shows the column's type and size, so a failing case can be told apart from
  // the others.
  for (const Case& c : cases) {
    const ColumnLayout l = LayoutOf(c.field);
    EXPECT_EQ(l.letter, c.letter) << int(c.field.GetType()) << "/" << c.field.GetSize();
    EXPECT_EQ(l.width, c.width) << int(c.field.GetType()) << "/" << c.field.GetSize();
    EXPECT_EQ(l.decimals, c.decimals);
    EXPECT_EQ(l.memo, c.memo);
  }
}

// Each value as its cell holds it: every number its type gives fits the
// column, in its exact digits; what a column still cannot hold is left
// empty (or written changed) and said in one box a kind, with the count and
// the first row and column, and the row tells its caller it was not whole.
TEST_F(WriterTest, TextFormOfEachValue) {
  struct Case {
    const char* what;
    FieldInfo field;
    FieldValue value;
    std::string bytes;
    // Names the kind of loss that appears in the box; when it is null, the value must be kept
    // whole and no box may appear.
    const char* lost = nullptr;  // the box's words on what was not kept
  };
  // A blank whole-number cell: numeric columns with no places are 11 wide.
  const std::string pad11(11, ' ');
  // Right-aligns t in w characters, the way numbers are laid into their cells.
  const auto right = [](const std::string& t, size_t w) { return std::string(w - t.size(), ' ') + t; };
  // Notes on some cases: 12345678901234567 is above 2^53, so the double holds 12345678901234568,
  // which is then printed with the column's 2 places. 3.14159 keeps its digits rather than being
  // rounded to 2 places. A date below eight digits is padded with zeros, so 991231 becomes
  // "00991231". A Null text begins with a zero byte.
  const std::vector<Case> cases = {
      {"text", {"c", kFieldText, 6, 0, 0}, FieldValue::String("ab"), "ab    "},
      {"text cut to the width", {"c", kFieldText, 3, 0, 0}, FieldValue::String("abcdef"), "abc", kWhatCut},
      {"text in the code page", {"c", kFieldText, 4, 0, 0}, FieldValue::String("Caf\xc3\xa9"), "Caf\xe9"},
      {"text outside the code page", {"c", kFieldText, 7, 0, 0}, FieldValue::String("\xce\xa9 plain"), "? plain",
       kWhatReplaced},
      {"null text", {"c", kFieldText, 4, 0, 0}, FieldValue::Null(), std::string(1, '\0') + "   "},
      {"empty text", {"c", kFieldText, 3, 0, 0}, FieldValue::String(""), "   "},
      {"number in a text column", {"c", kFieldText, 4, 0, 0}, FieldValue::Int32(42), "42  "},
      {"integer", {"n", kFieldNumeric, 5, 0, 0}, FieldValue::Int32(-42), right("-42", 11)},
      {"widest integer", {"n", kFieldNumeric, 5, 0, 0}, FieldValue::Int32(INT32_MIN), "-2147483648"},
      {"64-bit integer", {"n", kFieldNumeric, 19, 0, 0}, FieldValue::Int64(INT64_MAX), " 9223372036854775807"},
      {"widest 64-bit integer", {"n", kFieldNumeric, 19, 0, 0}, FieldValue::Int64(INT64_MIN),
       "-9223372036854775808"},
      {"-10^18", {"n", kFieldNumeric, 19, 0, 0}, FieldValue::Int64(-1000000000000000000LL),
       "-1000000000000000000"},
      {"double in its fixed places", {"n", kFieldNumeric, 7, 2, 0}, FieldValue::Double(3.25), right("3.25", 24)},
      {"double with more places than the column", {"n", kFieldNumeric, 7, 2, 0}, FieldValue::Double(3.14159),
       right("3.14159", 24)},
      {"17 digits", {"n", kFieldNumeric, 20, 2, 0}, FieldValue::Double(12345678901234567.0),
       right("12345678901234568.00", 24)},
      {"smallest double", {"n", kFieldNumeric, 20, 2, 0}, FieldValue::Double(5e-324), right("5e-324", 24)},
      {"widest double", {"n", kFieldNumeric, 20, 2, 0}, FieldValue::Double(-2.2250738585072014e-308),
       "-2.2250738585072014e-308"},
      {"not a number", {"n", kFieldNumeric, 20, 2, 0}, FieldValue::Double(std::nan("")), std::string(24, ' '),
       kWhatLeftEmpty},
      {"integer in a decimal column", {"n", kFieldNumeric, 6, 1, 0}, FieldValue::Int32(7), right("7.0", 24)},
      {"number text in a numeric column", {"n", kFieldNumeric, 4, 0, 0}, FieldValue::String("12"), right("12", 11)},
      {"fraction in a whole-number column", {"n", kFieldNumeric, 4, 0, 0}, FieldValue::Double(1.5), pad11,
       kWhatLeftEmpty},
      {"null number", {"n", kFieldNumeric, 3, 0, 0}, FieldValue::Null(), pad11},
      {"text that is no number", {"n", kFieldNumeric, 3, 0, 0}, FieldValue::String("abc"), pad11, kWhatLeftEmpty},
      {"true", {"l", kFieldLogical, 1, 0, 0}, FieldValue::Bool(true), "T"},
      {"false", {"l", kFieldLogical, 1, 0, 0}, FieldValue::Bool(false), "F"},
      // A Null logical is blank, dBase's unknown: "F" would make it false.
      {"null logical", {"l", kFieldLogical, 1, 0, 0}, FieldValue::Null(), " "},
      {"date", {"d", kFieldDate, 8, 0, 0}, FieldValue::Date(20011231), "20011231"},
      {"early date", {"d", kFieldDate, 8, 0, 0}, FieldValue::Date(991231), "00991231"},
      {"empty date", {"d", kFieldDate, 8, 0, 0}, FieldValue::EmptyOf(kValueDate), "        "},
      {"time", {"h", kFieldTime, 8, 0, 0}, FieldValue::Time(93015), "09:30:15"},
      {"null time", {"h", kFieldTime, 8, 0, 0}, FieldValue::Null(), "        "},
      {"timestamp", {"s", kFieldTimestamp, 19, 0, 0}, FieldValue::Timestamp(0x0078650304050607ull),
       "   33888060832024071"},
      {"empty timestamp", {"s", kFieldTimestamp, 17, 0, 0}, FieldValue::EmptyOf(kValueTimestamp),
       std::string(20, ' ')},
      {"empty binary", {"b", kFieldBinary, 0, 0, 0}, FieldValue::Binary({}), std::string(10, ' ')},
      {"null binary", {"b", kFieldBinary, 0, 0, 0}, FieldValue::Null(), std::string(10, ' ')},
      {"empty memo text", {"m", kFieldText, 300, 0, 0}, FieldValue::String(""), std::string(10, ' ')},
  };
  // Each case gets its own message sink, its own object and a one-column table, which overwrites
  // the file from the previous case.
  for (const Case& c : cases) {
    base::ScopedMessageBoxSink sink;
    CTabrelDBF db;
    db.AddField(c.field);
    ASSERT_TRUE(db.CreateTable(Path("one.dbf").c_str(), false)) << c.what;
    FieldValueList row;
    row.push_back(c.value);
    // WriteRecord returns true exactly when the case expects nothing to be lost.
    EXPECT_EQ(db.WriteRecord(row), c.lost == nullptr) << c.what;
    db.CloseTable();
    const auto b = base::ReadWholeFile(Path("one.dbf"));
    // The header length is read from bytes 8 and 9, low byte first; it is where the first record
    // begins.
    const size_t h = b[8] | b[9] << 8;
    // The expected bytes are the blank deletion flag, the cell, then the 0x1A end marker. The
    // marker directly after the cell shows the record is exactly the cell's width.
    EXPECT_EQ(At(b, h, 1 + c.bytes.size() + 1), " " + c.bytes + "\x1a") << c.what;
    if (c.lost == nullptr) {
      EXPECT_TRUE(sink.Shown().empty()) << c.what;
    } else {
      ASSERT_EQ(sink.Shown().size(), 1u) << c.what;
      // The message gives the file, the count, the kind of loss, and the first row (counted from
      // 1) and column where it happened.
      EXPECT_EQ(sink.Shown()[0].text, std::string(kValuesNotKeptLead) + "\"" + Path("one.dbf").string() +
                                           "\": 1 value " + c.lost + ", the first at row 1, column \"" +
                                           c.field.GetName() + "\".")
          << c.what;
    }
  }
}

// The losses of a table are counted over its rows and said once, with the
// first place of each kind.
TEST_F(WriterTest, LossesAreCountedOverTheTable) {
  base::ScopedMessageBoxSink sink;
  const std::vector<FieldInfo> columns = {{"NAME", kFieldText, 4, 0, 0}, {"AMOUNT", kFieldNumeric, 20, 2, 0}};
  std::vector<FieldValueList> rows(4);
  // Row 2 has text outside the code page and an infinity. Row 4 has text outside the code page and
  // a NaN. Rows 1 and 3 fit. That gives two values of each kind, both first seen at row 2.
  const std::vector<std::pair<const char*, double>> values = {
      {"ok", 1.5}, {"\xce\xa9", std::numeric_limits<double>::infinity()}, {"ok", 2}, {"\xe2\x82\xac\xce\xa9", NAN}};
  for (size_t i = 0; i < 4; ++i) {
    rows[i].push_back(FieldValue::String(values[i].first));
    rows[i].push_back(FieldValue::Double(values[i].second));
  }
  CTabrelDBF db;
  EXPECT_FALSE(WriteTable(db, Path("sum.dbf"), columns, rows));
  // One box for each kind of loss, not one for each value; the box for values left empty comes
  // before the box for replaced values.
  ASSERT_EQ(sink.Shown().size(), 2u);
  const std::string file = "\"" + Path("sum.dbf").string() + "\": ";
  EXPECT_EQ(sink.Shown()[0].text, std::string(kValuesNotKeptLead) + file + "2 values " + kWhatLeftEmpty +
                                      ", the first at row 2, column \"AMOUNT\".");
  EXPECT_EQ(sink.Shown()[1].text, std::string(kValuesNotKeptLead) + file + "2 values " + kWhatReplaced +
                                      ", the first at row 2, column \"NAME\".");
  CTabrelDBF reader;
  // Rows that lost values are still written, so all four rows read back.
  EXPECT_EQ(testing::ReadAll(reader, Path("sum.dbf")).size(), 4u);
}

TEST_F(WriterTest, MemoEntriesFillWholeBlocks) {
  CTabrelDBF db;
  FieldValueList a, b, c;
  a.push_back(FieldValue::String(std::string(600, 'a')));
  b.push_back(FieldValue::String("0123456789"));
  c.push_back(FieldValue::Null());
  // A text width of 1000 makes NOTE a memo column, whose cell holds a 10-character block number.
  ASSERT_TRUE(WriteTable(db, Path("LONGNAMETABLE.dbf"), {{"NOTE", kFieldText, 1000, 0, 0}}, {a, b, c}));
  const auto t = base::ReadWholeFile(Path("LONGNAMETABLE.dbf"));
  // Records start after 32 + 32 + 1 = 65 header bytes and are 11 bytes long (the flag plus 10).
  // The 600-character entry does not fit in one 512-byte block, so it takes blocks 1 and 2, and
  // the next entry starts at block 3.
  EXPECT_EQ(At(t, 65, 11), " 0000000001");
  EXPECT_EQ(At(t, 76, 11), " 0000000003");
  EXPECT_EQ(At(t, 87, 11), "           ");  // a null text is no entry, which every reader reads as Null
  const auto m = base::ReadWholeFile(Path("LONGNAMETABLE.dbt"));
  // Block 0 is the memo header, blocks 1 and 2 hold the first entry, and block 3 holds the second;
  // entries fill whole blocks.
  ASSERT_EQ(m.size(), 4u * 512);
  EXPECT_EQ(m[0], 4);  // next free block
  // The memo header holds the table's name cut to 8 characters.
  EXPECT_EQ(At(m, 8, 8), "LONGNAME");
  // Each entry begins at the first byte of its block: block 1 is at 512 and block 3 at 1536.
  EXPECT_EQ(At(m, 512, 8), std::string("\xff\xff\x08\x00\x60\x02\x00\x00", 8));
  EXPECT_EQ(At(m, 1536, 8), std::string("\xff\xff\x08\x00\x12\x00\x00\x00", 8));
}

TEST_F(WriterTest, AShortRowStillFillsEveryColumn) {
  CTabrelDBF db;
  // Record width is 1 + 3 + 11 + 1 + 8 = 24, because a numeric column of size 4 is laid out 11
  // wide.
  const std::vector<FieldInfo> columns = {{"A", kFieldText, 3, 0, 0}, {"B", kFieldNumeric, 4, 0, 0},
                                          {"C", kFieldLogical, 1, 0, 0}, {"D", kFieldDate, 8, 0, 0}};
  FieldValueList shortRow, full;
  shortRow.push_back(FieldValue::String("ab"));
  shortRow.push_back(FieldValue::Int32(5));
  for (auto v : {FieldValue::String("xy"), FieldValue::Int32(6), FieldValue::Bool(true), FieldValue::Date(20260101)})
    full.push_back(v);
  ASSERT_TRUE(WriteTable(db, Path("s.dbf"), columns, {shortRow, full}));
  const auto b = base::ReadWholeFile(Path("s.dbf"));
  const size_t h = b[8] | b[9] << 8;
  EXPECT_EQ(b.size(), h + 2 * 24 + 1);
  // The short row's missing logical and date cells are written blank, as a Null would be: one
  // space and eight spaces.
  EXPECT_EQ(At(b, h, 24), " ab " + std::string(10, ' ') + "5         ");
  EXPECT_EQ(At(b, h + 24, 24), " xy " + std::string(10, ' ') + "6T20260101");
}

TEST_F(WriterTest, ATableAppearsOnlyWhenClosed) {
  CTabrelDBF old;
  FieldValueList row;
  row.push_back(FieldValue::String("old"));
  // A width of 300 makes the column a memo, so t.dbt exists as well and must also stay unchanged.
  ASSERT_TRUE(WriteTable(old, Path("t.dbf"), {{"A", kFieldText, 300, 0, 0}}, {row}));
  const auto before = base::ReadWholeFile(Path("t.dbf"));
  const auto memoBefore = base::ReadWholeFile(Path("t.dbt"));
  {
    CTabrelDBF db;
    db.AddField({"A", kFieldText, 300, 0, 0});
    ASSERT_TRUE(db.CreateTable(Path("t.dbf").c_str(), false));
    FieldValueList n;
    n.push_back(FieldValue::String("new"));
    ASSERT_TRUE(db.WriteRecord(n));
  }  // destroyed without CloseTable
  EXPECT_EQ(base::ReadWholeFile(Path("t.dbf")), before);
  EXPECT_EQ(base::ReadWholeFile(Path("t.dbt")), memoBefore);
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.Path())) ++files;
  // No temporary file is left behind either; the directory holds only t.dbf and t.dbt.
  EXPECT_EQ(files, 2);
}

TEST_F(WriterTest, RefusesTablesDBaseCannotHold) {
  struct Case {
    const char* what;
    std::vector<FieldInfo> columns;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"more columns than dBase IV holds", std::vector<FieldInfo>(256, FieldInfo("w", kFieldText, 10, 0, 0)),
       "256 columns; a dBase IV table holds at most 255"},
      {"unknown type", {{"x", 9, 10, 0, 0}}, "column \"x\" has a type a dBase table cannot hold (9)"},
  };
  // An old table of the name stays as it was.
  CTabrelDBF old;
  FieldValueList row;
  row.push_back(FieldValue::String("old"));
  // A valid table is written first, so each refusal below can be shown to leave it untouched.
  ASSERT_TRUE(WriteTable(old, Path("bad.dbf"), {{"A", kFieldText, 3, 0, 0}}, {row}));
  const auto before = base::ReadWholeFile(Path("bad.dbf"));
  for (const Case& c : cases) {
    base::ScopedMessageBoxSink sink;
    CTabrelDBF db;
    for (const auto& f : c.columns) db.AddField(f);
    EXPECT_FALSE(db.CreateTable(Path("bad.dbf").c_str(), false)) << c.what;
    // The refusal comes before the existing file is touched.
    EXPECT_EQ(base::ReadWholeFile(Path("bad.dbf")), before) << c.what;
    // After a refused CreateTable no table is open, so a write fails.
    EXPECT_FALSE(db.WriteRecord(FieldValueList(1))) << c.what;
    ASSERT_EQ(sink.Shown().size(), 1u) << c.what;
    EXPECT_EQ(sink.Shown()[0].text,
              "Error: could not write dBase file \"" + Path("bad.dbf").string() + "\": " + c.cause + ".")
        << c.what;
  }
  CTabrelDBF db;
  db.AddField({"A", kFieldText, 3, 0, 0});
  // A path whose directory does not exist also makes CreateTable fail.
  EXPECT_FALSE(db.CreateTable((dir_.Path() / "no" / "such" / "t.dbf").c_str(), false));
}

// A new table and its memo file replace the old ones together: a writer
// killed at any step of CloseTable leaves the old rows with their memos or
// the new ones, never one table's rows over the other's memo file, and the
// next reader removes what the writer left.
TEST_F(WriterTest, ATableAndItsMemoFileReplaceTheOldOnesTogether) {
  // NOTE at width 400 is a memo column, so every write replaces both the table and its memo file.
  const std::vector<FieldInfo> columns = {{"KEY", kFieldNumeric, 5, 0, 0}, {"NOTE", kFieldText, 400, 0, 0}};
  auto rows = [](const std::vector<std::string>& notes) {
    std::vector<FieldValueList> out;
    for (size_t i = 0; i < notes.size(); ++i) {
      FieldValueList r;
      r.push_back(FieldValue::Int32(static_cast<int32_t>(i + 1)));
      r.push_back(FieldValue::String(notes[i]));
      out.push_back(std::move(r));
    }
    return out;
  };
  auto read = [&] {
    CTabrelDBF db;
    std::string out;
    for (const auto& r : testing::ReadAll(db, Path("t.dbf"))) out += testing::Describe(r[0]) + "=" + std::string(r[1].Text()) + "|";
    return out;
  };
  const std::string oldRows = "I:1=old one|I:2=old two|";
  const std::string newRows = "I:1=new one|I:2=new two|I:3=new three|";
  int killAt = 1;
  // Each pass rebuilds the old table, then runs the new write killed at step killAt. The loop
  // stops at the first pass whose run reports kFinished, and ASSERT_LT caps it below 20.
  for (;; ++killAt) {
    ASSERT_LT(killAt, 20);
    {
      CTabrelDBF old;
      ASSERT_TRUE(WriteTable(old, Path("t.dbf"), columns, rows({"old one", "old two"})));
    }
    const auto run = base::testing::RunKilledAtStep(killAt, [&] {
      CTabrelDBF db;
      WriteTable(db, Path("t.dbf"), columns, rows({"new one", "new two", "new three"}));
    });
    ASSERT_NE(run, base::testing::StepRun::kFailed);
    const std::string seen = read();
    // Either both old rows or all three new rows read back; the keys and notes are never mixed.
    EXPECT_TRUE(seen == oldRows || seen == newRows) << "killed at step " << killAt << ": " << seen;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // After the read, only the table and its memo file remain, whatever the killed write had left
    // behind.
    EXPECT_EQ(names, (std::vector<std::string>{"t.dbf", "t.dbt"})) << "killed at step " << killAt;
    if (run == base::testing::StepRun::kFinished) break;
  }
  // The write finished only after step 3, so at least three steps were killed and checked.
  EXPECT_GT(killAt, 3);
}

// A text column of no stated size becomes a memo column, which keeps any
// text whole (a character column must be 1 to 253 wide).
TEST_F(WriterTest, ATextOfNoSizeIsAMemo) {
  CTabrelDBF db;
  FieldValueList row;
  row.push_back(FieldValue::String(std::string(300, 'z')));
  // Size 0 gives an 'M' column, and the table gets the version byte used for tables with a memo.
  ASSERT_TRUE(WriteTable(db, Path("z.dbf"), {{"Z", kFieldText, 0, 0, 0}}, {row}));
  const auto b = base::ReadWholeFile(Path("z.dbf"));
  EXPECT_EQ(b[0], 0x8B);
  EXPECT_EQ(b[32 + 11], 'M');
  CTabrelDBF reader;
  const auto rows = testing::ReadAll(reader, Path("z.dbf"));
  ASSERT_EQ(rows.size(), 1u);
  // All 300 characters come back, more than the 253 a character column could hold.
  EXPECT_EQ(rows[0][0].Text(), std::string(300, 'z'));
}

// Opening without read appends to the table when its columns match.
TEST_F(WriterTest, OpenForWritingAppendsOrRefuses) {
  const std::vector<FieldInfo> columns = {{"NAME", kFieldText, 5, 0, 0}, {"NOTE", kFieldText, 400, 0, 0}};
  FieldValueList r1, r2;
  r1.push_back(FieldValue::String("one"));
  r1.push_back(FieldValue::String("first memo"));
  r2.push_back(FieldValue::String("two"));
  r2.push_back(FieldValue::String("second memo"));
  {
    CTabrelDBF db;
    ASSERT_TRUE(WriteTable(db, Path("APP.DBF"), columns, {r1}));
  }
  {
    CTabrelDBF db;
    for (const auto& f : columns) db.AddField(f);
    // The table was created as APP.DBF; the lower-case name still finds it.
    ASSERT_TRUE(db.OpenTable(Path("app.dbf").c_str(), false));  // found ignoring case
    ASSERT_TRUE(db.WriteRecord(r2));
    db.CloseTable();
  }
  // No second file is made under the lower-case name; the new row goes into APP.DBF.
  EXPECT_FALSE(fs::exists(Path("app.dbf")));
  CTabrelDBF reader;
  const auto rows = testing::ReadAll(reader, Path("APP.DBF"));
  ASSERT_EQ(rows.size(), 2u);
  // The first row's memo still reads correctly after a second entry is appended to the memo file.
  EXPECT_EQ(rows[0][1].Text(), "first memo");
  EXPECT_EQ(rows[1][0].Text(), "two");
  EXPECT_EQ(rows[1][1].Text(), "second memo");

  const auto before = base::ReadWholeFile(Path("APP.DBF"));
  // Each set differs from the stored columns in one way: NAME's width, a missing column, a renamed
  // column, or NOTE's type.
  const std::vector<std::vector<FieldInfo>> different = {
      {{"NAME", kFieldText, 6, 0, 0}, {"NOTE", kFieldText, 400, 0, 0}},
      {{"NAME", kFieldText, 5, 0, 0}},
      {{"OTHER", kFieldText, 5, 0, 0}, {"NOTE", kFieldText, 400, 0, 0}},
      {{"NAME", kFieldText, 5, 0, 0}, {"NOTE", kFieldBinary, 0, 0, 0}},
  };
  for (const auto& cols : different) {
    CTabrelDBF db;
    for (const auto& f : cols) db.AddField(f);
    // Each of these is refused; the WriteRecord and CloseTable that follow leave the file with the
    // same bytes.
    EXPECT_FALSE(db.OpenTable(Path("APP.DBF").c_str(), false));
    EXPECT_FALSE(db.WriteRecord(r2));
    db.CloseTable();
  }
  EXPECT_EQ(base::ReadWholeFile(Path("APP.DBF")), before);
  CTabrelDBF none;
  none.AddField({"NAME", kFieldText, 5, 0, 0});
  // Opening for writing does not create a table that does not exist.
  EXPECT_FALSE(none.OpenTable(Path("missing.dbf").c_str(), false));
}

}  // namespace
}  // namespace fl::plugins::dbf
