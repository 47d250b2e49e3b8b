// Files written by Access, read through libmdb: every table of the two real
// files (Jet 3 and Jet 4) gives exactly the rows mdb-export prints, and the
// files are never written.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::ErrorOf;
using testing::ExportCells;
using testing::Quote;
using testing::RunProgram;
namespace fs = std::filesystem;

// Folder of the real Access files, taken from the FL_JET_FIXTURES macro.
const fs::path kFixtures = FL_JET_FIXTURES;
using testing::kDao35;
using testing::kDao36;
using testing::kDateFormat;

// A value as mdb-export prints it with the date format above and "-b strip".
std::string AsExported(const Value& v, FieldType type) {
  // Big enough for any of the three number formats below, the longest being %.16g of a double.
  char buf[64];
  // Binary columns are checked before null: with "-b strip", a non-null binary cell is the empty
  // text in quotes, and a null one is an empty cell.
  if (type == FieldType::kBinary || type == FieldType::kLongBinary) return v.IsNull() ? "" : "\"\"";
  if (v.IsNull()) return "";
  switch (v.GetKind()) {
    case Value::Kind::kBool: return v.AsBool() ? "1" : "0";
    case Value::Kind::kCurrency:
      // Currency is held in ten-thousandths, so 123456 prints as 12.3456 and -5 prints as -0.0005.
      std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v.AsCurrency().tenThousandths) / 10000.0);
      return buf;
    case Value::Kind::kSingle:
      // Singles get 8 significant digits and doubles 16, so a float 0.1f prints "0.1" rather than
      // its widened double digits.
      std::snprintf(buf, sizeof buf, "%.8g", static_cast<double>(v.AsSingle()));
      return buf;
    case Value::Kind::kDouble:
      std::snprintf(buf, sizeof buf, "%.16g", v.AsDouble());
      return buf;
    // Dates are quoted, so ToIsoText must give the same text as kDateFormat.
    case Value::Kind::kDate: return Quote(base::ToIsoText(v.AsDate()));
    case Value::Kind::kText: return Quote(v.AsText());
    // Remaining kinds, such as integers, print bare through ToText.
    default: return v.ToText();
  }
}

TEST(RealJetTest, EveryTableReadsAsMdbExportPrintsIt) {
  for (const char* file : {"nwind.mdb", "DateTestDatabase.mdb"}) {
    const fs::path path = kFixtures / file;
    ASSERT_TRUE(fs::exists(path)) << path;
    Database db = kDao36.OpenDatabase(path);
    EXPECT_TRUE(db.ReadOnly());
    // mdb-tables -1 prints one name per line, so the engine's names are joined the same way, each
    // followed by a newline.
    const auto names = RunProgram({"mdb-tables", "-1", path.string()});
    ASSERT_EQ(names.status, 0) << names.err;
    std::string listed;
    for (const std::string& t : db.TableNames()) listed += t + "\n";
    EXPECT_EQ(listed, names.out);
    for (const std::string& table : db.TableNames()) {
      const auto oracle = RunProgram({"mdb-export", "-b", "strip", "-D", kDateFormat, "-T", kDateFormat,
                                      path.string(), table});
      ASSERT_EQ(oracle.status, 0) << oracle.err;
      const auto expected = ExportCells(oracle.out);
      auto rs = db.OpenRecordset(table);
      const TableDef& def = rs->Definition();
      // The first exported row holds the column names, hence one more row than RecordCount.
      ASSERT_EQ(static_cast<size_t>(rs->RecordCount()) + 1, expected.size()) << table;
      for (int i = 0; i < rs->FieldCount(); ++i) EXPECT_EQ(def.fields[i].name, expected[0][i]);
      size_t row = 1;
      int compared = 0;
      for (; !rs->Eof(); rs->MoveNext(), ++row) {
        // ExportCells splits only outside quotes, so a text holding a comma or newline stays one
        // cell and every row must match the field count.
        ASSERT_EQ(expected[row].size(), def.fields.size()) << table << " row " << row;
        for (int i = 0; i < rs->FieldCount(); ++i) {
          const std::string& want = expected[row][i];
          // mdb-export cannot print dates outside 1900..2099 (day "00").
          if (def.fields[i].type == FieldType::kDate && want.find("-00 ") != std::string::npos) continue;
          EXPECT_EQ(AsExported(rs->Get(i), def.fields[i].type), want)
              << file << " " << table << " row " << row << " " << def.fields[i].name;
          ++compared;
        }
      }
      // Fails any table where no cell was compared, whether it has no rows or only skipped dates.
      EXPECT_GT(compared, 0) << table;
    }
  }
}

TEST(RealJetTest, DatesOutsideTheOraclesRangeReadWhole) {
  Database db = kDao36.OpenDatabase(kFixtures / "DateTestDatabase.mdb");
  auto rs = db.OpenRecordset("DateTest");
  std::vector<std::string> seen;
  for (; !rs->Eof(); rs->MoveNext()) {
    // Rows come in recordset order, and dates print through ToText as date only.
    seen.push_back(rs->Get("ShortTextCol").ToText() + ": " + rs->Get("DateCol").ToText());
  }
  // Years outside 1900..2099 read whole, with a four-digit zero-padded year as in 0633.
  const std::vector<std::string> want = {"Hello: 2021-12-02", "Year 1999: 9999-01-01",
                                         "Pre-1900 years: 1899-01-01", "Pre-1000 years: 0633-01-01",
                                         "Escaped new line \\r\\n in field: 2021-12-02",
                                         "No new line: 2021-12-02"};
  EXPECT_EQ(seen, want);
}

TEST(RealJetTest, ReachAndRefusedWrites) {
  // The 3.5 engine reads the Jet 3 file and refuses the Jet 4 one.
  EXPECT_EQ(ErrorOf([] { kDao35.OpenDatabase(kFixtures / "nwind.mdb").Close(); }), 0);
  EXPECT_EQ(ErrorOf([] { kDao35.OpenDatabase(kFixtures / "DateTestDatabase.mdb"); }), kErrUnrecognizedFormat);
  Database db = kDao36.OpenDatabase(kFixtures / "DateTestDatabase.mdb");
  // Jet 4 files report generation 4.
  EXPECT_EQ(db.Generation(), 4);
  TableDef t;
  t.name = "New";
  t.fields.push_back(Field{"a", FieldType::kLong, 4, false, false, {}});
  // The write must throw kErrReadOnly, naming the file in its description; if it returns, the test
  // records a failure.
  try {
    db.AppendTableDef(t);
    ADD_FAILURE() << "a write into a file made by Access was accepted";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), kErrReadOnly);
    EXPECT_NE(e.Description().find("DateTestDatabase.mdb"), std::string::npos) << e.Description();
  }
  auto rs = db.OpenRecordset("DateTest");
  // A recordset still opens for reading, but AddNew on it is refused.
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { db.DeleteTableDef("DateTest"); }), kErrReadOnly);
  // Creating a database over an existing fixture must fail with kErrDatabaseExists.
  EXPECT_EQ(ErrorOf([&] { kDao36.CreateDatabase(kFixtures / "nwind.mdb", kLangGeneral); }), kErrDatabaseExists);
}

}  // namespace
}  // namespace fl::jet
