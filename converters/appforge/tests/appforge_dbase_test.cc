// dBase tables on the AppForge road: a DBF file to an AppForge file and
// back into a new DBF file (read by python3-dbf), and a DBF target that is
// replaced, with its memo file, only when the new table is whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/appforge/appforge_convert.h"
#include "converters/appforge/appforge_file.h"
#include "converters/appforge/tests/appforge_test_support.h"
#include "converters/common/testing/table_fixture.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::appforge {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

class AppForgeDbase : public AppForge {
 protected:
  void SetUp() override {
    AppForge::SetUp();
    std::filesystem::create_directory(dir() / "src");
  }
  size_t FilesIn(const std::filesystem::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  }
};

TEST_F(AppForgeDbase, ADbfTableToAnAppForgeFileAndBackIntoANewDbf) {
  TableRows t = testing::Table("stock", {Column("NAME", FieldType::kText, 20), Column("QTY", FieldType::kLong),
                                         Column("PRICE", FieldType::kDouble), Column("OK", FieldType::kBoolean),
                                         Column("SINCE", FieldType::kDate)});
  const Value null = Value::MakeNull();
  t.rows = {{"Caf\xC3\xA9", int32_t{2147483647}, 12.5, true, CivilTime{1904, 1, 1, 0, 0, 0}},
            {"", int32_t{-2147483647 - 1}, -0.25, false, CivilTime{2040, 2, 6, 0, 0, 0}},
            {null, null, null, null, null}};
  testing::MakeDbaseTable(dir() / "src", t);
  ASSERT_EQ(ToPdb(P("src/stock.dbf"), P("stock.pdb"), "stock"), kToPdbOk) << ctx().report.cause;
  const testing::PalmDump d = testing::DumpWithPerl(dir() / "stock.pdb");
  EXPECT_EQ(d.at("count"), "3");
  // The driver gives numbers as Double: type 8 in the app-info block.
  std::string why;
  const auto file = ReadAppForgeFile(Bytes("stock.pdb"), why);
  ASSERT_TRUE(file) << why;
  std::vector<int32_t> types;
  for (const auto& f : file->info.fields) types.push_back(f.type);
  EXPECT_EQ(types, (std::vector<int32_t>{kAfString, kAfDouble, kAfDouble, kAfBoolean, kAfDate}));

  ASSERT_EQ(AppForgePdbToTable(ctx(), P("stock.pdb"), P("back.dbf"), 0), kToTableOk) << ctx().report.cause;
  EXPECT_EQ(testing::ReadWithPythonDbf(dir() / "back.dbf"),
            "Caf\xC3\xA9|2147483647.0|12.5|True|1904-01-01\n"
            "|-2147483648.0|-0.25|False|2040-02-06\n"
            "|0.0|0.0|False|1904-01-01\n");
  EXPECT_EQ(FilesIn(dir()), 4u);  // root, src, stock.pdb, back.dbf: no temporary left
}

TEST_F(AppForgeDbase, ADbfTargetAndItsMemoAreReplacedOnlyWhenTheNewTableIsWhole) {
  const std::vector<uint8_t> oldDbf = {'o', 'l', 'd', 'f'};
  const std::vector<uint8_t> oldDbt = {'o', 'l', 'd', 't'};
  PutBytes("x.dbf", oldDbf);
  PutBytes("X.DBT", oldDbt);
  // A bad input, and a table the driver refuses (more columns than a dBase
  // table holds): both old files stay, nothing else is left.
  PutBytes("bad.pdb", std::vector<uint8_t>(79, 0));
  EXPECT_EQ(AppForgePdbToTable(ctx(), P("bad.pdb"), P("x.dbf"), 0), kToTableBadInput);
  pdb::PdbImage img;
  img.header.name = "t";
  AppForgeDbInfo wide{.tableName = "t", .fields = {}};
  for (int i = 0; i < 256; ++i) wide.fields.push_back({"C" + std::to_string(i), kAfLong, 0});
  img.appInfo = *BuildAppForgeAppInfo(wide);
  img.records = {{0, 1, std::vector<uint8_t>(4 * 256, 0)}};
  PutBytes("wide.pdb", *pdb::SerializePdbImage(img, {0x20, pdb::FillerPlacement::kBeforeData}));
  EXPECT_EQ(AppForgePdbToTable(ctx(), P("wide.pdb"), P("x.dbf"), 0), kToTableBadTarget);
  EXPECT_THAT(ctx().report.cause, ::testing::HasSubstr("x.dbf: 256 columns; a dBase IV table holds at most 255"));
  EXPECT_EQ(Bytes("x.dbf"), oldDbf);
  EXPECT_EQ(Bytes("X.DBT"), oldDbt);
  EXPECT_EQ(FilesIn(dir()), 6u);  // root, src, x.dbf, X.DBT, bad.pdb, wide.pdb: no temporary left
  // A good input replaces the table; the new table has no memo, so the old
  // memo file goes. Two names alike in their first ten characters are made
  // unique as every dBase writer makes them.
  img.appInfo = *BuildAppForgeAppInfo(
      AppForgeDbInfo{.tableName = "t", .fields = {{"CUSTOMERNAME1", kAfLong, 0}, {"CUSTOMERNAME2", kAfLong, 0}}});
  img.records = {{0, 1, {0, 0, 0, 1, 0, 0, 0, 2}}};
  PutBytes("good.pdb", *pdb::SerializePdbImage(img, {0x20, pdb::FillerPlacement::kBeforeData}));
  ASSERT_EQ(AppForgePdbToTable(ctx(), P("good.pdb"), P("x.dbf"), 0), kToTableOk) << ctx().report.cause;
  EXPECT_FALSE(std::filesystem::exists(dir() / "X.DBT"));
  EXPECT_EQ(testing::ReadWithPythonDbf(dir() / "x.dbf"), "1|2\n");
  const auto names = testing::RunProgram(
      {"/usr/bin/python3", "-c", "import sys, dbf\nt = dbf.Table(sys.argv[1]); t.open()\nprint(t.field_names)",
       (dir() / "x.dbf").string()});
  EXPECT_EQ(names.out, "['customerna', 'customer_1']\n");
}

// A DBF table whose header counts more records than the file holds: the
// records present are converted and the report keeps what the engine said
// about the file; the context's next conversion starts with none.
TEST_F(AppForgeDbase, ADbfTableCutShortIsConvertedAsFarAsItGoesAndReported) {
  TableRows t;
  t.def.name = "cut";
  t.def.fields = {Column("QTY", FieldType::kLong)};
  t.rows = {{int32_t{1}}, {int32_t{2}}, {int32_t{3}}};
  testing::MakeDbaseTable(dir() / "src", t);
  t.def.name = "whole";
  testing::MakeDbaseTable(dir() / "src", t);
  std::filesystem::resize_file(P("src/cut.dbf"), std::filesystem::file_size(P("src/cut.dbf")) - 5);
  ASSERT_EQ(ToPdb(P("src/cut.dbf"), P("cut.pdb"), "cut"), kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(testing::DumpWithPerl(dir() / "cut.pdb").at("count"), "2");
  EXPECT_EQ(ctx().report.rows, 2u);
  EXPECT_EQ(ctx().report.readWarnings,
            (std::vector<jet::ReadWarning>{
                {P("src/cut.dbf"), "cut short: its header counts 3 records, the file holds 2; those are read"}}));
  EXPECT_FALSE(ctx().report.LostAny());
  ASSERT_EQ(ToPdb(P("src/whole.dbf"), P("whole.pdb"), "whole"), kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(ctx().report.rows, 3u);
  EXPECT_EQ(ctx().report.readWarnings, std::vector<jet::ReadWarning>{});
}

}  // namespace
}  // namespace fl::converters::appforge
