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
#include "platform/base/testing/temp.h"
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

// Into Access the upload keeps what every route into Access keeps: a date
// or timestamp of the years 1 to 99 is refused (Access holds the years 100
// to 9999), never stored as another day; a row larger than a page keeps
// its place and its other values, its longest texts refused one at a time
// until it fits. Each upload counts its refusals and names the first row
// and column, and does not say the table arrived whole.
TEST_F(AwkwardValuesTest, UploadIntoAccessRefusesEarlyYearsAndKeepsARowOverAPage) {
  std::vector<fx::Column> wideColumns = {{"ID", 'N', 9}};
  for (int i = 1; i <= 40; ++i) wideColumns.push_back({"T" + std::to_string(i), 'C', 250});
  auto wideRow = [](int id, const std::string& text) {
    fx::Bytes row = fx::Long(id);
    for (int i = 0; i < 40; ++i) {
      const fx::Bytes t = fx::Text(text);
      row.insert(row.end(), t.begin(), t.end());
    }
    return fx::Record{row};
  };
  const std::string wide(250, 'w');
  OracleRow keptOfWide = {"2"};
  // The plug-in's new file is a Jet 3 one: 7 of the 40 texts fit its page
  // of 2,048 bytes.
  for (int i = 0; i < 40; ++i) keptOfWide.push_back(i < 7 ? Cell(wide) : Cell());
  OracleRow wideHeader = {"ID"};
  for (int i = 1; i <= 40; ++i) wideHeader.push_back("T" + std::to_string(i));
  const struct {
    const char* name;
    std::vector<fx::Column> columns;
    std::vector<fx::Record> rows;
    OracleRow header;
    std::vector<OracleRow> want;
    std::string box;
  } cases[] = {
      {"early",
       {{"TAG", 'C', 4}, {"DAY", 'D', 8}, {"AT", 'S', 8}},
       {{fx::Row({fx::Text("a"), fx::Raw("00010101"), fx::Packed(99, 12, 31, 23, 59, 59)})},
        {fx::Row({fx::Text("b"), fx::Raw("00991231"), fx::Packed(100, 1, 1, 0, 0, 0)})},
        {fx::Row({fx::Text("c"), fx::Raw("20260517"), fx::Packed(2026, 5, 17, 10, 0, 0)})}},
       {"TAG", "DAY", "AT"},
       // mdb-export prints no date before 1753 as it is (the second row).
       {{"a", Cell(), Cell()}, {"c", "2026-05-17 00:00:00", "2026-05-17 10:00:00"}},
       "3 values"},
      {"wide",
       wideColumns,
       {wideRow(1, "a"), wideRow(2, wide), wideRow(3, "c")},
       wideHeader,
       {},
       "33 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t shownBefore = Boxes().size();
    const fs::path pdb = Path(std::string(c.name) + ".pdb");
    WriteFile(pdb, fx::MakeTablePdb(c.columns, c.rows));
    const fs::path table = Path(std::string(c.name) + ".mdb");
    Bound plugin(FL_QDDI_PALMDB);
    EXPECT_EQ(plugin->PdbToTable("Up", pdb.c_str(), table.c_str(), FL_TABREL_MDB), 0);
    const bool early = std::string_view(c.name) == "early";
    const std::vector<std::string> shown = Boxes();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(shownBefore), shown.end()),
              (std::vector<std::string>{Loss(table, c.box, kWhatLeftEmpty, early ? 1 : 2, early ? "DAY" : "T40")}));
    const std::vector<std::string> got = converters::testing::ReadWithOracle(table, "QLTable");
    ASSERT_EQ(got.size(), 4u);
    if (early) {
      EXPECT_EQ(got[1], converters::testing::OracleJson(c.want[0]));
      EXPECT_EQ(got[3], converters::testing::OracleJson(c.want[1]));
      // The year 100 is kept: mdb-export prints it in a form of its own,
      // never as the Null of a refused value.
      EXPECT_EQ(got[2].rfind("[\"b\", null, \"", 0), 0u) << got[2];
    } else {
      OracleRow first = {"1"}, third = {"3"};
      for (int i = 0; i < 40; ++i) {
        first.push_back("a");
        third.push_back("c");
      }
      converters::testing::ExpectOracleRows(got, c.header, {first, keptOfWide, third});
    }
  }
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
