// Independent readers agree with the plug-in: python3-dbf and dbfread read
// the tables it writes, and it reads the tables python3-dbf writes. A missing
// Python module fails the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"
#include "plugins/common/loader.h"
#include "plugins/dbf/tabrel_dbf.h"
#include "plugins/dbf/tests/test_support.h"

namespace fl::plugins::dbf {
namespace {

using testing::Describe;
using testing::Oracle;
using testing::ReadAll;
using testing::WriteTable;

// Each test gets its own temporary directory; Path names a file inside it, so tables from one test
// never meet those of another.
class OracleTest : public ::testing::Test {
 protected:
  fs::path Path(std::string_view name) const { return dir_.Path() / std::string(name); }
  base::ScopedTempDir dir_{"tabrel-dbf-oracle-"};
};

// The table calls take a FieldValueList, so the braced lists in the tests are copied into one
// value by value.
FieldValueList Row(std::vector<FieldValue> values) {
  FieldValueList row;
  for (const auto& v : values) row.push_back(v);
  return row;
}

// One column of each plain kind, each written as a value, as negatives and empty text, and as
// nulls; the test passes when the Python check-plain command exits with status 0, and its error
// output is shown otherwise.
TEST_F(OracleTest, PythonReadsOurPlainTable) {
  const std::vector<FieldInfo> columns = {
      {"NAME", kFieldText, 10, 0, 0},     {"QTY", kFieldNumeric, 5, 0, 0}, {"PRICE", kFieldNumeric, 9, 2, 0},
      {"OK", kFieldLogical, 1, 0, 0},     {"DAY", kFieldDate, 8, 0, 0},    {"AT", kFieldTime, 8, 0, 0},
      {"STAMP", kFieldTimestamp, 17, 0, 0}, {"BIG", kFieldNumeric, 12, 0, 0}};
  // The third row is all Null, so each column's null form is written and must be accepted by the
  // Python reader.
  const std::vector<FieldValueList> rows = {
      Row({FieldValue::String("Caf\xc3\xa9"), FieldValue::Int32(42), FieldValue::Double(3.5), FieldValue::Bool(true),
           FieldValue::Date(20011231), FieldValue::Time(93015), FieldValue::Timestamp(0x0078650304050607ull),
           FieldValue::Int64(-9000000000)}),
      Row({FieldValue::String(""), FieldValue::Int32(-7), FieldValue::Double(-0.25), FieldValue::Bool(false),
           FieldValue::Date(19990102), FieldValue::Time(235959), FieldValue::Timestamp(0x0077C70C1F173B39ull),
           FieldValue::Int64(0)}),
      Row({FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null(),
           FieldValue::Null(), FieldValue::Null(), FieldValue::Null()}),
  };
  CTabrelDBF db;
  // WriteTable creates the table, writes the rows and closes it, so the files are in place before
  // Python opens them.
  ASSERT_TRUE(WriteTable(db, Path("plain.dbf"), columns, rows));
  const auto r = Oracle({"check-plain", Path("plain.dbf").string()}, dir_.Path());
  EXPECT_EQ(r.code, 0) << r.err;
}

// The bytes 1 to 30 make a binary value whose order the reader can check.
TEST_F(OracleTest, DbfreadReadsOurMemoTable) {
  std::vector<uint8_t> data;
  for (uint8_t i = 1; i <= 30; ++i) data.push_back(i);
  // NOTE, 1000 wide, and the binary DATA column go to a memo file beside the table; the rows give
  // a 600-character text, a short one, empty values and nulls.
  const std::vector<FieldInfo> columns = {
      {"ID", kFieldText, 4, 0, 0}, {"NOTE", kFieldText, 1000, 0, 0}, {"DATA", kFieldBinary, 0, 0, 0}};
  const std::vector<FieldValueList> rows = {
      Row({FieldValue::String("one"), FieldValue::String(std::string(600, 'x')), FieldValue::Binary(data)}),
      Row({FieldValue::String("two"), FieldValue::String("short text"), FieldValue::Null()}),
      Row({FieldValue::String("tri"), FieldValue::String(""), FieldValue::Binary({})}),
      Row({FieldValue::String("fou"), FieldValue::Null(), FieldValue::Null()}),
  };
  CTabrelDBF db;
  ASSERT_TRUE(WriteTable(db, Path("memo.dbf"), columns, rows));
  const auto r = Oracle({"check-memo", Path("memo.dbf").string()}, dir_.Path());
  EXPECT_EQ(r.code, 0) << r.err;
}

// Names cut to ten characters are made unique: both readers take the table
// and see each column.
TEST_F(OracleTest, CutNamesAreUniqueForBothReaders) {
  // The first three names share their first eleven characters; "id" and "ID" differ only in case.
  const std::vector<FieldInfo> columns = {{"CUSTOMERNAME1", kFieldText, 5, 0, 0},
                                          {"CUSTOMERNAME2", kFieldText, 5, 0, 0},
                                          {"CUSTOMERNAME3", kFieldText, 5, 0, 0},
                                          {"id", kFieldNumeric, 3, 0, 0},
                                          {"ID", kFieldNumeric, 3, 0, 0}};
  std::vector<FieldValueList> rows = {Row({FieldValue::String("a"), FieldValue::String("b"), FieldValue::String("c"),
                                           FieldValue::Int32(1), FieldValue::Int32(2)})};
  CTabrelDBF db;
  // The expected names show the rule: the first keeps 11 bytes ("CUSTOMERNAM"), the next get "_1"
  // and "_2" with the stem cut so the name still fits 11 ("CUSTOMERN_1"), and "ID" clashes with
  // "id" ignoring case, so it becomes "ID_1".
  ASSERT_TRUE(WriteTable(db, Path("names.dbf"), columns, rows));
  const auto r = Oracle({"field-names", Path("names.dbf").string()}, dir_.Path());
  // A second object opens the written table to check the first name stored, all 11 characters.
  CTabrelDBF reader0;
  ASSERT_TRUE(reader0.OpenTable(Path("names.dbf").c_str(), true));
  ASSERT_EQ(r.code, 0) << r.err;
  // All 11 bytes of the descriptor hold a name, so a handheld column of 11
  // characters comes back as it went.
  EXPECT_EQ(r.out,
            "customernam customern_1 customern_2 id id_1\n"
            "CUSTOMERNAM CUSTOMERN_1 CUSTOMERN_2 id ID_1\n");
  EXPECT_STREQ((*reader0.GetFields())[0].GetName(), "CUSTOMERNAM");
  CTabrelDBF reader;
  const auto back = ReadAll(reader, Path("names.dbf"));
  ASSERT_EQ(back.size(), 1u);
  // Column 2 holds "c" and column 4 the Int32 2, so the renamed columns keep their values in their
  // places.
  EXPECT_EQ(back[0][2].Text(), "c");
  EXPECT_EQ(Describe(back[0][4]), "I:2");
}

// Python writes a dBase III table with a memo column and a deleted record; the plug-in reads it
// back as 6 columns, the memo one as text of size 32767.
TEST_F(OracleTest, WeReadPythonsDbase3TableWithMemo) {
  const auto w = Oracle({"write-db3", Path("py.dbf").string()}, dir_.Path());
  ASSERT_EQ(w.code, 0) << w.err;
  CTabrelDBF db;
  const auto rows = ReadAll(db, Path("py.dbf"));
  ASSERT_EQ(db.GetFieldCount(), 6);
  const auto& f = *db.GetFields();
  EXPECT_STREQ(f[0].GetName(), "NAME");
  EXPECT_EQ(f[5].GetType(), kFieldText);
  EXPECT_EQ(f[5].GetSize(), 32767);
  ASSERT_EQ(rows.size(), 3u);  // the deleted record is skipped
  std::vector<std::vector<std::string>> got;
  for (const auto& r : rows) {
    std::vector<std::string> line;
    for (const auto& v : r) line.push_back(Describe(v));
    got.push_back(line);
  }
  std::string longText;
  for (int i = 0; i < 50; ++i) longText += "long memo text ";
  // 50 copies of "long memo text " make 750 characters; with the last blank removed the expected
  // text is 749.
  longText.pop_back();  // python3-dbf keeps no trailing blanks in a memo
  // Describe gives "S:" with the text and its length in bytes ("Café" is 5 in UTF-8), "I:" an
  // Int32, "D:" a Double with six places, "B:" a logical, "Date:" the eight digits.
  EXPECT_THAT(got[0], ::testing::ElementsAre("S:Caf\xc3\xa9/5", "I:12", "D:3.500000", "B:T", "Date:20011231",
                                             "S:" + longText + "/" + std::to_string(longText.size())));
  EXPECT_THAT(got[1], ::testing::ElementsAre("S:Bob/3", "I:-7", "D:0.250000", "B:F", "Date:19990102",
                                             "S:short\nlines/11"));
  // The nulls read as Null except the logical, which reads false: only "T" reads as true.
  EXPECT_THAT(got[2], ::testing::ElementsAre("S:Nulls/5", "Null", "Null", "B:F", "Null", "Null"));
}

// Python writes a table whose header names code page 437; the plug-in hands its text back in
// UTF-8.
TEST_F(OracleTest, WeReadTheCodePageByte) {
  const auto w = Oracle({"write-cp437", Path("cp.dbf").string()}, dir_.Path());
  ASSERT_EQ(w.code, 0) << w.err;
  CTabrelDBF db;
  const auto rows = ReadAll(db, Path("cp.dbf"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].Text(), "\xc3\x87\xc3\xa9\xc2\xbd");  // "Çé½"
}

// The installed library through the loader, as the converters reach it.
TEST_F(OracleTest, TheLibraryThroughTheLoader) {
  // FL_TABREL_DBF is the built library; writing and reading go through two separate loader
  // objects, as the converters use it.
  CDesktopDatabaseLoader db(FL_TABREL_DBF);
  EXPECT_STREQ(db.GetExtension(), "DBF");
  FieldValueList row;
  row.push_back(FieldValue::String("via loader"));
  // A 2000-wide text column, so the value goes through the memo file as well.
  ASSERT_TRUE(WriteTable(db, Path("l.dbf"), {{"NOTE", kFieldText, 2000, 0, 0}}, {row}));
  CDesktopDatabaseLoader reader(FL_TABREL_DBF);
  const auto rows = ReadAll(reader, Path("l.dbf"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].Text(), "via loader");
}

}  // namespace
}  // namespace fl::plugins::dbf
