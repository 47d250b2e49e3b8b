// Real Access files (written by Access, Jet 3 and Jet 4) through Marbolinth
// files and back into new Access files, checked against what mdb-export
// prints. The format keeps Booleans, dates and binary data by type and every
// other value as its text (numbers as the desktop writes them); a column
// comes back under its 4-character id, and columns that share an id share
// one column, where the later one's value stays. Nulls come back empty
// (Booleans false, dates the time of the conversion), and dates outside
// the Palm range as 1904-01-01.
#include <gtest/gtest.h>

#include <map>

#include "converters/common/testing/table_fixture.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "converters/marbolinth/marbolinth_file.h"
#include "converters/marbolinth/tests/marbolinth_test_support.h"
#include "platform/base/ansi.h"
#include "platform/jet/names.h"

namespace fl::converters::marbolinth {
namespace {

using jet::FieldType;

class MarbolinthFixture : public Marbolinth {
 protected:
  // Copies a fixture into the test's folder (the originals are read-only).
  std::string Fixture(const std::string& name) { return CopyIn(std::filesystem::path(FL_JET_FIXTURES) / name); }

  static std::optional<std::string> Expected(const std::optional<std::string>& cell, FieldType type) {
    switch (type) {
      case FieldType::kBoolean: return cell.value_or("0");
      case FieldType::kDate: {
        if (!cell) return std::string("2026-03-04 05:06:07");  // the clock's now
        const auto t = base::ParseIsoText(*cell);
        if (!t || !base::IsValid(*t) || base::ToPalmDate(*t) == 0) return std::string("1904-01-01 00:00:00");
        return cell;
      }
      default: return cell.value_or("");  // a Null text is an empty text, and "" comes back as ""
    }
  }

  void RoundTrip(const std::string& file, const std::string& table) {
    SCOPED_TRACE(file + " " + table);
    const std::optional<Road> road = ThroughPdb(
        file, table,
        [&](const std::string& in, const std::string& pdb, const std::string& t) {
          return ToPdb(in, pdb, t, "MFix") == kToPdbOk;
        },
        [&](const std::string& pdb, const std::string& back) {
          return MarbolinthPdbToTable(ctx(), pdb, back, 0) == kToTableOk;
        });
    if (!road) return;
    const auto& [expected, source, got] = *road;
    // The source column whose value each id's column holds: the last of
    // that id. Where the first field of an id had another kind (a text
    // column holding a date...), the column is of the first field's kind
    // and its values are left out of the check.
    auto kindOf = [&](size_t c) {
      const FieldType t = source.def.fields[c].type;
      return t == FieldType::kBoolean || t == FieldType::kDate || t == FieldType::kLongBinary ? int(t) : 0;
    };
    std::map<std::string, size_t> lastOfId;
    std::map<std::string, int> firstKind;
    for (size_t c = 0; c < expected.names.size(); ++c) {
      const auto id = IdBytes(expected.names[c]);
      const std::string key = jet::NameKey(base::AnsiCodec::ToUtf8(std::span<const uint8_t>(id)));
      lastOfId[key] = c;
      firstKind.emplace(key, kindOf(c));
    }
    ASSERT_EQ(got.def.fields.size(), lastOfId.size());
    for (size_t g = 0; g < got.def.fields.size(); ++g) {
      const size_t c = lastOfId.at(jet::NameKey(got.def.fields[g].name));
      const FieldType type = source.def.fields[c].type;
      if (type == FieldType::kLongBinary || type == FieldType::kBinary) continue;
      if (firstKind.at(jet::NameKey(got.def.fields[g].name)) != kindOf(c)) continue;
      for (size_t r = 0; r < expected.rows.size(); ++r) {
        const auto want = Expected(expected.rows[r][c], type);
        auto have = testing::ExportText(got.rows[r][g]);
        // A date in a column that an earlier text field of its id made a
        // text column reads as the engine writes a date as text.
        if (want && have && *have + " 00:00:00" == *want) have = want;
        EXPECT_TRUE(testing::SameCell(want, have.has_value() ? have : std::optional<std::string>("")))
            << expected.names[c] << " row " << r << ": mdb-export " << want.value_or("<null>") << ", ours "
            << have.value_or("<null>");
      }
    }
  }
};

TEST_F(MarbolinthFixture, Jet3TablesComeBackAsMdbExportPrintsThem) {
  Fixture("nwind.mdb");
  for (const char* table : {"Products", "Orders", "Customers", "Employees", "Shippers", "Umsätze"}) {
    RoundTrip("nwind.mdb", table);
  }
}

TEST_F(MarbolinthFixture, AJet4TableComesBackAsMdbExportPrintsIt) {
  Fixture("DateTestDatabase.mdb");
  RoundTrip("DateTestDatabase.mdb", "DateTest");
}

}  // namespace
}  // namespace fl::converters::marbolinth
