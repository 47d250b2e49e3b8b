// The AppForge conversion of tables into files, end to end: Access tables
// written as AppForge files (read back by Perl's Palm::PDB and by our
// reader), each type with its edge values, what each status means, and the
// old output surviving every failure.
#include "converters/appforge/appforge_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/appforge/tests/appforge_test_support.h"
#include "converters/common/testing/table_fixture.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::appforge {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

TEST_F(AppForge, ABooleanAndATextGiveTheWorkedFile) {
  const TableRows t = testing::Table("Flags", {Column("On", FieldType::kBoolean), Column("Word", FieldType::kText, 10)},
                                     {{true, "abc"}, {false, Value::MakeNull()}, {true, ""}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("Flags.pdb"), "Flags"), kToPdbOk) << ctx().report.cause;

  const auto bytes = Bytes("Flags.pdb");
  const auto header = *pdb::DecodePdbHeader(bytes);
  const size_t n = 3;
  const auto appInfo = *BuildAppForgeAppInfo(AppForgeDbInfo{.tableName = "Flags",
                                                            .fields = {{"On", kAfBoolean, 0}, {"Word", kAfString, 0}}});
  const size_t a = appInfo.size();
  EXPECT_EQ(header.appInfoOffset, 78 + 8 * n);
  EXPECT_EQ(header.sortInfoOffset, 0u);
  EXPECT_EQ(header.version, 0x0100);
  EXPECT_EQ(header.recordCount, n);
  EXPECT_EQ(header.type.Text(), "DATA");
  EXPECT_EQ(header.creator.Text(), "AFcr");
  EXPECT_EQ(header.creationDate, pdb::ToPalm(CivilTime{2026, 3, 4, 5, 6, 7}));
  // The name, one zero byte and blanks.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 32), std::string("Flags") + '\0' + std::string(26, ' '));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 78 + 8 * n, bytes.begin() + 78 + 8 * n + a), appInfo);
  EXPECT_EQ(bytes[78 + 8 * n + a], 0);
  EXPECT_EQ(bytes[78 + 8 * n + a + 1], 0);
  const std::vector<uint8_t> records = {0xFF, 'a', 'b', 'c', 0, 0x00, 0, 0xFF, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 80 + 8 * n + a, bytes.end()), records);
  uint32_t expectOffset = static_cast<uint32_t>(80 + 8 * n + a);
  const uint32_t sizes[] = {5, 2, 2};
  for (size_t i = 0; i < n; ++i) {
    const auto e = *pdb::DecodePdbRecordEntry(std::span<const uint8_t>(bytes).subspan(78 + 8 * i));
    EXPECT_EQ(e.offset, expectOffset);
    EXPECT_EQ(e.attributes, 0);
    EXPECT_EQ(e.uniqueId, i + 1);
    expectOffset += sizes[i];
  }

  const testing::PalmDump d = testing::DumpWithPerl(dir() / "Flags.pdb");
  EXPECT_EQ(d.at("name"), "Flags");
  EXPECT_EQ(d.at("type"), "DATA");
  EXPECT_EQ(d.at("creator"), "AFcr");
  EXPECT_EQ(d.at("version"), "256");
  EXPECT_EQ(d.at("count"), "3");
  EXPECT_EQ(d.recordHex, (std::vector<std::string>{"ff61626300", "0000", "ff00"}));
  EXPECT_EQ(d.recordMeta[2], "attr=0x00 id=3");
  // Palm::PDB counts the filler bytes to the app-info block.
  EXPECT_EQ(d.at("appinfo"), testing::Hex(appInfo) + "0000");
}

TEST_F(AppForge, AnEmptyTableGivesHeaderBlockAndFiller) {
  const TableRows t = testing::Table("Empty", {Column("ID", FieldType::kLong)});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("T.pdb"), "Empty"), kToPdbOk);
  const auto bytes = Bytes("T.pdb");
  EXPECT_EQ(bytes.size(), 78u + 311u + 2u);
  EXPECT_EQ(pdb::DecodePdbHeader(bytes)->appInfoOffset, 78u);
  EXPECT_EQ(testing::DumpWithPerl(dir() / "T.pdb").at("count"), "0");
}

// Every type, with the edge values each holds, to an AppForge file and back
// into a new Access table: values come back as they were; Nulls as 0,
// false, "" and 1904-01-01; dates outside the Palm range refused (written
// as 1904-01-01) and a character outside the code page as "?", both
// reported.
TEST_F(AppForge, EachTypeRoundTripsWithItsEdgeValues) {
  const CivilTime palmFirst{1904, 1, 1, 0, 0, 0};
  const CivilTime palmLast{2040, 2, 6, 6, 28, 15};
  TableRows t = testing::Table(
      "Types", {Column("B", FieldType::kByte), Column("I", FieldType::kInteger), Column("L", FieldType::kLong),
                Column("S", FieldType::kSingle), Column("Txt", FieldType::kText, 40), Column("Ok", FieldType::kBoolean),
                Column("D", FieldType::kDate), Column("Dbl", FieldType::kDouble), Column("C", FieldType::kCurrency),
                Column("M", FieldType::kMemo)});
  const Value null = Value::MakeNull();
  const int64_t maxCurrency = std::numeric_limits<int64_t>::max();
  t.rows = {
      {uint8_t{255}, int16_t{32767}, int32_t{2147483647}, 3.4028235e38f, "caf\xC3\xA9 \xE2\x82\xAC", true, palmLast,
       1.7976931348623157e308, jet::Currency{maxCurrency}, std::string(300, 'm')},
      {uint8_t{0}, int16_t{-32768}, int32_t{-2147483647 - 1}, -1.5f, "", false, palmFirst, -0.0,
       jet::Currency{std::numeric_limits<int64_t>::min()}, ""},
      {null, null, null, null, null, null, null, null, null, null},
      {uint8_t{7}, int16_t{1}, int32_t{1}, 0.1f, "\xC4\x81 not in the code page", true, CivilTime{1903, 12, 31, 23, 59, 59},
       0.1, jet::Currency{15000}, "x"},
      {uint8_t{7}, int16_t{1}, int32_t{1}, 0.1f, "x", true, CivilTime{2040, 2, 6, 6, 28, 16}, 0.1, jet::Currency{-1},
       "x"},
  };
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("Types.pdb"), "Types"), kToPdbOk) << ctx().report.cause;
  // The character the code page lacks and the two dates outside the Palm
  // range are reported with their first row and column.
  EXPECT_EQ(ctx().report.valuesChanged, 1u);
  EXPECT_EQ(ctx().report.firstChanged, (ValuePlace{4, "Txt"}));
  EXPECT_EQ(ctx().report.valuesRefused, 2u);
  EXPECT_EQ(ctx().report.firstRefused, (ValuePlace{4, "D"}));
  EXPECT_EQ(testing::DumpWithPerl(dir() / "Types.pdb").at("count"), "5");
  ASSERT_EQ(ToTable(P("Types.pdb"), P("out.mdb")), kToTableOk) << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());

  const TableRows back = testing::ReadTable(P("out.mdb"), "Types");
  ASSERT_EQ(back.def.fields.size(), 10u);
  const FieldType types[] = {FieldType::kByte, FieldType::kInteger, FieldType::kLong,   FieldType::kSingle,
                             FieldType::kText, FieldType::kBoolean, FieldType::kDate,   FieldType::kDouble,
                             FieldType::kCurrency, FieldType::kMemo};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(back.def.fields[i].name, t.def.fields[i].name);
    EXPECT_EQ(back.def.fields[i].type, types[i]) << i;
  }
  EXPECT_EQ(back.def.fields[4].size, 23);  // the widest text, 22 characters, + 1
  ASSERT_EQ(back.rows.size(), 5u);
  for (size_t r = 0; r < 2; ++r) {
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(back.rows[r][i], t.rows[r][i]) << "row " << r << " column " << i;
  }
  const std::vector<Value> nulls = {uint8_t{0}, int16_t{0}, int32_t{0}, 0.0f, "", false, palmFirst, 0.0,
                                    jet::Currency{0}, ""};
  EXPECT_EQ(back.rows[2], nulls);
  EXPECT_EQ(back.rows[3][4], Value("? not in the code page"));  // outside the code page: "?"
  EXPECT_EQ(back.rows[3][6], Value(palmFirst));  // before 1904: refused, written as 0
  EXPECT_EQ(back.rows[4][6], Value(palmFirst));  // after 2040-02-06 06:28:15: refused, written as 0
  EXPECT_EQ(back.rows[3][8], Value(jet::Currency{15000}));
}

TEST_F(AppForge, TheOutputFileNamesDatabaseAndTable) {
  const TableRows t = testing::Table("Customers", {Column("ID", FieldType::kLong)}, {{int32_t{1}}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("Orders.pdb"), "Customers"), kToPdbOk);
  EXPECT_EQ(testing::DumpWithPerl(dir() / "Orders.pdb").at("name"), "Orders");
  ASSERT_EQ(ToTable(P("Orders.pdb"), P("out.mdb")), kToTableOk);
  EXPECT_EQ(testing::ReadTable(P("out.mdb"), "Orders").rows.size(), 1u);
  // A name of 40 characters: its first 31 and a zero byte.
  const std::string longName(40, 'N');
  ASSERT_EQ(ToPdb(P("in.mdb"), P(longName + ".pdb"), "Customers"), kToPdbOk);
  EXPECT_EQ(testing::DumpWithPerl(dir() / (longName + ".pdb")).at("name"), std::string(31, 'N'));
}

TEST_F(AppForge, TableToPdbStatusesLeaveTheOldOutput) {
  const TableRows t = testing::Table("T", {Column("ID", FieldType::kLong)});
  testing::MakeAccessTable(P("in.mdb"), t);
  // A column the code page cannot hold: the handheld finds columns by name.
  const TableRows omega = testing::Table("W", {Column("\xCE\xA9mega", FieldType::kLong)});
  testing::MakeAccessTable(P("w.mdb"), omega);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  PutBytes("old.pdb", old);
  PutBytes("plain", old);
  struct Case {
    std::string in, out, table;
    int16_t status;
    std::string creator = "AFcr", type = "DATA";
  } cases[] = {
      {P("w.mdb"), P("old.pdb"), "W", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "T", kToPdbBadPath, "\xCE\xA9pdb"},  // the handheld finds it by creator
      {P("in.mdb"), P("old.pdb"), "T", kToPdbBadPath, "AFcr", "D\xE2\x82\xACT\xCE\xA9"},
      {P("in.mdb"), P("\xCE\xA9mega.pdb"), "T", kToPdbBadPath},  // names the database
      {P("in.mdb"), "/T.pdb", "T", kToPdbBadPath},
      {P("in.mdb"), "T.pdb", "T", kToPdbBadPath},
      {P("in.mdb"), P("plain") + "/T.pdb", "T", kToPdbBadPath},  // a folder that is a file
      {"in.mdb", P("old.pdb"), "T", kToPdbBadPath},
      {P("in.xls"), P("old.pdb"), "T", kToPdbBadSource},
      {P("missing.mdb"), P("old.pdb"), "T", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "NoSuchTable", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "T; DROP TABLE T", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "[T]", kToPdbBadSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out + " table " + c.table);
    EXPECT_EQ(ToPdb(c.in, c.out, c.table, c.creator, c.type), c.status);
    EXPECT_FALSE(ctx().report.cause.empty());
    EXPECT_EQ(Bytes("old.pdb"), old);
  }
  EXPECT_FALSE(std::filesystem::exists(P("missing.mdb")));  // never created
  EXPECT_EQ(testing::ReadTable(P("in.mdb"), "T").def.name, "T");
  // Nothing but the inputs and the old output in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir())) ++files;
  EXPECT_EQ(files, 5u);  // root, in.mdb, w.mdb, old.pdb, plain
}

TEST_F(AppForge, AJet4FileIsReadThroughTheBridge) {
  const TableRows t = testing::Table("T", {Column("ID", FieldType::kLong)}, {{int32_t{5}}});
  testing::MakeAccessTable(P("jet4.mdb"), t, 4);
  ASSERT_EQ(ToPdb(P("jet4.mdb"), P("T.pdb"), "T"), kToPdbOk) << ctx().report.cause;
  EXPECT_TRUE(ctx().BridgeLoaded());
  EXPECT_EQ(testing::DumpWithPerl(dir() / "T.pdb").recordHex, std::vector<std::string>{"00000005"});
}

TEST_F(AppForge, AtMost65535RowsAreWritten) {
  TableRows t = testing::Table("Big", {Column("B", FieldType::kByte)});
  t.rows.assign(70000, {uint8_t{1}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("Big.pdb"), "Big"), kToPdbOk);
  EXPECT_EQ(pdb::DecodePdbHeader(Bytes("Big.pdb"))->recordCount, 65535);
  EXPECT_EQ(ctx().report.rows, 65535u);
  EXPECT_EQ(ctx().report.rowsLeftOut, 70000u - 65535u);
}

}  // namespace
}  // namespace fl::converters::appforge
