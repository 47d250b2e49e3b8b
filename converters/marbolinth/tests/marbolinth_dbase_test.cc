// dBase tables on the Marbolinth road: the dBase type choice (a Text of 9
// characters is a time, of 25 a date and time), a Marbolinth file into a
// DBF target (read by python3-dbf) and back to the same field types.
#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "converters/marbolinth/marbolinth_file.h"
#include "converters/marbolinth/tests/marbolinth_test_support.h"

namespace fl::converters::marbolinth {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

class MarbolinthDbase : public Marbolinth {
 protected:
  std::vector<MbRecord> Records(const std::string& file) {
    std::string why;
    auto r = ReadMarbolinthFile(Bytes(file), why);
    EXPECT_TRUE(r) << why;
    return r ? *r : std::vector<MbRecord>{};
  }
};

TEST_F(MarbolinthDbase, DbaseColumnsChooseTheirTypesAndComeBackAsTheyWent) {
  std::filesystem::create_directory(dir() / "src");
  const TableRows t = testing::Table(
      "visits",
      {Column("NAME", FieldType::kText, 10), Column("OK", FieldType::kBoolean), Column("DAY", FieldType::kDate),
       Column("TIME", FieldType::kText, 9), Column("WHEN", FieldType::kText, 25), Column("QTY", FieldType::kLong)},
      {{"Ann", true, CivilTime{2000, 1, 1, 0, 0, 0}, "13:45", "1/5/2004 1:05:09 PM", int32_t{42}},
       {Value::MakeNull(), false, CivilTime{1904, 1, 1, 0, 0, 0}, "00:05", "2040-02-06 06:28:15", int32_t{-7}}});
  testing::MakeDbaseTable(dir() / "src", t);
  ASSERT_EQ(ToPdb(P("src/visits.dbf"), P("visits.pdb"), "visits"), kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(testing::DumpWithPerl(dir() / "visits.pdb").at("count"), "2");
  const auto first = Records("visits.pdb");
  ASSERT_EQ(first.size(), 2u);
  std::vector<uint16_t> types;
  for (const MbField& f : first[0].fields) types.push_back(f.type);
  EXPECT_EQ(types, (std::vector<uint16_t>{kMbText, kMbBoolean, kMbDate, kMbTime, kMbDateTime, kMbText}));
  EXPECT_EQ(std::get<int32_t>(first[0].values[2]), 35064);
  EXPECT_EQ(std::get<int32_t>(first[0].values[3]), 825);
  EXPECT_EQ(std::get<CivilTime>(first[0].values[4]), (CivilTime{2004, 1, 5, 13, 5, 9}));
  EXPECT_EQ(std::get<std::string>(first[0].values[5]), "42");

  // Into a DBF, the columns sorted by id: times and dates with times
  // become the texts they came as.
  ASSERT_EQ(MarbolinthPdbToTable(ctx(), P("visits.pdb"), P("back.dbf"), 0), kToTableOk) << ctx().report.cause;
  EXPECT_EQ(testing::ReadWithPythonDbf(dir() / "back.dbf"),
            "2000-01-01|Ann|True|42|13:45|1/5/2004 1:05:09 PM\n"
            "1904-01-01||False|-7|00:05|2/6/2040 6:28:15 AM\n");
  // And from there to the handheld again with the same types.
  ASSERT_EQ(ToPdb(P("back.dbf"), P("again.pdb"), "back"), kToPdbOk) << ctx().report.cause;
  const auto again = Records("again.pdb");
  ASSERT_EQ(again.size(), 2u);
  for (size_t i = 0; i < first[0].fields.size(); ++i) {
    bool found = false;
    for (size_t k = 0; k < again[0].fields.size(); ++k) {
      if (again[0].fields[k].id != first[0].fields[i].id) continue;
      found = true;
      EXPECT_EQ(again[0].fields[k].type, first[0].fields[i].type) << first[0].fields[i].id;
      EXPECT_EQ(again[0].values[k], first[0].values[i]) << first[0].fields[i].id;
    }
    EXPECT_TRUE(found) << first[0].fields[i].id;
  }
}

TEST_F(MarbolinthDbase, AFailedConversionKeepsTheOldDbfAndMemo) {
  const std::vector<uint8_t> oldDbf = {'o', 'l', 'd', 'f'};
  const std::vector<uint8_t> oldDbt = {'o', 'l', 'd', 't'};
  PutBytes("x.dbf", oldDbf);
  PutBytes("x.DbT", oldDbt);
  EXPECT_EQ(MarbolinthPdbToTable(ctx(), P("missing.pdb"), P("x.dbf"), 0), kToTableBadInput);
  EXPECT_EQ(Bytes("x.dbf"), oldDbf);
  EXPECT_EQ(Bytes("x.DbT"), oldDbt);
}

}  // namespace
}  // namespace fl::converters::marbolinth
