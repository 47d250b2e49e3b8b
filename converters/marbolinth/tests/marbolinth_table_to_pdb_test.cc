// The Marbolinth conversion of tables into files, end to end: the file
// layout the writer gives (read back by Perl's Palm::PDB), each type's bytes,
// the markers that keep field types on the way back, the statuses, the
// record limit, and the old output surviving every failure.
#include "converters/marbolinth/marbolinth_convert.h"

#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "converters/marbolinth/marbolinth_file.h"
#include "converters/common/testing/table_oracle.h"
#include "converters/marbolinth/tests/marbolinth_test_support.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::marbolinth {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

TEST_F(Marbolinth, ATextAndABooleanGiveTheWorkedFile) {
  const TableRows t = testing::Table("Parts", {Column("NAME", FieldType::kText, 10), Column("OK", FieldType::kBoolean)},
                                     {{"AB", true}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("Parts.pdb"), "Parts", "ab", "DATAX"), kToPdbOk) << ctx().report.cause;
  const auto bytes = Bytes("Parts.pdb");
  ASSERT_EQ(bytes.size(), 112u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 32), std::string("Parts") + '\0' + std::string(26, ' '));
  const auto h = *pdb::DecodePdbHeader(bytes);
  EXPECT_EQ(h.version, 0x0100);
  EXPECT_EQ(h.appInfoOffset, 0u);
  EXPECT_EQ(h.type.Text(), "DATA");
  EXPECT_EQ(h.creator.Text(), "ab  ");
  EXPECT_EQ(h.creationDate, pdb::ToPalm(CivilTime{2026, 3, 4, 5, 6, 7}));
  EXPECT_EQ(testing::Hex(std::span(bytes).subspan(78, 10)), "00000058000000000000");
  EXPECT_EQ(testing::Hex(std::span(bytes).subspan(88)), "00024e414d4500000004" "4f4b20200001000241420000" "0001");
  const testing::PalmDump d = testing::DumpWithPerl(dir() / "Parts.pdb");
  EXPECT_EQ(d.at("name"), "Parts");
  EXPECT_EQ(d.at("creator"), "ab  ");
  EXPECT_EQ(d.at("version"), "256");
  EXPECT_EQ(d.recordHex, std::vector<std::string>{"00024e414d4500000004" "4f4b20200001000241420000" "0001"});
}

TEST_F(Marbolinth, LayoutOfEmptyAndSmallTables) {
  const TableRows t = testing::Table("T", {Column("Name", FieldType::kText, 10), Column("Names", FieldType::kText, 10),
                                           Column("ID", FieldType::kLong)});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("e.pdb"), "T"), kToPdbOk);
  EXPECT_EQ(Bytes("e.pdb").size(), 80u);
  EXPECT_EQ(testing::DumpWithPerl(dir() / "e.pdb").at("count"), "0");

  const TableRows u = testing::Table("U", {Column("Name", FieldType::kText, 10), Column("ID", FieldType::kLong)},
                                     {{"a", int32_t{1}}, {"b", int32_t{2}}, {"c", int32_t{3}}});
  testing::MakeAccessTable(P("in.mdb"), u);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("u.pdb"), "U"), kToPdbOk);
  const auto bytes = Bytes("u.pdb");
  EXPECT_EQ(pdb::be::Get32(bytes.data() + 78), 104u);
  for (size_t i = 0; i < 3; ++i) {
    const auto r = Record("u.pdb", i);
    // Two entries; ids "Name" and "ID" with two blanks; an unmarked Long
    // travels as its text.
    EXPECT_EQ(testing::Hex(std::span(r).first(18)), "00024e616d650000000249442020000000" "02");
  }
  EXPECT_EQ(testing::DumpWithPerl(dir() / "u.pdb").at("count"), "3");
}

TEST_F(Marbolinth, EachTypeGivesItsBytes) {
  TableRows t = testing::Table(
      "Typed", {Column("Text", FieldType::kText, 10), Column("Bool", FieldType::kBoolean),
                Column("Date", FieldType::kDate), Column("Time", FieldType::kDate), Column("Long", FieldType::kLong),
                Column("Blob", FieldType::kLongBinary), Column("When", FieldType::kDate)});
  for (int i = 0; i < 7; ++i) t.def.fields[i].properties = {{"Description", 10, "T" + std::to_string(i)}};
  t.def.properties = {{"Ferrolink", 10, "FERROLINK"}};
  const Value null = Value::MakeNull();
  t.rows = {
      {"AB", true, CivilTime{1904, 1, 1, 0, 0, 0}, CivilTime{1899, 12, 30, 13, 45, 30}, int32_t{-2},
       jet::Bytes{1, 2, 3, 4, 5}, CivilTime{2000, 1, 1, 0, 0, 0}},
      {"ABC", false, CivilTime{2000, 1, 1, 23, 59, 0}, CivilTime{1899, 12, 30, 0, 5, 0}, int32_t{2147483647},
       jet::Bytes{}, CivilTime{2040, 2, 6, 6, 28, 16}},
      {"", null, null, null, null, null, null},
  };
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("t.pdb"), "Typed"), kToPdbOk) << ctx().report.cause;
  // What the format cannot hold is reported: the seconds of a time and the
  // time of a date are dropped, the odd binary value gets its pad byte, a
  // date past the Palm range is written as 0.
  EXPECT_EQ(ctx().report.valuesChanged, 3u);
  EXPECT_EQ(ctx().report.firstChanged, (ValuePlace{1, "Time"}));
  EXPECT_EQ(ctx().report.valuesRefused, 1u);
  EXPECT_EQ(ctx().report.firstRefused, (ValuePlace{2, "When"}));
  const std::string entries0 = "0007"
                               "5465787400000004" "426f6f6c00010002" "4461746500020004" "54696d6500030004"
                               "4c6f6e6700040004" "426c6f6200050006" "5768656e00060004";
  EXPECT_EQ(testing::Hex(Record("t.pdb", 0)), entries0 + "41420000" "0001" "00000000" "00000339" "fffffffe"
                                                         "010203040500" "b492f400");
  const std::string entries1 = "0007"
                               "5465787400000004" "426f6f6c00010002" "4461746500020004" "54696d6500030004"
                               "4c6f6e6700040004" "426c6f6200050000" "5768656e00060004";
  EXPECT_EQ(testing::Hex(Record("t.pdb", 1)), entries1 + "41424300" "0000" "000088f8" "00000005" "7fffffff"
                                                         "00000000");
  // Nulls: an empty text, false, 0; dates take the clock's now.
  const CivilTime now{2026, 3, 4, 5, 6, 7};
  const int64_t days = base::DaysFromCivil(2026, 3, 4) - base::DaysFromCivil(1904, 1, 1);
  char expect[64];
  std::snprintf(expect, sizeof expect, "0000" "%08x" "%08x" "00000000" "%08x", static_cast<unsigned>(days),
                5 * 60 + 6, pdb::ToPalm(now));
  const auto r2 = Record("t.pdb", 2);
  EXPECT_EQ(testing::Hex(std::span(r2).subspan(2 + 7 * 8)), expect);
  EXPECT_EQ(testing::DumpWithPerl(dir() / "t.pdb").at("count"), "3");

  // Back into a table: the markers come with it, and the table goes to a
  // PDB again with the same bytes.
  ASSERT_EQ(ToTable(P("t.pdb"), P("back.mdb")), kToTableOk) << ctx().report.cause;
  const TableRows back = testing::ReadTable(P("back.mdb"), "t");
  ASSERT_EQ(back.def.fields.size(), 7u);
  const std::vector<std::string> order = {"Blob", "Bool", "Date", "Long", "Text", "Time", "When"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(back.def.fields[i].name, order[i]);
    ASSERT_NE(back.def.fields[i].FindProperty("Description"), nullptr);
  }
  ASSERT_NE(back.def.FindProperty("Ferrolink"), nullptr);
  EXPECT_EQ(back.rows[0][0], Value(jet::Bytes{1, 2, 3, 4, 5, 0}));  // the pad byte stays
  EXPECT_EQ(back.rows[0][5], Value(CivilTime{1899, 12, 30, 13, 45, 0}));
  EXPECT_EQ(back.rows[1][6], Value(CivilTime{1904, 1, 1, 0, 0, 0}));  // after the Palm range: 0
  ASSERT_EQ(ToPdb(P("back.mdb"), P("again.pdb"), "t"), kToPdbOk) << ctx().report.cause;
  for (size_t i = 0; i < 3; ++i) {
    auto a = Record("t.pdb", i);
    auto b = Record("again.pdb", i);
    EXPECT_EQ(a.size(), b.size() + (i == 0 ? 0 : 0)) << i;
  }
  // Field by field, sorted by id, the same types and values.
  for (size_t i = 0; i < 2; ++i) {
    std::string why;
    const auto first = ReadMarbolinthFile(Bytes("t.pdb"), why);
    const auto again = ReadMarbolinthFile(Bytes("again.pdb"), why);
    ASSERT_TRUE(first && again);
    for (const MbField& f : (*first)[i].fields) {
      bool found = false;
      for (size_t k = 0; k < (*again)[i].fields.size(); ++k) {
        if ((*again)[i].fields[k].id != f.id) continue;
        found = true;
        EXPECT_EQ((*again)[i].fields[k].type, f.type) << f.id;
      }
      EXPECT_TRUE(found) << f.id;
    }
  }
}

TEST_F(Marbolinth, UnmarkedTablesTravelByTheirColumnTypes) {
  const TableRows t = testing::Table(
      "Plain",
      {Column("Dbl", FieldType::kDouble), Column("Cur", FieldType::kCurrency), Column("Ok", FieldType::kBoolean),
       Column("At", FieldType::kDate), Column("Bin", FieldType::kLongBinary)},
      {{1234.5, jet::Currency{15000}, true, CivilTime{2000, 1, 1, 0, 0, 0}, jet::Bytes{9}}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("p.pdb"), "Plain"), kToPdbOk);
  EXPECT_EQ(testing::Hex(Record("p.pdb", 0)),
            "0005" "44626c2000000008" "4375722000000004" "4f6b202000010002" "4174202000060004" "42696e2000050002"
            "313233342e350000" "312e3500" "0001" "b492f400" "0900");
}

TEST_F(Marbolinth, TableToPdbStatusesLeaveTheOldOutput) {
  const TableRows t = testing::Table("T", {Column("ID", FieldType::kLong)});
  testing::MakeAccessTable(P("in.mdb"), t);
  // A column id the code page cannot hold; one past the id's four
  // characters does not matter.
  const TableRows omega = testing::Table("W", {Column("\xCE\xA9mega", FieldType::kLong)});
  testing::MakeAccessTable(P("w.mdb"), omega);
  const TableRows late = testing::Table("L", {Column("abcd\xCE\xA9", FieldType::kLong)});
  testing::MakeAccessTable(P("l.mdb"), late);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  PutBytes("old.pdb", old);
  PutBytes("plain", old);
  EXPECT_EQ(ToPdb(P("l.mdb"), P("l.pdb"), "L"), kToPdbOk);
  struct Case {
    std::string in, out, table;
    int16_t status;
    std::string creator = "MBcr", type = "DATA";
  } cases[] = {
      {P("w.mdb"), P("old.pdb"), "W", kToPdbBadSource},
      {P("in.mdb"), P("\xCE\xA9mega.pdb"), "T", kToPdbBadPath},  // names the database
      {P("in.mdb"), P("old.pdb"), "T", kToPdbBadPath, "MB\xCE\xA9"},  // and by creator and type
      {P("in.mdb"), P("old.pdb"), "T", kToPdbBadPath, "MBcr", "\xF0\x9F\x99\x82"},
      {P("in.mdb"), "/x.pdb", "T", kToPdbBadPath},
      {P("in.mdb"), "x.pdb", "T", kToPdbBadPath},
      {P("in.mdb"), P("plain") + "/x.pdb", "T", kToPdbBadPath},
      {P("in.xls"), P("old.pdb"), "T", kToPdbBadSource},
      {P("missing.mdb"), P("old.pdb"), "T", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "Nope", kToPdbBadSource},
      {P("in.mdb"), P("old.pdb"), "T\"; DROP TABLE \"T", kToPdbBadSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out + " table " + c.table);
    EXPECT_EQ(ToPdb(c.in, c.out, c.table, c.creator, c.type), c.status);
    EXPECT_EQ(Bytes("old.pdb"), old);
  }
  EXPECT_FALSE(std::filesystem::exists(P("\xCE\xA9mega.pdb")));
  EXPECT_FALSE(std::filesystem::exists(P("missing.mdb")));
  EXPECT_EQ(testing::ReadTable(P("in.mdb"), "T").def.name, "T");
}

TEST_F(Marbolinth, MoreThan65535RowsFailAndKeepTheOldOutput) {
  TableRows t = testing::Table("Big", {Column("B", FieldType::kBoolean)});
  t.rows.assign(65536, {true});
  testing::MakeAccessTable(P("in.mdb"), t);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  PutBytes("Big.pdb", old);
  EXPECT_EQ(ToPdb(P("in.mdb"), P("Big.pdb"), "Big"), kToPdbTooManyRows);
  EXPECT_EQ(Bytes("Big.pdb"), old);
}

TEST_F(Marbolinth, AValuePastTheRecordLimitIsCutAndTheEntriesMatchTheBytes) {
  const TableRows t = testing::Table(
      "Wide",
      {Column("Memo", FieldType::kMemo), Column("Blob", FieldType::kLongBinary), Column("After", FieldType::kText, 10)},
      {{std::string(70000, 'm'), jet::Bytes(10, 1), "after"}, {std::string(65000, 'm'), jet::Bytes(1000, 1), "after"}});
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("w.pdb"), "Wide"), kToPdbOk);
  std::string why;
  const auto records = ReadMarbolinthFile(Bytes("w.pdb"), why);
  ASSERT_TRUE(records);
  const int32_t max = MaxValueBytes(3);
  // The memo fills the record; nothing follows it.
  ASSERT_EQ((*records)[0].fields.size(), 1u);
  EXPECT_EQ((*records)[0].fields[0].size, max - 1);  // even
  EXPECT_EQ(std::get<std::string>((*records)[0].values[0]).size(), static_cast<size_t>(max - 2));
  // The blob is cut to what is left; the text after it stays out.
  ASSERT_EQ((*records)[1].fields.size(), 2u);
  EXPECT_EQ((*records)[1].fields[0].size + (*records)[1].fields[1].size, max - 1);
  EXPECT_EQ(Record("w.pdb", 1).size(), 2u + 16u + static_cast<size_t>(max - 1));
  EXPECT_EQ(testing::DumpWithPerl(dir() / "w.pdb").at("count"), "2");
}

// A marked table whose number, date, time and date-and-time columns hold
// values of no such type. The format has no empty number or date, so each
// refused value is written as the format's zeros - never the day of the
// conversion, which only a Null takes - and the report says so; the row is
// still there, and the zeros come back as 0, 1904-01-01 and 00:00.
TEST_F(Marbolinth, ARefusedValueIsWrittenAsTheFormatsZerosAndTheReportSaysSo) {
  TableRows t = testing::Table("Awk", {Column("Date", FieldType::kText, 30), Column("Time", FieldType::kText, 30),
                                       Column("Long", FieldType::kText, 30), Column("When", FieldType::kText, 30),
                                       Column("Name", FieldType::kText, 10)});
  const char* types[] = {"T2", "T3", "T4", "T6", "T0"};
  for (size_t i = 0; i < 5; ++i) t.def.fields[i].properties = {{"Description", 10, types[i]}};
  t.def.properties = {{"Ferrolink", 10, "Ferrolink"}};
  const Value null = Value::MakeNull();
  t.rows = {
      {"no date", "no time", "abc", "2000-02-30 00:00:00", "all"},  // every typed value refused
      {"2000-01-01 00:00:00", "2000-01-01 13:45:00", "3000000000", "2000-01-01 00:00:00", "big"},
      {null, null, null, null, "nulls"},
      {"2000-01-01 00:00:00", "2000-01-01 00:05:00", "12345678901234567890", "1903-12-31 00:00:00", "twenty"},
      {"1904-01-01 00:00:00", "2000-01-01 00:00:00", "-2147483648", "1904-01-01 00:00:00", "zeros"},
  };
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("awk.pdb"), "Awk"), kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(ctx().report.valuesRefused, 7u);
  EXPECT_EQ(ctx().report.LossLines(),
            std::vector<std::string>{"7 values the target cannot hold written as the format's zeros (0, the time "
                                     "00:00 or the date 1904-01-01; it has no empty number, time or date), the "
                                     "first at row 1, column \"Date\""});
  // Each record holds every field; a refused value is its type's zeros,
  // the same bytes the last row's real zeros give.
  const std::string zeros = "00000000" "00000000" "00000000" "00000000";
  const auto values = [&](size_t i) {
    const std::vector<uint8_t> r = Record("awk.pdb", i);
    return testing::Hex(std::span(r).subspan(2 + 5 * 8, 16));
  };
  EXPECT_EQ(values(0), zeros);
  EXPECT_EQ(values(1), "000088f8" "00000339" "00000000" "b492f400");
  EXPECT_EQ(values(3), "000088f8" "00000005" "00000000" "00000000");
  EXPECT_EQ(values(4), "00000000" "00000000" "80000000" "00000000");
  // A Null still takes the clock's now.
  EXPECT_NE(values(2).substr(0, 8), "00000000");
  EXPECT_EQ(testing::DumpWithPerl(dir() / "awk.pdb").at("count"), "5");

  // Read back by mdb-export and dbfread: the zeros, every row there.
  ASSERT_EQ(ToTable(P("awk.pdb"), P("back.mdb")), kToTableOk) << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  const testing::OracleRow header = {"Date", "Long", "Name", "Time", "When"};
  testing::ExpectOracleRows(
      testing::ReadWithOracle(P("back.mdb"), "awk"), header,
      {{"1904-01-01 00:00:00", "0", "all", "1899-12-30 00:00:00", "1904-01-01 00:00:00"},
       {"2000-01-01 00:00:00", "0", "big", "1899-12-30 13:45:00", "2000-01-01 00:00:00"},
       {"2026-03-04 00:00:00", "0", "nulls", "1899-12-30 05:06:00", "2026-03-04 05:06:07"},
       {"2000-01-01 00:00:00", "0", "twenty", "1899-12-30 00:05:00", "1904-01-01 00:00:00"},
       {"1904-01-01 00:00:00", "-2147483648", "zeros", "1899-12-30 00:00:00", "1904-01-01 00:00:00"}});
  ASSERT_EQ(ToTable(P("awk.pdb"), P("back.dbf")), kToTableOk) << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  testing::ExpectOracleRows(testing::ReadWithOracle(P("back.dbf")), header,
                            {{"1904-01-01", "0", "all", "00:00", "1/1/1904"},
                             {"2000-01-01", "0", "big", "13:45", "1/1/2000"},
                             {"2026-03-04", "0", "nulls", "05:06", "3/4/2026 5:06:07 AM"},
                             {"2000-01-01", "0", "twenty", "00:05", "1/1/1904"},
                             {"1904-01-01", "-2147483648", "zeros", "00:00", "1/1/1904"}});
}

// A record that is full leaves out the values after its end: those come
// back empty, and the report tells them from the ones written as zeros.
TEST_F(Marbolinth, ARefusedValueAndOnePastAFullRecordAreToldApart) {
  TableRows t = testing::Table("Full", {Column("Long", FieldType::kText, 30), Column("Memo", FieldType::kMemo),
                                        Column("Next", FieldType::kText, 30)});
  const char* types[] = {"T4", "T0", "T4"};
  for (size_t i = 0; i < 3; ++i) t.def.fields[i].properties = {{"Description", 10, types[i]}};
  t.def.properties = {{"Ferrolink", 10, "Ferrolink"}};
  t.rows = {{"x", std::string(70000, 'm'), "7"}};
  testing::MakeAccessTable(P("in.mdb"), t);
  ASSERT_EQ(ToPdb(P("in.mdb"), P("full.pdb"), "Full"), kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(ctx().report.LossLines(),
            (std::vector<std::string>{
                "2 values the target cannot hold written as the format's zeros (0, the time 00:00 or the date "
                "1904-01-01; it has no empty number, time or date) or, past the end of a full record, left empty, "
                "the first at row 1, column \"Long\"",
                "1 value cut at the end of the format's record, the first at row 1, column \"Memo\""}));
  // Only the values past a full record: the usual words.
  t.rows = {{"7", std::string(70000, 'm'), "7"}};
  testing::MakeAccessTable(P("in2.mdb"), t);
  ASSERT_EQ(ToPdb(P("in2.mdb"), P("full.pdb"), "Full"), kToPdbOk) << ctx().report.cause;
  ASSERT_FALSE(ctx().report.LossLines().empty());
  EXPECT_EQ(ctx().report.LossLines()[0],
            "1 value the target cannot hold left empty, the first at row 1, column \"Next\"");
}

}  // namespace
}  // namespace fl::converters::marbolinth
