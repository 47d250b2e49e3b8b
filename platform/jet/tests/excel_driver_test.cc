// The Excel driver through the DAO face: a worksheet written the way a
// converter fills an ".xls" target, read back by xlrd and by us, and
// worksheets whose records lie.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/biff3.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::MakeField;

class ExcelDriverTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder and opens it through the "Excel 3.0;" driver, so the
  // tables are sheet files inside that folder. The second OpenDatabase argument stays false and
  // readOnly is passed third.
  Database Open(bool readOnly = false) { return engine_.OpenDatabase(dir_.Path(), false, readOnly, "Excel 3.0;"); }
  const Engine engine_{Engine::Version::kDao35};
  base::ScopedTempDir dir_{"fl-excel-"};
};

TEST_F(ExcelDriverTest, XlrdReadsTheSheetAConverterWrites) {
  TableDef def;
  def.name = "Out.xls";
  def.fields = {MakeField("Name", FieldType::kText, 20), MakeField("Qty", FieldType::kLong),
                MakeField("Price", FieldType::kDouble), MakeField("Ok", FieldType::kBoolean),
                MakeField("Day", FieldType::kDate), MakeField("Note", FieldType::kMemo)};
  const std::vector<std::vector<Value>> rows = {
      {"Caf\xc3\xa9", int32_t{42}, 2.5, true, base::CivilTime{2001, 3, 4, 5, 6, 7}, "a note"},
      {Value::MakeNull(), int32_t{-1}, Value::MakeNull(), false, Value::MakeNull(), Value::MakeNull()},
  };
  {
    Database db = Open();
    // Deleting a table that does not exist yet must fail with kErrNotFound rather than succeed
    // quietly.
    EXPECT_EQ(ErrorOf([&] { db.DeleteTableDef("Out.xls"); }), kErrNotFound);
    db.AppendTableDef(def);
    // The table is opened as "out.xls" after being created as "Out.xls", and it is looked up as
    // "OUT.XLS" further down, so table names are matched without regard to case.
    auto rs = db.OpenRecordset("out.xls");
    for (const auto& row : rows) {
      rs->AddNew();
      // Values are set by column position, so each row lists its values in the order of
      // def.fields.
      for (size_t i = 0; i < row.size(); ++i) rs->Set(static_cast<int>(i), row[i]);
      rs->Update();
    }
    // A third row is started only to show that a 256-character memo is refused with
    // kErrFieldTooSmall at Update. CancelUpdate then drops the pending row, so only the two rows
    // above reach the file.
    rs->AddNew();
    EXPECT_EQ(ErrorOf([&] {
                rs->Set("Note", std::string(256, 'x'));
                rs->Update();
              }),
              kErrFieldTooSmall);
    rs->CancelUpdate();
    // Setting a property such as Description on a sheet is refused with kErrNotSupported.
    EXPECT_EQ(ErrorOf([&] { db.SetProperty("out.xls", "Name", Property{"Description", 10, "d"}); }), kErrNotSupported);
    db.Close();
  }
  // The external program reads the file only after db.Close in the block above, which is where the
  // sheet is on disk.
  const auto py = testing::RunProgram({FL_PYTHON, FL_TABLE_ORACLE, "xls-dump", (dir_.Path() / "Out.xls").string()});
  ASSERT_EQ(py.status, 0) << py.err;
  // xlrd shows a date cell as its day serial: 2001-03-04 05:06:07 is 36954.212581...
  EXPECT_EQ(py.out,
            "30\n"
            "[\"Name\", \"Qty\", \"Price\", \"Ok\", \"Day\", \"Note\"]\n"
            "[\"Caf\xc3\xa9\", 42.0, 2.5, true, 36954.21258101852, \"a note\"]\n"
            "[null, -1.0, null, false, null, null]\n");

  // Reopened, the columns are what the cells show.
  Database db = Open(true);
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"Out.xls"});
  const TableDef back = db.GetTableDef("OUT.XLS");
  // Qty was written as Long but comes back as Double, since the cell holds a plain number (xlrd
  // shows 42.0). Note was a Memo and comes back as Text.
  const FieldType want[] = {FieldType::kText, FieldType::kDouble, FieldType::kDouble,
                            FieldType::kBoolean, FieldType::kDate, FieldType::kText};
  ASSERT_EQ(back.fields.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(back.fields[i].name, def.fields[i].name);
    EXPECT_EQ(back.fields[i].type, want[i]) << i;
  }
  auto rs = db.OpenRecordset("Out.xls");
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Get("Name"), Value("Caf\xc3\xa9"));
  EXPECT_EQ(rs->Get("Qty"), Value(42.0));
  EXPECT_EQ(rs->Get("Day"), Value(base::CivilTime{2001, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rs->Get("Ok"), Value(true));
  rs->MoveNext();
  EXPECT_TRUE(rs->Get("Name").IsNull());
  // The database was reopened read-only, so AddNew fails with kErrReadOnly.
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrReadOnly);
}

TEST_F(ExcelDriverTest, NamesMustBeSheetFilesOfTheFolder) {
  Database db = Open();
  TableDef def;
  def.fields = {MakeField("A", FieldType::kText, 5)};
  // The names are refused with kErrNameInvalid: one climbs out of the folder, one names a
  // subfolder, one has no ending and one has an ending other than ".xls".
  for (const char* name : {"../up.xls", "a/b.xls", "plain", "x.txt"}) {
    def.name = name;
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid) << name;
  }
  // None of the refused names created a file.
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
  // A name full of quotes, semicolons and brackets is kept verbatim as the file name. It is then
  // deleted by a name that differs only in case, which leaves the folder empty again.
  def.name = "it's; DROP TABLE [x].xls";
  db.AppendTableDef(def);
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"it's; DROP TABLE [x].xls"});
  db.DeleteTableDef("IT'S; drop table [X].XLS");
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

TEST_F(ExcelDriverTest, SheetsWhoseRecordsLieGiveTheFormatError) {
  // Every case built with `with` starts with these bytes; the first two cases are written exactly
  // as they stand.
  const std::vector<uint8_t> bof = {0x09, 0x02, 6, 0, 0, 0, 0x10, 0, 0, 0};
  auto with = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> b = bof;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"a workbook stream, not a worksheet", {0x09, 0x02, 6, 0, 0, 0, 0x05, 0, 0, 0}},
      {"a record running past the end", with({0x04, 0x02, 200, 0, 1, 2})},
      {"a text longer than its record", with({0x04, 0x02, 9, 0, 0, 0, 0, 0, 0, 0, 50, 0, 'x'})},
      {"a number cut short", with({0x03, 0x02, 6, 0, 0, 0, 0, 0, 0, 0})},
      {"a cell past the last column", with({0x05, 0x02, 8, 0, 0, 0, 0, 1, 0, 0, 1, 0})},
      {"a header cut inside", with({0x04})},
  };
  // Each case overwrites bad.xls and opens a fresh Database. The error is expected from
  // OpenRecordset, not from opening the folder.
  for (const auto& c : cases) {
    base::WriteFileAtomic(dir_.Path() / "bad.xls", c.bytes);
    Database db = Open();
    EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("bad.xls"); }), kErrBadExternalTable) << c.what;
  }
}

TEST(Biff3Test, CellsRoundTrip) {
  biff::Sheet sheet;
  // The keys reach 16383 in the first coordinate and 255 in the second. Setting a first coordinate
  // of 16384 makes EncodeSheet throw BiffError.
  sheet[{0, 0}] = biff::Cell{biff::Cell::Kind::kText, "\xc3\xa9t\xc3\xa9", 0, false};
  sheet[{0, 255}] = biff::Cell{biff::Cell::Kind::kNumber, "", -1.25e300, false};
  sheet[{16383, 1}] = biff::Cell{biff::Cell::Kind::kDate, "", 36954.5, false};
  sheet[{7, 2}] = biff::Cell{biff::Cell::Kind::kBool, "", 0, true};
  sheet[{9, 0}] = biff::Cell{biff::Cell::Kind::kBlank, "", 0, false};
  // Decoding the encoded bytes must give back an equal map, covering multi-byte UTF-8 text, a huge
  // negative number, a date serial, a bool and a blank cell.
  EXPECT_EQ(biff::DecodeSheet(biff::EncodeSheet(sheet)), sheet);
  sheet[{16384, 0}] = biff::Cell{};
  EXPECT_THROW(biff::EncodeSheet(sheet), biff::BiffError);
}

}  // namespace
}  // namespace fl::jet
