// The Access plug-in through the plug-in interface: its type mapping as a
// table, values of every type, the create paths, a failed write that leaves
// the old table, names, moves, and the library bound by the loader.
#include <gtest/gtest.h>

#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "plugins/common/loader.h"
#include "plugins/mdb/tabrel_mdb.h"

namespace fl::plugins::mdb {
namespace {

namespace fs = std::filesystem;

// A column with the given name, type, size and decimals; the constructor's last argument is left
// at 0.
FieldInfo Col(const char* name, uint8_t type, uint16_t size, uint8_t decimals = 0) {
  return FieldInfo(name, type, size, decimals, 0);
}

// Each test gets a temporary directory for its files, a sink that records every box instead of
// showing it (boxes_.Shown()), and one plug-in object.
class TabrelMdbTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return (dir_.Path() / name).string(); }
  // Writes a whole table the way a caller does: reset, add the columns, CreateTable, the rows,
  // then CloseTable. Returns false at the first failing step and skips CloseTable, so that run's
  // transaction is never committed.
  bool Write(CDesktopDatabase& db, const std::string& path, const std::vector<FieldInfo>& cols,
             const std::vector<FieldValueList>& rows, bool recreate = false) {
    db.ResetFields();
    for (const FieldInfo& c : cols) db.AddField(c);
    if (!db.CreateTable(path.c_str(), recreate)) return false;
    for (const FieldValueList& r : rows) {
      if (!db.WriteRecord(r)) return false;
    }
    db.CloseTable();
    return true;
  }
  // Reads back the columns and rows through OpenTable with read set. Each move is expected to
  // succeed, MoveFirst for the first row and MoveNext after. Each row is copied because ReadRecord
  // reuses its list.
  std::vector<FieldValueList> ReadAll(CDesktopDatabase& db, const std::string& path) {
    db.ResetFields();
    std::vector<FieldValueList> rows;
    if (!db.OpenTable(path.c_str(), true)) return rows;
    const int32_t n = db.GetRecordCount();
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(i == 0 ? db.MoveFirst() : db.MoveNext(), kMoveDone);
      rows.push_back(*db.ReadRecord());
    }
    db.CloseTable();
    return rows;
  }
  base::ScopedTempDir dir_{"fl-mdb-"};
  base::ScopedMessageBoxSink boxes_;
  CTabrelMDB db_;
};

// Each case is a column as written, with the type, size and decimals it reads back as through
// BuildOf then ColumnOf. Numbers, dates and large types come back at fixed sizes, text up to 253
// keeps its size, and type 9 falls to text of its own size.
TEST_F(TabrelMdbTest, ColumnsComeBackAsTheTypeMappingSays) {
  struct Case {
    FieldInfo written;
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
  } cases[] = {
      {Col("t10", kFieldText, 10), kFieldText, 10, 0},
      {Col("t300", kFieldText, 300), kFieldText, 32767, 0},
      {Col("n5", kFieldNumeric, 5), kFieldNumeric, 9, 0},
      {Col("n12", kFieldNumeric, 12), kFieldNumeric, 19, 0},
      {Col("n8_2", kFieldNumeric, 8, 2), kFieldNumeric, 19, 7},
      {Col("l", kFieldLogical, 1), kFieldLogical, 1, 0},
      {Col("d", kFieldDate, 8), kFieldDate, 10, 0},
      {Col("tm", kFieldTime, 6), kFieldTime, 11, 0},
      {Col("ts", kFieldTimestamp, 17), kFieldTimestamp, 19, 0},
      {Col("b", kFieldBinary, 100), kFieldBinary, 32767, 0},
      {Col("odd", 9, 30), kFieldText, 30, 0},
  };
  std::vector<FieldInfo> cols;
  for (const Case& c : cases) cols.push_back(c.written);
  // The schema check needs no rows.
  ASSERT_TRUE(Write(db_, File("m.mdb"), cols, {}));
  db_.ResetFields();
  ASSERT_TRUE(db_.OpenTable(File("m.mdb").c_str(), true));
  ASSERT_EQ(db_.GetFieldCount(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FieldInfo& got = (*db_.GetFields())[i];
    EXPECT_STREQ(got.GetName(), cases[i].written.GetName());
    EXPECT_EQ(got.GetType(), cases[i].type) << got.GetName();
    EXPECT_EQ(got.GetSize(), cases[i].size) << got.GetName();
    EXPECT_EQ(got.GetDecimals(), cases[i].decimals) << got.GetName();
  }
  db_.CloseTable();
  // A new file is a Jet 3 file, as the 3.51 provider makes it.
  EXPECT_EQ(jet::Engine(jet::Engine::Version::kDao35).OpenDatabase(File("m.mdb")).Generation(), 3);
}

// One row of every type, one row of all Nulls and one row of mismatched kinds, written and then
// read back.
TEST_F(TabrelMdbTest, ValuesRoundTrip) {
  const std::vector<FieldInfo> cols = {Col("t", kFieldText, 10),     Col("n", kFieldNumeric, 5),
                                       Col("big", kFieldNumeric, 19), Col("f", kFieldNumeric, 8, 2),
                                       Col("l", kFieldLogical, 1),   Col("d", kFieldDate, 8),
                                       Col("tm", kFieldTime, 6),     Col("ts", kFieldTimestamp, 17),
                                       Col("b", kFieldBinary, 10)};
  const uint8_t bytes[] = {0, 1, 2};
  FieldValueList full;
  for (const FieldValue& v :
       {FieldValue::String("AB\r\n  "), FieldValue::Int32(-7), FieldValue::Int64(INT64_MAX), FieldValue::Double(2.25),
        FieldValue::Bool(true), FieldValue::Date(20011231), FieldValue::Time(93015),
        FieldValue::Timestamp(PackTimestamp({1999, 12, 31, 23, 59, 59})), FieldValue::Binary(bytes)}) {
    full.push_back(v);
  }
  FieldValueList nulls;
  for (size_t i = 0; i < cols.size(); ++i) nulls.push_back(FieldValue::Null());
  // A Text column given a number, a Numeric column with decimals given an
  // Int32: written by the value's kind.
  FieldValueList mixed = nulls;
  // A number written into a Text column is stored as its digits, "42".
  mixed[0] = FieldValue::Int32(42);
  // An Int32 written into a Double column reads back as 3.0.
  mixed[3] = FieldValue::Int32(3);
  ASSERT_TRUE(Write(db_, File("v.mdb"), cols, {full, nulls, mixed}));
  const auto rows = ReadAll(db_, File("v.mdb"));
  ASSERT_EQ(rows.size(), 3u);
  const FieldValueList& r = rows[0];
  // The carriage return and the trailing whitespace are dropped on read.
  EXPECT_EQ(r[0].Text(), "AB");
  EXPECT_EQ(r[1].data.i32, -7);
  // INT64_MAX survives through the decimal-text column.
  EXPECT_EQ(r[2].data.i64, INT64_MAX);
  EXPECT_EQ(r[3].data.d, 2.25);
  EXPECT_EQ(r[4].data.b, 1);
  EXPECT_EQ(r[5].data.i32, 20011231);
  EXPECT_EQ(r[6].data.i32, 93015);
  EXPECT_EQ(UnpackTimestamp(r[7].data.raw), (base::CivilTime{1999, 12, 31, 23, 59, 59}));
  EXPECT_EQ(std::vector<uint8_t>(r[8].Bytes().begin(), r[8].Bytes().end()), std::vector<uint8_t>({0, 1, 2}));
  const FieldValueList& n = rows[1];
  // Null comes back as Null for every column except the Yes/No and Binary ones.
  for (int i : {0, 1, 2, 3, 5, 6, 7}) EXPECT_EQ(n[i].kind, kValueNull) << i;
  EXPECT_EQ(n[4].kind, kValueBool);  // a Yes/No column holds No, never Null
  EXPECT_EQ(n[4].data.b, 0);
  // A Null binary is written as zero bytes and reads back as an empty value.
  EXPECT_EQ(n[8].length, 0u);
  EXPECT_EQ(rows[2][0].Text(), "42");
  EXPECT_EQ(rows[2][3].data.d, 3.0);
}

// Checks the three CreateTable paths on one file, and that an object dropped mid-write changes
// nothing.
TEST_F(TabrelMdbTest, CreatePathsAndAFailedWriteLeavesTheOldTable) {
  const std::vector<FieldInfo> cols = {Col("a", kFieldNumeric, 5), Col("b", kFieldText, 10)};
  const FieldValueList row = {FieldValue::Int32(1), FieldValue::String("x")};
  ASSERT_TRUE(Write(db_, File("c.mdb"), cols, {row, row}));
  // Without recreate: the columns stay, the rows go.
  ASSERT_TRUE(Write(db_, File("c.mdb"), {Col("a", kFieldNumeric, 5)}, {{FieldValue::Int32(2)}}));
  auto rows = ReadAll(db_, File("c.mdb"));
  ASSERT_EQ(rows.size(), 1u);
  // GetFieldCount counts the table's columns read by ReadAll, a and b, not the one column written.
  EXPECT_EQ(db_.GetFieldCount(), 2);
  // Without recreate and with a column the table lacks: refused, rows kept.
  EXPECT_FALSE(Write(db_, File("c.mdb"), {Col("zzz", kFieldText, 5)}, {}));
  // The run is refused before DeleteAllRows, so the row from the previous run remains.
  EXPECT_EQ(ReadAll(db_, File("c.mdb")).size(), 1u);
  // A run that stops before CloseTable leaves the old table as it was.
  {
    // Recreate drops the table and a row is added, but the object is destroyed without CloseTable,
    // so its Release rolls the transaction back.
    CTabrelMDB other;
    other.AddField(Col("q", kFieldText, 5));
    ASSERT_TRUE(other.CreateTable(File("c.mdb").c_str(), true));
    ASSERT_TRUE(other.WriteRecord({FieldValue::String("new")}));
  }
  rows = ReadAll(db_, File("c.mdb"));
  ASSERT_EQ(rows.size(), 1u);
  // The value 2 from the earlier run, not "new".
  EXPECT_EQ(rows[0][0].data.i32, 2);
  // With recreate: the table is built from the list.
  ASSERT_TRUE(Write(db_, File("c.mdb"), {Col("q", kFieldText, 5)}, {{FieldValue::String("new")}}, true));
  rows = ReadAll(db_, File("c.mdb"));
  // Only column q remains after recreate.
  ASSERT_EQ(db_.GetFieldCount(), 1);
  EXPECT_EQ(rows[0][0].Text(), "new");
}

// Quotes and SQL-like text in names are kept as plain column names.
TEST_F(TabrelMdbTest, ColumnNamesFromOutsideAreStoredAsGiven) {
  const std::vector<FieldInfo> cols = {Col("a\"b", kFieldText, 10), Col("x; DROP TABLE QLTable; --", kFieldText, 10)};
  ASSERT_TRUE(Write(db_, File("i.mdb"), cols, {{FieldValue::String("1"), FieldValue::String("2")}}));
  const auto rows = ReadAll(db_, File("i.mdb"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ((*db_.GetFields())[1].GetName(), "x; DROP TABLE QLTable; --");
  EXPECT_EQ(rows[0][1].Text(), "2");
  // A name the engine refuses fails the create with a message.
  const size_t before = boxes_.Shown().size();
  // The engine refuses this name in Build, which shows exactly one box.
  EXPECT_FALSE(Write(db_, File("j.mdb"), {Col("bad[name]", kFieldText, 5)}, {}));
  ASSERT_EQ(boxes_.Shown().size(), before + 1);
  EXPECT_EQ(boxes_.Shown().back().text.rfind("Unable to create table \"QLTable\" in ", 0), 0u);
}

// On an empty table every move fails; with two rows, moving past either end stays on the last or
// first row and reports it.
TEST_F(TabrelMdbTest, Moves) {
  ASSERT_TRUE(Write(db_, File("e.mdb"), {Col("a", kFieldNumeric, 5)}, {}));
  ASSERT_TRUE(db_.OpenTable(File("e.mdb").c_str(), true));
  EXPECT_EQ(db_.MoveFirst(), kMoveFailed);
  EXPECT_EQ(db_.MoveNext(), kMoveFailed);
  db_.CloseTable();
  ASSERT_TRUE(Write(db_, File("e.mdb"), {Col("a", kFieldNumeric, 5)}, {{FieldValue::Int32(1)}, {FieldValue::Int32(2)}}));
  db_.ResetFields();
  ASSERT_TRUE(db_.OpenTable(File("e.mdb").c_str(), true));
  EXPECT_EQ(db_.MoveLast(), kMoveDone);
  EXPECT_EQ(db_.MoveNext(), kMoveAtLast);
  // ReadRecord after kMoveAtLast reads the last row, 2.
  EXPECT_EQ((*db_.ReadRecord())[0].data.i32, 2);
  EXPECT_EQ(db_.MoveFirst(), kMoveDone);
  EXPECT_EQ(db_.MovePrevious(), kMoveAtFirst);
  EXPECT_EQ((*db_.ReadRecord())[0].data.i32, 1);
}

// Each name's file name and validity with extension MDB; a forbidden character or more than 32
// characters makes a name invalid.
TEST_F(TabrelMdbTest, TableNames) {
  struct Case {
    std::string name;
    std::string file;
    bool valid;
  } cases[] = {
      {"orders.MDB", "orders.MDB", true},
      {"a/b", "a_b.MDB", false},
      {"say\"hi", "say_hi.MDB", false},
      {std::string(33, 'x'), "", false},
      {std::string(32, 'x'), std::string(32, 'x') + ".MDB", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db_.MakeTableFileName(c.name.c_str(), "MDB"), c.file) << c.name;
    EXPECT_EQ(db_.IsValidTableName(c.name.c_str(), "MDB", false), c.valid) << c.name;
  }
  // An empty name is refused without a box even with showMessage set.
  EXPECT_FALSE(db_.IsValidTableName("", "MDB", true));
  EXPECT_TRUE(boxes_.Shown().empty());
  // Any other invalid name shows one box.
  EXPECT_FALSE(db_.IsValidTableName("a*b", "MDB", true));
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

// OpenTable shows one box, and OpenForSchema shows OpenRows' box and its own, three in all.
TEST_F(TabrelMdbTest, OpenErrorsShowTheirMessage) {
  EXPECT_FALSE(db_.OpenTable(File("none.mdb").c_str(), true));
  EXPECT_FALSE(db_.OpenForSchema(File("none.mdb").c_str()));
  ASSERT_EQ(boxes_.Shown().size(), 3u);
  EXPECT_EQ(boxes_.Shown()[0].text.rfind("Unable to open table \"QLTable\" in " + File("none.mdb") + "\n\nSource: ", 0), 0u);
  EXPECT_EQ(boxes_.Shown()[2].text, "Error: could not open file \"" + File("none.mdb") + "\".");
}

// Loads the built library through its exported functions and runs a small write and read through
// the loader.
TEST(TabrelMdbLibraryTest, TheLoaderBindsIt) {
  base::ScopedTempDir dir("fl-mdb-lib-");
  CDesktopDatabaseLoader db(FL_TABREL_MDB);
  EXPECT_STREQ(db.GetExtension(), "MDB");
  EXPECT_STREQ(db.GetFileFilter(), "Access (*.mdb)");
  EXPECT_TRUE(db.GetFormatFlag());
  const std::string path = (dir.Path() / "l.mdb").string();
  db.AddField(FieldInfo("x", kFieldText, 5, 0, 0));
  ASSERT_TRUE(db.CreateTable(path.c_str(), false));
  ASSERT_TRUE(db.WriteRecord({FieldValue::String("hi")}));
  db.CloseTable();
  db.ResetFields();
  ASSERT_TRUE(db.OpenTable(path.c_str(), true));
  EXPECT_EQ(db.GetRecordCount(), 1);
}

}  // namespace
}  // namespace fl::plugins::mdb
