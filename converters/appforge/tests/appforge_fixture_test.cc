// Real Access files (written by Access, Jet 3 and Jet 4) through AppForge
// files and back into new Access files: every row mdb-export prints comes
// back for the types the format holds (binary columns travel as text and
// are left out). Nulls come back as the format's zeros, and dates outside
// the Palm range (1904-01-01 to 2040-02-06) as 1904-01-01.
#include <gtest/gtest.h>

#include "converters/appforge/appforge_convert.h"
#include "converters/appforge/tests/appforge_test_support.h"
#include "converters/common/testing/table_fixture.h"
#include "platform/jet/dao.h"

namespace fl::converters::appforge {
namespace {

using jet::FieldType;

class AppForgeFixture : public AppForge {
 protected:
  // Copies a fixture into the test's folder (the originals are read-only).
  std::string Fixture(const std::string& name) { return CopyIn(std::filesystem::path(FL_JET_FIXTURES) / name); }

  // What the AppForge road gives for a cell mdb-export printed.
  static std::optional<std::string> Expected(const std::optional<std::string>& cell, FieldType type) {
    switch (type) {
      case FieldType::kBoolean: return cell.value_or("0");
      case FieldType::kByte:
      case FieldType::kInteger:
      case FieldType::kLong:
      case FieldType::kSingle:
      case FieldType::kDouble: return cell.value_or("0");
      case FieldType::kCurrency: return cell.value_or("0.0000");
      case FieldType::kDate: {
        const auto t = cell ? base::ParseIsoText(*cell) : std::nullopt;
        if (!t || !base::IsValid(*t) || base::ToPalmDate(*t) == 0) return std::string("1904-01-01 00:00:00");
        return cell;
      }
      default: return cell.value_or("");
    }
  }

  void RoundTrip(const std::string& file, const std::string& table) {
    SCOPED_TRACE(file + " " + table);
    const std::optional<Road> road = ThroughPdb(
        file, table,
        [&](const std::string& in, const std::string& pdb, const std::string& t) {
          return ToPdb(in, pdb, t, "AFix") == kToPdbOk;
        },
        [&](const std::string& pdb, const std::string& back) {
          return AppForgePdbToTable(ctx(), pdb, back, 0) == kToTableOk;
        });
    if (!road) return;
    const auto& [expected, source, got] = *road;
    ASSERT_EQ(got.def.fields.size(), expected.names.size());
    for (size_t c = 0; c < expected.names.size(); ++c) {
      EXPECT_EQ(got.def.fields[c].name, expected.names[c]);
      const FieldType type = source.def.fields[c].type;
      if (type == FieldType::kLongBinary || type == FieldType::kBinary) continue;
      for (size_t r = 0; r < expected.rows.size(); ++r) {
        const auto want = Expected(expected.rows[r][c], type);
        const auto have = testing::ExportText(got.rows[r][c]);
        EXPECT_TRUE(testing::SameCell(want, have))
            << expected.names[c] << " row " << r << ": mdb-export " << want.value_or("<null>") << ", ours "
            << have.value_or("<null>");
      }
    }
  }
};

TEST_F(AppForgeFixture, Jet3TablesComeBackAsMdbExportPrintsThem) {
  Fixture("nwind.mdb");
  for (const char* table : {"Products", "Orders", "Customers", "Employees", "Categories", "Order Details"}) {
    RoundTrip("nwind.mdb", table);
  }
}

// A file written by Access is read, never written: a table cannot be put
// into it, and the file stays as it was.
TEST_F(AppForgeFixture, AFileWrittenByAccessIsNoTarget) {
  Fixture("nwind.mdb");
  ASSERT_EQ(ToPdb(P("nwind.mdb"), P("Shippers.pdb"), "Shippers", "AFix"), kToPdbOk);
  const auto before = Bytes("nwind.mdb");
  EXPECT_EQ(AppForgePdbToTable(ctx(), P("Shippers.pdb"), P("nwind.mdb"), 0), kToTableBadTarget);
  EXPECT_FALSE(ctx().report.cause.empty());
  EXPECT_EQ(Bytes("nwind.mdb"), before);
}

TEST_F(AppForgeFixture, AJet4TableComesBackAsMdbExportPrintsIt) {
  Fixture("DateTestDatabase.mdb");
  RoundTrip("DateTestDatabase.mdb", "DateTest");
}

}  // namespace
}  // namespace fl::converters::appforge
