// Awkward values through the plug-ins as a HotSync moves them: a table PDB
// uploaded into a dBase table (TabrelDBF.dll) and an Access table
// (TabrelMDB.dll) and read back by independent readers (dbfread and
// python3-dbf, mdb-export), and desktop tables written as table PDBs. Every
// value arrives as it was where the target holds it; each one that does not
// is counted and said in one box with the first row and column, and the
// upload's result says the table did not arrive whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "converters/common/testing/table_oracle.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/le_fields.h"
#include "platform/base/msgbox.h"
#include "platform/base/temp.h"
#include "platform/pdb/pdb_image.h"
#include "plugins/common/loader.h"
#include "plugins/common/value_losses.h"
#include "plugins/palmdb/table_pdb_writer.h"
#include "plugins/palmdb/tests/palmdb_test_support.h"

namespace fl::plugins::palmdb {
namespace {

namespace fx = converters::qltable::fixture;
using converters::testing::OracleRow;
using Cell = converters::testing::OracleCell;
using namespace fl::plugins::palmdb::testing;

class AwkwardValuesTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : boxes_.Shown()) out.push_back(b.text);
    return out;
  }
  std::string Loss(const fs::path& file, const std::string& count, const char* what, int row,
                   const std::string& column) const {
    return std::string(kValuesNotKeptLead) + "\"" + file.string() + "\": " + count + " " + what +
           ", the first at row " + std::to_string(row) + ", column \"" + column + "\".";
  }
  base::ScopedTempDir dir_{"palmdb-awkward-"};
  base::ScopedMessageBoxSink boxes_;
};

// The handheld's widest numbers, an 11-character column name and a text
// column of no stated size, uploaded into dBase: each number in its exact
// digits (a 64-bit one in N 20, a double in N 24 with its column's places),
// the name whole, the long text in a memo, a date of the year 1 as it is.
// A not-a-number, a date that names no day and a text longer than its
// column are what dBase cannot hold: counted, the rest of the table still
// written, and dbfread opens it.
TEST_F(AwkwardValuesTest, UploadIntoDbaseKeepsEveryValueItCanAndSaysTheRest) {
  const std::vector<fx::Column> columns = {{"CUSTOMERNAM", 'C', 20}, {"NOTE", 'C', 0},   {"BIG", 'Q', 19},
                                           {"AMOUNT", 'F', 20, 2},    {"SMALL", 'N', 4}, {"CODE", 'C', 4},
                                           {"DAY", 'D', 8}};
  const std::vector<fx::Record> rows = {
      {fx::Row({fx::Text("Ann"), fx::Text(std::string(300, 'n')), fx::Int64(-1000000000000000000LL),
                fx::Double(12345678901234567.0), fx::Long(INT32_MIN), fx::Text("abcd"), fx::Raw("20260517")})},
      {fx::Row({fx::Text("Bob"), fx::Text("short"), fx::Int64(INT64_MAX), fx::Double(5e-324), fx::Long(99999),
                fx::Text("toolong"), fx::Raw("2026AB17")})},
      {fx::Row({fx::Text("Cy"), fx::Null(), fx::Int64(INT64_MIN), fx::Double(std::nan("")), fx::Null(),
                fx::Text("x"), fx::Raw("00010101")})},
      {fx::Row({fx::Text("Di"), fx::Null(), fx::Null(), fx::Double(-2.2250738585072014e-308), fx::Long(0),
                fx::Text("y"), fx::Raw("20260230")})},
  };
  const fs::path pdb = Path("up.pdb");
  WriteFile(pdb, fx::MakeTablePdb(columns, rows));
  const fs::path table = Path("UP.DBF");
  Bound plugin(FL_QDDI_PALMDB);
  EXPECT_EQ(plugin->PdbToTable("Up", pdb.c_str(), table.c_str(), FL_TABREL_DBF), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Loss(table, "3 values", kWhatLeftEmpty, 2, "DAY"),
                                               Loss(table, "1 value", kWhatCut, 2, "CODE")}));
  const std::vector<OracleRow> want = {
      {"Ann", std::string(300, 'n'), "-1000000000000000000", "12345678901234568", "-2147483648", "abcd",
       "2026-05-17"},
      {"Bob", "short", "9223372036854775807", "5e-324", "99999", "tool", Cell()},
      {"Cy", Cell(), "-9223372036854775808", Cell(), Cell(), "x", "0001-01-01"},
      {"Di", Cell(), Cell(), "-2.2250738585072014e-308", "0", "y", Cell()},
  };
  converters::testing::ExpectOracleRows(converters::testing::ReadWithOracle(table),
                                        {"CUSTOMERNAM", "NOTE", "BIG", "AMOUNT", "SMALL", "CODE", "DAY"}, want);
}

// The same kind of table into Access: the text column of no stated size
// is a memo, so its row stays; a 64-bit number keeps its digits.
TEST_F(AwkwardValuesTest, UploadIntoAccessKeepsTheRowOfATextOfNoSize) {
  const std::vector<fx::Column> columns = {{"CUSTOMERNAM", 'C', 20}, {"NOTE", 'C', 0}, {"BIG", 'Q', 19},
                                           {"AMOUNT", 'F', 20, 2}};
  const std::vector<fx::Record> rows = {
      {fx::Row({fx::Text("Ann"), fx::Text(std::string(300, 'n')), fx::Int64(-1000000000000000000LL),
                fx::Double(12345678901234567.0)})},
      {fx::Row({fx::Text("Bob"), fx::Text("short"), fx::Int64(INT64_MAX), fx::Double(5e-324)})},
  };
  const fs::path pdb = Path("up.pdb");
  WriteFile(pdb, fx::MakeTablePdb(columns, rows));
  const fs::path table = Path("up.mdb");
  Bound plugin(FL_QDDI_PALMDB);
  EXPECT_EQ(plugin->PdbToTable("Up", pdb.c_str(), table.c_str(), FL_TABREL_MDB), 1);
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
  // mdb-export prints a double in 16 significant digits.
  const std::vector<OracleRow> want = {
      {"Ann", std::string(300, 'n'), "-1000000000000000000", "1.234567890123457e+16"},
      {"Bob", "short", "9223372036854775807", "4.940656458412465e-324"},
  };
  converters::testing::ExpectOracleRows(converters::testing::ReadWithOracle(table, "QLTable"),
                                        {"CUSTOMERNAM", "NOTE", "BIG", "AMOUNT"}, want);
}

// A dBase table of 20-digit whole numbers as a table PDB: the column is the
// handheld's 64-bit "Q"; the numbers past its range are left Null there,
// counted and said with the first row and column.
TEST_F(AwkwardValuesTest, WholeNumbersPastSixtyFourBitsAreSaidOnTheWayToTheHandheld) {
  const std::vector<std::string> cells = {"                  42", "99999999999999999999", "18446744073709551615",
                                          "-9223372036854775808"};
  std::vector<uint8_t> dbf(65, 0);
  dbf[0] = 0x03;
  base::le::Put32(&dbf[4], static_cast<uint32_t>(cells.size()));
  base::le::Put16(&dbf[8], 65);
  base::le::Put16(&dbf[10], 21);
  std::memcpy(&dbf[32], "BIG", 3);
  dbf[43] = 'N';
  dbf[48] = 20;
  dbf[64] = 0x0D;
  for (const std::string& c : cells) {
    dbf.push_back(' ');
    dbf.insert(dbf.end(), c.begin(), c.end());
  }
  dbf.push_back(0x1A);
  const fs::path table = Path("BIG.DBF");
  WriteFile(table, dbf);
  const fs::path pdb = Path("big.pdb");
  Bound plugin(FL_QDDI_PALMDB);
  ASSERT_EQ(plugin->TableToPdb("Big", table.c_str(), pdb.c_str(), 0x4C42514C, 0, FL_TABREL_DBF, CaptureLog), 1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Loss(table, "2 values", kWhatLeftEmpty, 2, "BIG")}));
  const auto image = pdb::ReadPdbFile(pdb.string());
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->records.size(), 4u);
  EXPECT_EQ(image->records[0].data, fx::Int64(42));
  EXPECT_EQ(image->records[1].data, fx::Null());
  EXPECT_EQ(image->records[2].data, fx::Null());
  EXPECT_EQ(image->records[3].data, fx::Int64(INT64_MIN));
}

// A text with a character Windows-1252 lacks (as a Jet 4 table gives it)
// goes to the handheld with "?" for it: counted and said with the first row
// and column; the other texts in the code page arrive as they are.
TEST_F(AwkwardValuesTest, CharactersTheCodePageLacksAreSaidOnTheWayToTheHandheld) {
  MemoryTable table;
  table.columns = {FieldInfo("ID", kFieldNumeric, 4, 0, 0), FieldInfo("NAME", kFieldText, 20, 0, 0)};
  int32_t id = 0;
  for (const char* text : {"plain", "\xce\xa9 plain", "\xe2\x82\xac and \xe2\x84\xa2", "\xe2\x88\x9e"}) {
    table.rows.push_back(Row({FieldValue::Int32(++id), FieldValue::String(text)}));
  }
  TablePdbRequest request;
  request.handheldName = "Plain";
  request.tableFile = Path("plain.mdb").string();
  request.pdbPath = Path("plain.pdb").string();
  request.creator = 0x4C42514C;
  ASSERT_EQ(WriteTablePdb(table, request, {}), 1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{Loss(request.tableFile, "2 values", kWhatReplaced, 2, "NAME")}));
  const auto image = pdb::ReadPdbFile(request.pdbPath);
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->records.size(), 4u);
  std::vector<uint8_t> want = fx::Long(3);
  const std::vector<uint8_t> text = fx::Text("\x80 and \x99");
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(image->records[2].data, want);
}

}  // namespace
}  // namespace fl::plugins::palmdb
