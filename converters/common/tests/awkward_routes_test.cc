// One Access table of awkward values of every column type (range ends,
// Nulls, empty texts, long texts and memos, binary, non-ASCII and
// 0x80-0x9F, characters outside the code page, dates before 1904 and after
// 2040) through the AppForge and Marbolinth formats and back into Access
// and dBase tables, read back by mdb-export, dbfread and python3-dbf and
// compared value by value with what each format holds; what a format
// cannot hold is refused or changed alone, reported with its row and
// column, the row still there.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <limits>
#include <optional>

#include "converters/appforge/appforge_convert.h"
#include "converters/common/table_io.h"
#include "converters/common/target_values.h"
#include "converters/common/testing/table_fixture.h"
#include "converters/common/testing/table_oracle.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "platform/base/ansi.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::converters {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using Cell = testing::OracleCell;
using Cells = testing::OracleRow;

const std::string kHigh = "M\xC3\xBCller \xE2\x82\xAC\xE2\x80\x9A\xC5\xB8";  // Müller €‚Ÿ (0x80, 0x82, 0x9F)
const std::string kOutside = "\xCE\xA9 \xE2\x89\x88";                       // Ω ≈: not in Windows-1252

testing::TableRows AwkwardTable() {
  testing::TableRows t;
  t.def.name = "Awk";
  t.def.fields = {testing::Column("B", FieldType::kByte),       testing::Column("I", FieldType::kInteger),
                  testing::Column("L", FieldType::kLong),       testing::Column("S", FieldType::kSingle),
                  testing::Column("D", FieldType::kDouble),     testing::Column("C", FieldType::kCurrency),
                  testing::Column("OK", FieldType::kBoolean),   testing::Column("DT", FieldType::kDate),
                  testing::Column("T", FieldType::kText, 40),   testing::Column("M", FieldType::kMemo),
                  testing::Column("BIN", FieldType::kLongBinary)};
  const Value null = Value::MakeNull();
  t.rows = {
      {uint8_t{255}, int16_t{32767}, int32_t{2147483647}, FLT_MAX, DBL_MAX,
       jet::Currency{std::numeric_limits<int64_t>::max()}, true, CivilTime{2040, 2, 6, 6, 28, 15},
       std::string(40, 'z'), std::string(300, 'm'), jet::Bytes{0x00, 0x1A, 0x80, 0xFF}},
      {uint8_t{0}, int16_t{-32768}, int32_t{-2147483647 - 1}, -FLT_MIN, -std::numeric_limits<double>::denorm_min(),
       jet::Currency{std::numeric_limits<int64_t>::min()}, false, CivilTime{1904, 1, 1, 0, 0, 0}, "", "",
       jet::Bytes{}},
      {null, null, null, null, null, null, null, null, null, null, null},
      {uint8_t{128}, int16_t{-1}, int32_t{0}, 0.1f, 0.1 + 0.2, jet::Currency{-1000000000000000001},
       true, CivilTime{1899, 12, 31, 0, 0, 0}, kHigh, kOutside, jet::Bytes{'a'}},
      {uint8_t{1}, int16_t{1}, int32_t{1}, 1e-40f, 123456789012.5, jet::Currency{15000}, false,
       CivilTime{2041, 1, 1, 0, 0, 0}, "x", std::string("a\0b", 3), null},
      {null, null, null, null, 1e13, null, null, CivilTime{2000, 2, 29, 12, 0, 0}, null, std::string(70000, 'L'),
       null},
  };
  return t;
}

class AwkwardRoutes : public testing::ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    testing::MakeAccessTable(P("awk.mdb"), AwkwardTable());
  }
  int16_t AppForgeToPdb(const std::string& out) {
    return appforge::AppForgeTableToPdb(ctx(), P("awk.mdb"), P(out), "Awk", "AFcr", "DATA");
  }
  int16_t MarbolinthToPdb(const std::string& out) {
    return marbolinth::MarbolinthTableToPdb(ctx(), P("awk.mdb"), P(out), "Awk", "MBcr", "DATA");
  }
  // The JSON lines the format's independent reader prints.
  std::vector<std::string> Read(const std::string& file, const std::string& table = "") {
    return testing::ReadWithOracle(P(file), table);
  }
};

const Cells kHeader = {"B", "I", "L", "S", "D", "C", "OK", "DT", "T", "M", "BIN"};
// The memo of 70,000 characters in a record of at most 65,535 bytes, behind
// the 33 bytes of the row's other values.
const std::string kCutForAppForge(65535 - 33, 'L');

// AppForge: every type but binary has its code (binary travels as hex
// text); a Null is the format's zeros or empty text; a date outside
// 1904-01-01..2040-02-06 06:28:15 is refused (zeros), a character outside
// the code page becomes "?", a NUL a blank, and a record is cut at 65,535
// bytes. Back in a dBase table every value of the PDB is exact but the
// time of day, which a dBase date drops.
TEST_F(AwkwardRoutes, AppForgeFileIntoDbase) {
  ASSERT_EQ(AppForgeToPdb("af.pdb"), appforge::kToPdbOk) << ctx().report.cause;
  const ConversionReport& toPdb = ctx().report;
  EXPECT_EQ(toPdb.valuesRefused, 2u);  // 1899-12-31 and 2041-01-01
  EXPECT_EQ(toPdb.firstRefused, (ValuePlace{4, "DT"}));
  EXPECT_EQ(toPdb.valuesChanged, 3u);  // Ω ≈, the NUL and the cut memo
  EXPECT_EQ(toPdb.firstChanged, (ValuePlace{4, "M"}));
  EXPECT_EQ(toPdb.LossLines(),
            (std::vector<std::string>{
                "2 values the target cannot hold written as the format's zeros (0, False or the date 1904-01-01; "
                "it has no empty value), the first at row 4, column \"DT\"",
                "2 values written with a character the target cannot hold replaced (one its code page lacks as "
                "\"?\", a NUL as a blank), the first at row 4, column \"M\"",
                "1 value cut at the end of the format's record, the first at row 6, column \"M\""}));
  ASSERT_EQ(appforge::AppForgePdbToTable(ctx(), P("af.pdb"), P("af.dbf"), 0), appforge::kToTableOk)
      << ctx().report.cause;
  EXPECT_EQ(ctx().report.valuesChanged, 2u);  // the two times of day
  EXPECT_EQ(ctx().report.firstChanged, (ValuePlace{1, "DT"}));
  EXPECT_EQ(ctx().report.valuesRefused, 0u);
  // The report names the change made, and no other.
  EXPECT_EQ(ctx().report.LossLines(),
            std::vector<std::string>{"2 values written without the time of day (or seconds) its column does not "
                                     "hold, the first at row 1, column \"DT\""});
  const std::vector<Cells> want = {
      {"255", "32767", "2147483647", "3.4028235e+38", "1.7976931348623157e+308", "922337203685477.5807", "True",
       "2040-02-06", std::string(40, 'z'), std::string(300, 'm'), "0x001A80FF"},
      {"0", "-32768", "-2147483648", "-1.1754944e-38", "-5e-324", "-922337203685477.5808", "False", "1904-01-01", "",
       Cell(), "0x"},
      {"0", "0", "0", "0", "0", "0", "False", "1904-01-01", "", Cell(), ""},
      {"128", "-1", "0", "0.1", "0.30000000000000004", "-100000000000000.0001", "True", "1904-01-01", kHigh, "? ?",
       "0x61"},
      {"1", "1", "1", "1e-40", "123456789012.5", "1.5", "False", "1904-01-01", "x", "a b", ""},
      {"0", "0", "0", "0", "10000000000000", "0", "False", "2000-02-29", "", kCutForAppForge, ""},
  };
  testing::ExpectOracleRows(Read("af.dbf"), kHeader, want);

  // The dBase table as a source again: the engine's dBase driver reads its
  // numbers as doubles, and every number takes 8 bytes of the record, which
  // leaves the long memo less room. A Currency of more digits than a double
  // gives back is refused (the format's zeros), never rounded.
  ASSERT_EQ(appforge::AppForgeTableToPdb(ctx(), P("af.dbf"), P("again.pdb"), "af", "AFcr", "DATA"), appforge::kToPdbOk)
      << ctx().report.cause;
  EXPECT_EQ(ctx().report.valuesRefused, 3u);
  EXPECT_EQ(ctx().report.firstRefused, (ValuePlace{1, "C"}));
  ASSERT_EQ(appforge::AppForgePdbToTable(ctx(), P("again.pdb"), P("again.dbf"), 0), appforge::kToTableOk);
  std::vector<Cells> again = want;
  again[0][5] = "0";
  again[1][5] = "0";
  again[3][5] = "0";
  again[5][9] = std::string(65535 - 6 * 8 - 1 - 4 - 1, 'L');
  testing::ExpectOracleRows(Read("again.dbf"), kHeader, again);
}

TEST_F(AwkwardRoutes, AppForgeFileIntoAccess) {
  ASSERT_EQ(AppForgeToPdb("af.pdb"), appforge::kToPdbOk) << ctx().report.cause;
  ASSERT_EQ(appforge::AppForgePdbToTable(ctx(), P("af.pdb"), P("af.mdb"), 0), appforge::kToTableOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  // As mdb-export prints them: doubles to 16 digits, floats to 8, Currency
  // with four places, an empty text as a Null.
  const std::vector<Cells> want = {
      {"255", "32767", "2147483647", "3.4028235e+38", "1.797693134862316e+308", "922337203685477.5807", "1",
       "2040-02-06 06:28:15", std::string(40, 'z'), std::string(300, 'm'), "0x001A80FF"},
      {"0", "-32768", "-2147483648", "-1.1754944e-38", "-4.940656458412465e-324", "-922337203685477.5808", "0",
       "1904-01-01 00:00:00", Cell(), Cell(), "0x"},
      {"0", "0", "0", "0", "0", "0.0000", "0", "1904-01-01 00:00:00", Cell(), Cell(), Cell()},
      {"128", "-1", "0", "0.1", "0.3", "-100000000000000.0001", "1", "1904-01-01 00:00:00", kHigh, "? ?", "0x61"},
      {"1", "1", "1", "9.9999461e-41", "123456789012.5", "1.5000", "0", "1904-01-01 00:00:00", "x", "a b", Cell()},
      {"0", "0", "0", "0", "10000000000000", "0.0000", "0", "2000-02-29 12:00:00", Cell(), kCutForAppForge, Cell()},
  };
  testing::ExpectOracleRows(Read("af.mdb", "af"), kHeader, want);
  // Through the engine, the doubles and floats bit for bit.
  const testing::TableRows back = testing::ReadTable(P("af.mdb"), "af");
  const testing::TableRows source = AwkwardTable();
  for (size_t r : {0, 1, 3, 4}) {
    EXPECT_EQ(back.rows[r][3], source.rows[r][3]) << "row " << r + 1;
    EXPECT_EQ(back.rows[r][4], source.rows[r][4]) << "row " << r + 1;
  }
}

const Cells kSortedIds = {"B   ", "BIN ", "C   ", "D   ", "DT  ", "I   ", "L   ", "M   ", "OK  ", "S   ", "T   "};
// A Marbolinth record holds 65,531 - 8 x 11 value bytes; the row's other
// values take 22, and the cut text keeps an even size and ends in its zero
// byte.
const std::string kCutForMarbolinth(((65531 - 8 * 11 - 22) & ~1) - 1, 'L');

// Marbolinth: from an Access table without the format's markers every
// value but a Yes/No, a date and binary travels as its text (numbers in
// their shortest exact form); a Null date is the clock's now, a date
// outside the Palm range is refused (written as 0, 1904-01-01), an odd
// binary value comes back with its pad byte and a memo is cut at the
// record's room.
TEST_F(AwkwardRoutes, MarbolinthFileIntoDbaseAndAccess) {
  ASSERT_EQ(MarbolinthToPdb("mb.pdb"), marbolinth::kToPdbOk) << ctx().report.cause;
  EXPECT_EQ(ctx().report.valuesRefused, 2u);  // 1899-12-31 and 2041-01-01
  EXPECT_EQ(ctx().report.firstRefused, (ValuePlace{4, "DT"}));
  EXPECT_EQ(ctx().report.valuesChanged, 4u);  // Ω ≈, the pad byte, the NUL and the cut memo
  EXPECT_EQ(ctx().report.firstChanged, (ValuePlace{4, "M"}));
  // The report says what the refused dates became.
  ASSERT_FALSE(ctx().report.LossLines().empty());
  EXPECT_EQ(ctx().report.LossLines()[0],
            "2 values the target cannot hold written as the format's zeros (0, the time 00:00 or the date "
            "1904-01-01; it has no empty number, time or date), the first at row 4, column \"DT\"");

  ASSERT_EQ(marbolinth::MarbolinthPdbToTable(ctx(), P("mb.pdb"), P("mb.dbf"), 0), marbolinth::kToTableOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  const std::vector<Cells> inDbase = {
      {"255", "0x001A80FF", "922337203685477.5807", "1.7976931348623157E+308", "2/6/2040 6:28:15 AM", "32767",
       "2147483647", std::string(300, 'm'), "True", "3.4028235E+38", std::string(40, 'z')},
      {"0", Cell(), "-922337203685477.5808", "-5E-324", "1/1/1904", "-32768", "-2147483648", Cell(), "False",
       "-1.1754944E-38", ""},
      {"", Cell(), "", "", "3/4/2026 5:06:07 AM", "", "", Cell(), "False", "", ""},
      {"128", "0x6100", "-100000000000000.0001", "0.30000000000000004", "1/1/1904", "-1", "0", "? ?", "True", "0.1",
       kHigh},
      {"1", Cell(), "1.5", "123456789012.5", "1/1/1904", "1", "1", "a b", "False", "1E-40", "x"},
      {"", Cell(), "", "10000000000000", "2/29/2000 12:00:00 PM", "", "", kCutForMarbolinth, "False", "", ""},
  };
  testing::ExpectOracleRows(Read("mb.dbf"), kSortedIds, inDbase);

  ASSERT_EQ(marbolinth::MarbolinthPdbToTable(ctx(), P("mb.pdb"), P("mb.mdb"), 0), marbolinth::kToTableOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  const std::vector<Cells> inAccess = {
      {"255", "001A80FF", "922337203685477.5807", "1.7976931348623157E+308", "2040-02-06 06:28:15", "32767",
       "2147483647", std::string(300, 'm'), "1", "3.4028235E+38", std::string(40, 'z')},
      {"0", "", "-922337203685477.5808", "-5E-324", "1904-01-01 00:00:00", "-32768", "-2147483648", Cell(), "0",
       "-1.1754944E-38", Cell()},
      {Cell(), "", Cell(), Cell(), "2026-03-04 05:06:07", Cell(), Cell(), Cell(), "0", Cell(), Cell()},
      {"128", "6100", "-100000000000000.0001", "0.30000000000000004", "1904-01-01 00:00:00", "-1", "0", "? ?", "1",
       "0.1", kHigh},
      {"1", "", "1.5", "123456789012.5", "1904-01-01 00:00:00", "1", "1", "a b", "0", "1E-40", "x"},
      {Cell(), Cell(), Cell(), "10000000000000", "2000-02-29 12:00:00", Cell(), Cell(), kCutForMarbolinth, "0", Cell(),
       Cell()},
  };
  testing::ExpectOracleRows(Read("mb.mdb", "mb"), kSortedIds, inAccess);
}

// A dBase table of numbers a double cannot give back (20-digit whole
// numbers, 20-digit decimals) beside plain ones, and dates of the years 1
// to 99, written as a dBase program writes them.
void MakeWideDbase(const std::string& path) {
  jet::dbf::Header h;
  h.codePage = 3;
  h.columns = {{"BIG", 'N', {}, 20, 0, 0}, {"DEC", 'N', {}, 20, 6, 0}, {"SMALL", 'N', {}, 10, 0, 0},
               {"DAY", 'D', {}, 8, 0, 0}};
  auto w = jet::dbf::TableWriter::Create(path, h);
  const char* cells[][4] = {{"99999999999999999999", "1234567890123.123456", "42", "00010101"},
                            {"18446744073709551615", "99999999999.999999", "-7", "00991231"},
                            {"-9999999999999999999", "0.250000", "", "20261217"},
                            {"9007199254740993", "-0.500000", "0", ""}};
  for (const auto& c : cells) {
    char rec[64];
    std::snprintf(rec, sizeof rec, " %20s%20s%10s%8s", c[0], c[1], c[2], c[3]);
    w->AddRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rec), 59));
  }
  w->Commit();
}

// Marbolinth stores numbers as text: every digit of the dBase numbers
// reaches it, and a dBase date of the years 1 to 99 is a day like any
// other. Back in a dBase table all of it comes back; an Access file, whose
// dates start in the year 100, refuses those two dates and says so.
TEST_F(AwkwardRoutes, DbaseDigitsAndEarlyYearsThroughMarbolinth) {
  MakeWideDbase(P("wide.dbf"));
  ASSERT_EQ(marbolinth::MarbolinthTableToPdb(ctx(), P("wide.dbf"), P("wide.pdb"), "wide", "MBcr", "DATA"),
            marbolinth::kToPdbOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  ASSERT_EQ(marbolinth::MarbolinthPdbToTable(ctx(), P("wide.pdb"), P("back.dbf"), 0), marbolinth::kToTableOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  testing::ExpectOracleRows(Read("back.dbf"), {"BIG ", "DAY ", "DEC ", "SMAL"},
                            {{"99999999999999999999", "0001-01-01", "1234567890123.123456", "42"},
                             {"18446744073709551615", "0099-12-31", "99999999999.999999", "-7"},
                             {"-9999999999999999999", "2026-12-17", "0.25", ""},
                             // A Null date is the clock's day, as the format has it.
                             {"9007199254740993", "2026-03-04", "-0.5", "0"}});

  ASSERT_EQ(marbolinth::MarbolinthPdbToTable(ctx(), P("wide.pdb"), P("back.mdb"), 0), marbolinth::kToTableOk)
      << ctx().report.cause;
  EXPECT_EQ(ctx().report.valuesRefused, 2u);
  ASSERT_TRUE(ctx().report.firstRefused);
  EXPECT_EQ(ctx().report.firstRefused->row, 1u);
  testing::ExpectOracleRows(Read("back.mdb", "wide"), {"BIG ", "DAY ", "DEC ", "SMAL"},
                            {{"99999999999999999999", Cell(), "1234567890123.123456", "42"},
                             {"18446744073709551615", Cell(), "99999999999.999999", "-7"},
                             {"-9999999999999999999", "2026-12-17 00:00:00", "0.25", Cell()},
                             {"9007199254740993", "2026-03-04 00:00:00", "-0.5", "0"}});
}

// AppForge stores a Double as the double: a number column of a dBase table
// is a Double column (type 8), and a value the double would change is
// refused with its place, as a date outside the Palm range is.
TEST_F(AwkwardRoutes, DbaseDigitsADoubleCannotHoldAreRefusedByAppForge) {
  MakeWideDbase(P("wide.dbf"));
  ASSERT_EQ(appforge::AppForgeTableToPdb(ctx(), P("wide.dbf"), P("wide.pdb"), "wide", "AFcr", "DATA"),
            appforge::kToPdbOk)
      << ctx().report.cause;
  // Four BIG values, two DEC values and the dates of the years 1 and 99.
  EXPECT_EQ(ctx().report.valuesRefused, 8u);
  EXPECT_EQ(ctx().report.firstRefused, (ValuePlace{1, "BIG"}));
  ASSERT_EQ(appforge::AppForgePdbToTable(ctx(), P("wide.pdb"), P("back.dbf"), 0), appforge::kToTableOk)
      << ctx().report.cause;
  EXPECT_FALSE(ctx().report.LostAny());
  const testing::TableRows back = testing::ReadTable(dir(), "back", "Dbase 5.0;");
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(back.def.fields[c].type, FieldType::kDouble) << c;
  // A refused value is the format's Null: zeros.
  testing::ExpectOracleRows(Read("back.dbf"), {"BIG", "DEC", "SMALL", "DAY"},
                            {{"0", "0", "42", "1904-01-01"},
                             {"0", "0", "-7", "1904-01-01"},
                             {"0", "0.25", "0", "2026-12-17"},
                             {"0", "-0.5", "0", "1904-01-01"}});
}

// What each engine target does with the values no route may change
// silently: digits a double cannot give back, dates of the years 1 to 99
// and numbers that are no finite number.
TEST(TargetValues, DigitsEarlyDatesAndNonFiniteNumbersAreKeptOrRefused) {
  const Value digits = *Value::FromDecimalText("1234567890123.123456");
  const Value year1 = CivilTime{1, 1, 1, 0, 0, 0};
  const Value nan = std::numeric_limits<double>::quiet_NaN();
  const jet::Field number = testing::Column("N", FieldType::kDouble);
  const jet::Field text = testing::Column("T", FieldType::kText, 40);
  const jet::Field date = testing::Column("D", FieldType::kDate);
  const struct {
    TableFormat format;
    const jet::Field& field;
    Value value;
    Fit fit;
    Value stored;  // the value as it goes in, when kept
  } cases[] = {
      {TableFormat::kAccessJet4, number, digits, Fit::kRefused, {}},
      {TableFormat::kAccessJet3, number, digits, Fit::kRefused, {}},
      {TableFormat::kExcel, number, digits, Fit::kRefused, {}},
      {TableFormat::kAccessJet4, text, digits, Fit::kKept, Value("1234567890123.123456")},
      {TableFormat::kText, number, digits, Fit::kKept, digits},
      {TableFormat::kAccessJet4, date, year1, Fit::kRefused, {}},
      {TableFormat::kAccessJet3, date, year1, Fit::kRefused, {}},
      {TableFormat::kAccessJet4, date, CivilTime{100, 1, 1, 0, 0, 0}, Fit::kKept, CivilTime{100, 1, 1, 0, 0, 0}},
      {TableFormat::kText, date, year1, Fit::kKept, year1},
      {TableFormat::kText, number, nan, Fit::kRefused, {}},
      {TableFormat::kText, number, -std::numeric_limits<double>::infinity(), Fit::kRefused, {}},
      {TableFormat::kText, number, std::numeric_limits<float>::infinity(), Fit::kRefused, {}},
      {TableFormat::kExcel, number, nan, Fit::kRefused, {}},
  };
  for (const auto& c : cases) {
    Value v = c.value;
    const Fit fit = FitValue(c.format, c.field, v);
    EXPECT_EQ(fit, c.fit) << c.value.ToText() << " into " << c.field.name << " of " << static_cast<int>(c.format);
    if (c.fit == Fit::kKept) {
      EXPECT_EQ(v, c.stored) << c.value.ToText();
    }
  }
  EXPECT_EQ(digits.ToText(), "1234567890123.123456");
}

// A character outside the code page into a Jet 3 file: the converter
// writes "?" in its place and counts the value; the engine, which counts
// what it replaces itself, sees only the "?", so the loss is said once.
TEST_F(AwkwardRoutes, ACharacterOutsideTheCodePageIntoJet3IsReportedOnce) {
  NewTable table;
  table.def.name = "O";
  table.def.fields = {testing::Column("T", FieldType::kText, 20)};
  bool given = false;
  table.rows = [&](std::vector<Value>& row) {
    if (given) return false;
    given = true;
    row = {Value("a" + kOutside)};
    return true;
  };
  ASSERT_TRUE(ReplaceTable(ctx(), P("o.mdb"), DesktopKind::kAccess, 1, table).ok);
  EXPECT_EQ(ctx().report.valuesChanged, 1u);
  EXPECT_EQ(ctx().report.readWarnings, std::vector<jet::ReadWarning>{});
  EXPECT_EQ(ctx().report.LossLines().size(), 1u);
  jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(P("o.mdb"));
  EXPECT_EQ(db.Generation(), 3);
  EXPECT_EQ(db.OpenRecordset("O")->Get(0), Value("a? ?"));
}

}  // namespace
}  // namespace fl::converters
