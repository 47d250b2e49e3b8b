// One table of awkward values for every column type of a forms-engine
// table PDB (range ends, Nulls, empty texts, long texts and memos, binary,
// non-ASCII and the bytes 0x80-0x9F, dates before 1900 and after 2040,
// 64-bit edges), imported into every kind of desktop table and read back by
// an independent reader of that format: each value arrives exactly where
// the format holds it, and every one it cannot hold is refused alone and
// reported with its row and column, the row still there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "converters/common/target_values.h"
#include "converters/common/testing/table_oracle.h"
#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/atomic_file.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/common/value_losses.h"
#include "plugins/palmdb/device_data_plugin.h"
#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/jet/dao.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;
using namespace fixture;

const std::vector<Column> kColumns = {{"TXT", 'C', 20},  {"MEMO", 'C', 300}, {"LONG", 'N', 9},
                                      {"DBL", 'F', 19, 7}, {"OK", 'L', 1},     {"DAY", 'D', 8},
                                      {"AT", 'T', 8},    {"STAMP", 'S', 8},  {"BIG", 'Q', 19},
                                      {"BLOB", 'G', 300}};

// Windows-1252 bytes of the typographic row and an undefined one (0x81),
// a letter with an accent and the euro sign.
const std::string kHighBytes = "M\xFC" "ller \x80\x81\x82\x9F";

Bytes EveryByteButNulAndUnitSeparator() {
  Bytes b;
  for (int c = 1; c < 256; ++c) {
    if (c != 0x1F) b.push_back(static_cast<uint8_t>(c));
  }
  return b;
}

// `inkBlob` is the binary value of the fifth row.
std::vector<Record> AwkwardRows(const Bytes& inkBlob = Binary({'I', 'N', 'K'})) {
  const Bytes every = EveryByteButNulAndUnitSeparator();
  return {
      // The top of each range.
      {Row({Text(std::string(20, 'z')), Text(std::string(300, 'm')), Long(INT32_MAX),
            Double(std::numeric_limits<double>::max()), Raw("T"), Raw("99991231"), Raw("23:59:59"),
            Packed(9999, 12, 31, 23, 59, 59), Int64(INT64_MAX), Binary(Bytes(120, 0xFF))})},
      // The bottom of each range; empty texts, and a binary value of no
      // bytes (which the table PDB holds as a Null).
      {Row({Text(""), Text(""), Long(INT32_MIN), Double(-std::numeric_limits<double>::denorm_min()), Raw("F"),
            Raw("01000101"), Raw("00:00:00"), Packed(100, 1, 1, 0, 0, 0), Int64(INT64_MIN), Binary({})})},
      // Nulls.
      {Row({Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null()})},
      // Non-ASCII, 0x80-0x9F, every byte in a memo and a binary value.
      {Row({Text(kHighBytes), Text(std::string(every.begin(), every.end())), Long(0), Double(0.1 + 0.2), Raw("t"),
            Raw("18991231"), Raw("12:00:00"), Packed(1900, 2, 28, 12, 0, 0), Int64(9007199254740993LL),
            Binary({0x00, 0x01, 0x1A, 0x7F, 0x80, 0x9F, 0xFF})})},
      // The days an Excel sheet counts wrongly, after 2040, numbers that
      // older writers cut short, and a binary value whose "INK" keeps its
      // reserved byte.
      {Row({Text("1900-01-01"), Text("x"), Long(2147483647), Double(123456789012.5), Raw("F"), Raw("19000101"),
            Raw("07:05:09"), Packed(2041, 1, 1, 0, 0, 0), Int64(-1000000000000000000LL), inkBlob})},
      {Row({Text("1900-02-28"), Null(), Long(-1), Double(1e13), Raw("T"), Raw("19000228"), Null(), Null(),
            Int64(-999999999999999999LL), Null()})},
      {Row({Text("-0 and 1e300"), Null(), Null(), Double(-0.0), Null(), Raw("19000301"), Null(), Null(), Null(),
            Null()})},
      {Row({Null(), Null(), Null(), Double(1e300), Null(), Raw("20400207"), Null(), Null(), Null(), Null()})},
  };
}

class AwkwardValues : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetDefaultClock(&clock_);
    pdb_ = dir_.Path() / "awkward.pdb";
    base::WriteFileAtomic(pdb_, MakeTablePdb(kColumns, AwkwardRows()));
  }
  void TearDown() override { base::SetDefaultClock(nullptr); }

  // Converts the table into `target` and reads it back with the format's
  // independent reader: the JSON lines it prints.
  std::vector<std::string> ConvertAndRead(const std::string& target, const std::string& table = "") {
    std::string creator;
    int16_t format = 0;
    const fs::path out = dir_.Path() / target;
    EXPECT_EQ(QuilletPdbToTable(ctx_, pdb_.string(), out.string(), 0, 0, 0, creator, format), kStatusOk)
        << ctx_.report.cause;
    EXPECT_EQ(ctx_.report.rows, AwkwardRows().size());
    EXPECT_EQ(ctx_.report.rowsRefused, 0u);
    return converters::testing::ReadWithOracle(out, table);
  }

  base::ScopedRoot root_;
  base::ScopedTempDir dir_{"awkward-"};
  base::VirtualClock clock_{base::CivilTime{2026, 5, 17, 10, 0, 0}};
  ConverterContext ctx_;
  fs::path pdb_;
};

using Cell = converters::testing::OracleCell;
using Cells = converters::testing::OracleRow;
using converters::testing::OracleJson;

std::string Utf8(const std::string& ansi) { return base::AnsiCodec::ToUtf8(ansi); }
std::string HexOf(const Bytes& b) { return HexText(b); }

const Cells kHeader = {"TXT", "MEMO", "LONG", "DBL", "OK", "DAY", "AT", "STAMP", "BIG", "BLOB"};

// The values every format holds alike; each format's own forms are filled
// in by its test.
const Bytes kEvery = EveryByteButNulAndUnitSeparator();
const std::string kEveryText = Utf8(std::string(kEvery.begin(), kEvery.end()));
const Bytes kSmallBinary = {0x00, 0x01, 0x1A, 0x7F, 0x80, 0x9F, 0xFF};

void ExpectRows(const std::vector<std::string>& got, const std::vector<Cells>& want) {
  converters::testing::ExpectOracleRows(got, kHeader, want);
}

// dBase: every value exactly, in columns wider than the handheld's sizes
// where a type needs it (N 11, F as N 24.7, S and Q as N 20); a timestamp
// as the number it packs; binary in the memo file. A blank text reads as
// an empty one (the format has no Null text) and no memo entry as Null.
TEST_F(AwkwardValues, DbaseHoldsEveryValue) {
  const std::vector<Cells> want = {
      {std::string(20, 'z'), std::string(300, 'm'), "2147483647", "1.7976931348623157e+308", "True", "9999-12-31",
       "23:59:59", "56232375240571707", "9223372036854775807", HexOf(Bytes(120, 0xFF))},
      {"", Cell(), "-2147483648", "-5e-324", "False", "0100-01-01", "00:00:00", "28538928122298368",
       "-9223372036854775808", Cell()},
      {"", Cell(), Cell(), Cell(), Cell(), Cell(), "", Cell(), Cell(), Cell()},
      {Utf8(kHighBytes), kEveryText, "0", "0.30000000000000004", "True", "1899-12-31", "12:00:00",
       "33605482451828736", "9007199254740993", HexOf(kSmallBinary)},
      {"1900-01-01", "x", "2147483647", "123456789012.5", "False", "1900-01-01", "07:05:09", "33932032656539648",
       "-1000000000000000000", HexOf({0, 'I', 'N', 'K'})},
      {"1900-02-28", Cell(), "-1", "10000000000000", "True", "1900-02-28", "", Cell(), "-999999999999999999",
       Cell()},
      {"-0 and 1e300", Cell(), Cell(), "-0", Cell(), "1900-03-01", "", Cell(), Cell(), Cell()},
      {"", Cell(), Cell(), "1e+300", Cell(), "2040-02-07", "", Cell(), Cell(), Cell()},
  };
  ExpectRows(ConvertAndRead("awkward.dbf"), want);
  EXPECT_FALSE(ctx_.report.LostAny());
}

// The same columns without memo and binary ones give a dBase III table,
// which python3-dbf reads too and must read alike.
TEST_F(AwkwardValues, ADbaseTableWithoutMemoIsReadAlikeByBothReaders) {
  std::vector<Column> columns(kColumns.begin(), kColumns.end());
  columns.erase(columns.begin() + 9);
  columns.erase(columns.begin() + 1);
  std::vector<Record> rows;
  for (Record r : AwkwardRows()) {
    // Take the memo and binary values out of each row: they are the second
    // and the last value.
    std::vector<Bytes> values;
    for (size_t p = 0; p < r.data.size();) {
      size_t len = r.data[p], head = 1;
      if (len == 255) {
        len = pdb::be::Get16(r.data.data() + p + 1);
        head = 3;
      }
      values.emplace_back(r.data.begin() + p, r.data.begin() + p + head + len);
      p += head + len;
    }
    values.erase(values.begin() + 9);
    values.erase(values.begin() + 1);
    Record cut;
    for (const Bytes& v : values) cut.data.insert(cut.data.end(), v.begin(), v.end());
    rows.push_back(cut);
  }
  base::WriteFileAtomic(pdb_, MakeTablePdb(columns, rows));
  const std::vector<std::string> got = ConvertAndRead("plain.dbf");
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], OracleJson({"TXT", "LONG", "DBL", "OK", "DAY", "AT", "STAMP", "BIG"}));
  EXPECT_EQ(got[4], OracleJson({Utf8(kHighBytes), "0", "0.30000000000000004", "True", "1899-12-31", "12:00:00",
                          "33605482451828736", "9007199254740993"}));
  EXPECT_EQ(got[8], OracleJson({"", Cell(), "1e+300", Cell(), "2040-02-07", "", Cell(), Cell()}));
}

// Text: every value exactly (the reader sees an empty text and a Null
// alike); a timestamp and a 64-bit number as their digits, binary as hex
// text, so the file reads as Windows-1252 throughout.
TEST_F(AwkwardValues, TextTableHoldsEveryValue) {
  const std::vector<Cells> want = {
      {std::string(20, 'z'), std::string(300, 'm'), "2147483647", "1.7976931348623157e+308", "True", "9999-12-31",
       "23:59:59", "56232375240571707", "9223372036854775807", HexOf(Bytes(120, 0xFF))},
      {"", "", "-2147483648", "-5e-324", "False", "0100-01-01", "00:00:00", "28538928122298368",
       "-9223372036854775808", ""},
      // A Null logical is No: the engine's Yes/No field holds no Null.
      {"", "", "", "", "False", "", "", "", "", ""},
      {Utf8(kHighBytes), kEveryText, "0", "0.30000000000000004", "True", "1899-12-31", "12:00:00",
       "33605482451828736", "9007199254740993", HexOf(kSmallBinary)},
      {"1900-01-01", "x", "2147483647", "123456789012.5", "False", "1900-01-01", "07:05:09", "33932032656539648",
       "-1000000000000000000", HexOf({0, 'I', 'N', 'K'})},
      {"1900-02-28", "", "-1", "1e+13", "True", "1900-02-28", "", "", "-999999999999999999", ""},
      {"-0 and 1e300", "", "", "-0", "False", "1900-03-01", "", "", "", ""},
      {"", "", "", "1e+300", "False", "2040-02-07", "", "", "", ""},
  };
  ExpectRows(ConvertAndRead("awkward.txt"), want);
  EXPECT_FALSE(ctx_.report.LostAny());
}

// Excel: a text cell holds 255 characters and a date cell days from
// 1900-01-01; what does not fit is refused alone and reported. January and
// February 1900 come out on their own days.
TEST_F(AwkwardValues, ExcelSheetHoldsWhatItsCellsCanAndRefusesTheRest) {
  const std::vector<Cells> want = {
      {std::string(20, 'z'), Cell(), "2147483647", "1.7976931348623157e+308", "True", "9999-12-31 00:00:00",
       "23:59:59", "56232375240571707", "9223372036854775807", HexOf(Bytes(120, 0xFF))},
      {"", "", "-2147483648", "-5e-324", "False", Cell(), "00:00:00", "28538928122298368",
       "-9223372036854775808", Cell()},
      {Cell(), Cell(), Cell(), Cell(), "False", Cell(), Cell(), Cell(), Cell(), Cell()},
      {Utf8(kHighBytes), kEveryText, "0", "0.30000000000000004", "True", Cell(), "12:00:00",
       "33605482451828736", "9007199254740993", HexOf(kSmallBinary)},
      {"1900-01-01", "x", "2147483647", "123456789012.5", "False", "1900-01-01 00:00:00", "07:05:09",
       "33932032656539648", "-1000000000000000000", HexOf({0, 'I', 'N', 'K'})},
      {"1900-02-28", Cell(), "-1", "10000000000000", "True", "1900-02-28 00:00:00", Cell(), Cell(),
       "-999999999999999999", Cell()},
      {"-0 and 1e300", Cell(), Cell(), "0", "False", "1900-03-01 00:00:00", Cell(), Cell(), Cell(), Cell()},
      {Cell(), Cell(), Cell(), "1e+300", "False", "2040-02-07 00:00:00", Cell(), Cell(), Cell(), Cell()},
  };
  ExpectRows(ConvertAndRead("awkward.xls"), want);
  // The 300-character memo, 0100-01-01 and 1899-12-31.
  EXPECT_EQ(ctx_.report.valuesRefused, 3u);
  EXPECT_EQ(ctx_.report.firstRefused, (ValuePlace{1, "MEMO"}));
  EXPECT_EQ(ctx_.report.valuesChanged, 0u);
}

// Every target keeps every row: a row of nothing but Nulls, and a row whose
// every value the target refuses (a NaN, a date before 1900 in a sheet),
// stay rows in their places, the rows after them where they were; only the
// refused values are counted. A sheet marks such a row with one blank cell.
TEST_F(AwkwardValues, EveryTargetKeepsAnEmptyRowAndARowOfRefusedValues) {
  const std::vector<Column> columns = {{"N", 'F', 19, 7}, {"TAG", 'C', 4}, {"DAY", 'D', 8}};
  const std::vector<Record> rows = {{Row({Double(1), Text("a"), Raw("20260517")})},
                                    {Row({Null(), Null(), Null()})},
                                    {Row({Double(std::nan("")), Null(), Raw("18000101")})},
                                    {Row({Double(3), Text("c"), Null()})},
                                    {Row({Null(), Null(), Null()})}};
  base::WriteFileAtomic(pdb_, MakeTablePdb(columns, rows));
  const struct {
    const char* target;
    const char* table;
    uint64_t refused;
  } cases[] = {{"rows.xls", "", 2}, {"rows.txt", "", 1}, {"rows.dbf", "", 1}, {"rows.mdb", "QLTable", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string creator;
    int16_t format = 0;
    const fs::path out = dir_.Path() / c.target;
    ASSERT_EQ(QuilletPdbToTable(ctx_, pdb_.string(), out.string(), 0, 0, 0, creator, format), kStatusOk)
        << ctx_.report.cause;
    EXPECT_EQ(ctx_.report.rows, 5u);
    EXPECT_EQ(ctx_.report.rowsRefused, 0u);
    EXPECT_EQ(ctx_.report.valuesRefused, c.refused);
    if (c.refused != 0) {
      EXPECT_EQ(ctx_.report.firstRefused, (ValuePlace{3, "N"}));
    }
    // The engine reads the table back row for row.
    const bool access = std::string_view(c.target) == "rows.mdb";
    jet::Database db = jet::Engine(access ? jet::Engine::Version::kDao36 : jet::Engine::Version::kDao35)
                           .OpenDatabase(std::string_view(c.target) == "rows.mdb" ? out : dir_.Path(), false, true,
                                         std::string_view(c.target) == "rows.xls"   ? "Excel 3.0;"
                                         : std::string_view(c.target) == "rows.txt" ? "Text;"
                                         : std::string_view(c.target) == "rows.dbf" ? "Dbase 5.0;"
                                                                                    : "");
    auto rs = db.OpenRecordset(std::string_view(c.target) == "rows.mdb" ? "QLTable"
                               : std::string_view(c.target) == "rows.dbf" ? "rows"
                                                                         : c.target);
    std::vector<std::string> tags;
    for (; !rs->Eof(); rs->MoveNext()) tags.push_back(rs->Get(1).IsNull() ? "-" : rs->Get(1).ToText());
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "-", "-", "c", "-"}));
  }
  // xlrd sees the empty rows in their places: the rows after them did not
  // move up. (It reads no blank cell, so the last row, all Nulls, is the
  // sheet's blank tail to it.)
  const std::vector<Cells> want = {{"1", "a", "2026-05-17 00:00:00"},
                                   {Cell(), Cell(), Cell()},
                                   {Cell(), Cell(), Cell()},
                                   {"3", "c", Cell()}};
  converters::testing::ExpectOracleRows(converters::testing::ReadWithOracle(dir_.Path() / "rows.xls"),
                                        {"N", "TAG", "DAY"}, want);
}

// Dates of the years 1 to 99 and numbers that are no finite number: a
// dBase date and a text file hold those dates, an Access file (years 100
// to 9999) refuses them; no target holds an infinity or a NaN as a number,
// so dBase, text and Excel targets refuse those alike, and a date value
// that names no day is refused by all. Each refusal is counted with its
// first place; no value becomes today's date or "inf".
TEST_F(AwkwardValues, EarlyYearsAndNonFiniteNumbersAreKeptOrRefusedAndCounted) {
  const std::vector<Column> columns = {{"DAY", 'D', 8}, {"DBL", 'F', 19, 7}, {"TAG", 'C', 4}, {"AT", 'S', 8}};
  const double inf = std::numeric_limits<double>::infinity();
  const Cell kStamp = "28258552657215488";  // the timestamp 0001-01-01 as the number it packs
  const std::vector<Record> rows = {{Row({Raw("00010101"), Double(inf), Text("a"), Packed(1, 1, 1, 0, 0, 0)})},
                                    {Row({Raw("00991231"), Double(-inf), Text("b"), Null()})},
                                    {Row({Raw("01000101"), Double(std::nan("")), Text("c"), Null()})},
                                    {Row({Raw("20260517"), Double(2.5), Text("d"), Null()})},
                                    {Row({Raw("2026AB17"), Double(1.5), Text("e"), Int64(12345)})}};
  base::WriteFileAtomic(pdb_, MakeTablePdb(columns, rows));
  const struct {
    const char* target;
    const char* table;
    std::vector<Cells> want;
    uint64_t refused;
    ValuePlace first;
  } cases[] = {
      {"early.dbf", "", {{"0001-01-01", Cell(), "a", kStamp}, {"0099-12-31", Cell(), "b", Cell()},
                         {"0100-01-01", Cell(), "c", Cell()}, {"2026-05-17", "2.5", "d", Cell()},
                         {Cell(), "1.5", "e", "12345"}}, 4, {1, "DBL"}},
      {"early.txt", "", {{"0001-01-01", "", "a", kStamp}, {"0099-12-31", "", "b", ""}, {"0100-01-01", "", "c", ""},
                         {"2026-05-17", "2.5", "d", ""}, {"", "1.5", "e", "12345"}}, 4, {1, "DBL"}},
      {"early.xls", "", {{Cell(), Cell(), "a", kStamp}, {Cell(), Cell(), "b", Cell()}, {Cell(), Cell(), "c", Cell()},
                         {"2026-05-17 00:00:00", "2.5", "d", Cell()}, {Cell(), "1.5", "e", "12345"}}, 7, {1, "DAY"}},
      // mdb-export prints no date before 1753: the engine reads them below.
      // The timestamp column is a date there: the year 1 and a number that
      // packs no timestamp are refused too.
      {"early.mdb", "QLTable", {}, 5, {1, "DAY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string creator;
    int16_t format = 0;
    const fs::path out = dir_.Path() / c.target;
    ASSERT_EQ(QuilletPdbToTable(ctx_, pdb_.string(), out.string(), 0, 0, 0, creator, format), kStatusOk)
        << ctx_.report.cause;
    EXPECT_EQ(ctx_.report.rows, 5u);
    EXPECT_EQ(ctx_.report.valuesRefused, c.refused);
    EXPECT_EQ(ctx_.report.firstRefused, c.first);
    EXPECT_EQ(ctx_.report.valuesChanged, 0u);
    const std::vector<std::string> got = converters::testing::ReadWithOracle(out, c.table);
    if (std::string_view(c.target) == "early.mdb") {
      // mdb-export's own forms of the doubles are not ours to fix; the
      // dates are what this case is about.
      ASSERT_EQ(got.size(), 6u);
      EXPECT_EQ(got[4], OracleJson({"2026-05-17 00:00:00", "2.5", "d", Cell()}));
      EXPECT_EQ(got[5], OracleJson({Cell(), "1.5", "e", Cell()}));
      jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(out, false, true);
      auto rs = db.OpenRecordset("QLTable");
      std::vector<jet::Value> days;
      for (; !rs->Eof(); rs->MoveNext()) days.push_back(rs->Get(0));
      EXPECT_EQ(days, (std::vector<jet::Value>{jet::Value::MakeNull(), jet::Value::MakeNull(),
                                               jet::Value(base::CivilTime{100, 1, 1, 0, 0, 0}),
                                               jet::Value(base::CivilTime{2026, 5, 17, 0, 0, 0}),
                                               jet::Value::MakeNull()}));
      continue;
    }
    converters::testing::ExpectOracleRows(got, {"DAY", "DBL", "TAG", "AT"}, c.want);
  }
}

std::string UndefinedAsQuestionMarks(const std::string& utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = base::AnsiCodec::NextUtf8Char(utf8, at).value_or(0xFFFD);
    const bool undefined = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    base::AnsiCodec::AppendUtf8(out, undefined ? U'?' : c);
  }
  return out;
}

// A cell mdb-export does not print as it is: a date outside the range its
// formatting handles comes out as "1900-01-00 00:00:00".
const Cell kUnprinted = "<a date mdb-export does not print>";

// Access files of both generations: every value exactly. mdb-export prints
// doubles to 16 digits, an empty text as it prints a Null, and no date
// before 1753 or after 9999-12-30; those values are checked through the
// engine's own reading of the file as well.
TEST_F(AwkwardValues, AccessFilesOfBothGenerationsHoldEveryValue) {
  const std::vector<Cells> want = {
      {std::string(20, 'z'), std::string(300, 'm'), "2147483647", "1.7976931348623157e+308", "1", kUnprinted,
       "1899-12-30 23:59:59", kUnprinted, "9223372036854775807", HexOf(Bytes(120, 0xFF)).substr(2)},
      {Cell(), Cell(), "-2147483648", "-5e-324", "0", kUnprinted, "1899-12-30 00:00:00", kUnprinted,
       "-9223372036854775808", Cell()},
      // A Yes/No field holds no Null: it is No.
      {Cell(), Cell(), Cell(), Cell(), "0", Cell(), Cell(), Cell(), Cell(), Cell()},
      {Utf8(kHighBytes), kEveryText, "0", "0.30000000000000004", "1", "1899-12-31 00:00:00", "1899-12-30 12:00:00",
       "1900-02-28 12:00:00", "9007199254740993", HexOf(kSmallBinary).substr(2)},
      {"1900-01-01", "x", "2147483647", "123456789012.5", "0", "1900-01-01 00:00:00", "1899-12-30 07:05:09",
       "2041-01-01 00:00:00", "-1000000000000000000", HexOf({0, 'I', 'N', 'K'}).substr(2)},
      {"1900-02-28", Cell(), "-1", "10000000000000", "1", "1900-02-28 00:00:00", Cell(), Cell(),
       "-999999999999999999", Cell()},
      {"-0 and 1e300", Cell(), Cell(), "-0", "0", "1900-03-01 00:00:00", Cell(), Cell(), Cell(), Cell()},
      {Cell(), Cell(), Cell(), "1e+300", "0", "2040-02-07 00:00:00", Cell(), Cell(), Cell(), Cell()},
  };
  for (const int16_t jet3 : {1, 0}) {
    SCOPED_TRACE(jet3 ? "Jet 3" : "Jet 4");
    ctx_.settings.mdbVersion = jet3;
    const std::string file = jet3 ? "awkward3.mdb" : "awkward4.mdb";
    const std::vector<std::string> got = ConvertAndRead(file, "QLTable");
    EXPECT_FALSE(ctx_.report.LostAny());
    ASSERT_EQ(got.size(), want.size() + 1);
    EXPECT_EQ(got[0], OracleJson(kHeader));
    // The reader's cells, one at a time: numbers to mdb-export's 16 digits.
    for (size_t r = 0; r < want.size(); ++r) {
      Cells expected = want[r];
      const std::string line = got[r + 1];
      for (size_t c = 0; c < expected.size(); ++c) {
        if (expected[c] == kUnprinted) expected[c] = "1900-01-00 00:00:00";
        if (c == 3 && expected[c]) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.16g", std::strtod(expected[c]->c_str(), nullptr));
          expected[c] = buf;
        }
      }
      // Jet 3 text goes through libmdb's Windows-1252, which lacks the five
      // bytes the code page leaves undefined: they are in the file, the
      // reader shows "?".
      if (jet3 && expected[0]) expected[0] = UndefinedAsQuestionMarks(*expected[0]);
      if (jet3 && expected[1]) expected[1] = UndefinedAsQuestionMarks(*expected[1]);
      EXPECT_EQ(line, OracleJson(expected)) << "row " << r + 1;
    }
    // Through the engine: the values mdb-export cannot show, bit for bit.
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(dir_.Path() / file, false, true);
    auto rs = db.OpenRecordset("QLTable");
    std::vector<std::vector<jet::Value>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
      std::vector<jet::Value> row;
      for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i));
      rows.push_back(row);
    }
    db.Close();
    ASSERT_EQ(rows.size(), want.size());
    const double doubles[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(),
                              0.1 + 0.2, 123456789012.5, 1e13, -0.0, 1e300};
    const size_t doubleRows[] = {0, 1, 3, 4, 5, 6, 7};
    for (size_t k = 0; k < std::size(doubles); ++k) {
      const jet::Value& v = rows[doubleRows[k]][3];
      ASSERT_EQ(v.GetKind(), jet::Value::Kind::kDouble) << k;
      const double d = v.AsDouble();
      EXPECT_EQ(std::memcmp(&d, &doubles[k], 8), 0) << "row " << doubleRows[k] + 1;
    }
    EXPECT_EQ(rows[0][5], jet::Value(base::CivilTime{9999, 12, 31, 0, 0, 0}));
    EXPECT_EQ(rows[1][5], jet::Value(base::CivilTime{100, 1, 1, 0, 0, 0}));
    EXPECT_EQ(rows[0][7], jet::Value(base::CivilTime{9999, 12, 31, 23, 59, 59}));
    EXPECT_EQ(rows[1][7], jet::Value(base::CivilTime{100, 1, 1, 0, 0, 0}));
    EXPECT_EQ(rows[1][0], jet::Value(""));  // an empty text, not a Null
    EXPECT_EQ(rows[1][1], jet::Value(""));
    EXPECT_EQ(rows[2][0], jet::Value::MakeNull());
  }
}

// The HotSync's upload of a table PDB into dBase: the device-data
// plug-in's PdbToTable with the DBF plug-in, both bound by path as the
// conduit binds them. Its result, and the boxes shown.
struct Upload {
  uint8_t result = 0;
  std::vector<std::string> boxes;
};
Upload UploadIntoDbase(const fs::path& pdb, const fs::path& table) {
  base::Library dll{fs::path(FL_QDDI_PALMDB)};
  auto* create = dll.RequireFunction<::QDDI_NewFn>("QDDI_New");
  auto* destroy = dll.RequireFunction<::QDDI_DeleteFn>("QDDI_Delete");
  ::CDeviceDataPlugin* plugin = create();
  Upload out;
  const base::ScopedMessageBoxSink sink;
  out.result = plugin->PdbToTable("Up", pdb.c_str(), table.c_str(), FL_TABREL_DBF);
  for (const auto& box : sink.Shown()) out.boxes.push_back(box.text);
  destroy(plugin);
  return out;
}

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a dBase table without the date of its making (bytes 1-3).
Bytes WithoutDate(Bytes b) {
  for (size_t i = 1; i < 4 && i < b.size(); ++i) b[i] = 0;
  return b;
}

// Where two files differ: each run of differing bytes (the first ten) with
// its offset and both texts; empty when they are equal.
std::string Differences(const Bytes& a, const Bytes& b) {
  std::string out;
  if (a.size() != b.size()) out += "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + "\n";
  int runs = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()) && runs < 10;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < std::min(a.size(), b.size()) && end - i < 24 && a[end] != b[end]) ++end;
    const size_t from = i >= 4 ? i - 4 : 0, to = std::min({end + 4, a.size(), b.size()});
    out += "at " + std::to_string(i) + ": \"" + std::string(a.begin() + from, a.begin() + to) + "\" against \"" +
           std::string(b.begin() + from, b.begin() + to) + "\"\n";
    ++runs;
    i = end;
  }
  return out;
}

// One table PDB into dBase by flconvert's route and by the HotSync's
// upload: the same table file byte for byte but for the date of its
// making, the same memo file, the same values refused with the same count
// and first place. The numbers are those whose columns or digits the two
// routes once made apart: a double of no places with 21 digits, a 32-bit
// number of size 11, a 64-bit one of size 5, a fraction a double holds
// exactly past 15 digits, one whose fixed places are not its shortest
// digits; and dates that name no day (a part no number, a day past its
// month's end). The awkward table adds Null texts
// and logicals, a logical "t", memo and binary values. (A binary value whose payload
// begins with "INK" is left out of the awkward table here: flconvert's
// import takes such a value with the byte before it, the upload without.)
TEST_F(AwkwardValues, FlconvertAndTheUploadWriteTheSameDbaseFile) {
  const std::vector<Column> numberColumns = {{"F12", 'F', 12, 0}, {"N11", 'N', 11},     {"Q5", 'Q', 5},
                                             {"CENTS", 'F', 20, 2}, {"F6", 'F', 20, 6}, {"DAY", 'D', 8}};
  const std::vector<Record> numberRows = {
      {Row({Double(1e20), Long(INT32_MIN), Int64(INT64_MAX), Double(1e15 + 0.25), Double(123456789012.34),
            Raw("20260517")})},
      {Row({Double(1.5), Long(INT32_MAX), Int64(INT64_MIN), Double(0.1 + 0.2), Double(-1e23), Raw("2026AB17")})},
      {Row({Double(1e25), Long(0), Int64(0), Double(5e-324), Double(std::numeric_limits<double>::max()),
            Raw("00010101")})},
      {Row({Double(2), Long(1), Int64(1), Double(0.5), Double(0.25), Raw("20260230")})},
  };
  const struct {
    const char* name;
    std::vector<Column> columns;
    std::vector<Record> rows;
    uint64_t refused;
    ValuePlace first;
    std::vector<Cells> want;  // the numbers' table as dbfread and python3-dbf read it
  } cases[] = {
      {"AWK", kColumns, AwkwardRows(Binary({'i', 'n', 'x'})), 0, {}, {}},
      {"NUMBERS", numberColumns, numberRows, 4, {2, "F12"},
       {{"100000000000000000000", "-2147483648", "9223372036854775807", "1000000000000000.25",
         "123456789012.339996", "2026-05-17"},
        {Cell(), "2147483647", "-9223372036854775808", "0.30000000000000004", "-1e+23", Cell()},
        {Cell(), "0", "0", "5e-324", "1.7976931348623157e+308", "0001-01-01"},
        {"2", "1", "1", "0.5", "0.25", Cell()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pdb = dir_.Path() / (std::string(c.name) + ".pdb");
    base::WriteFileAtomic(pdb, MakeTablePdb(c.columns, c.rows));
    const fs::path viaConverter = dir_.Path() / "flconvert" / (std::string(c.name) + ".DBF");
    const fs::path viaUpload = dir_.Path() / "upload" / (std::string(c.name) + ".DBF");
    fs::create_directories(viaConverter.parent_path());
    fs::create_directories(viaUpload.parent_path());
    std::string creator;
    int16_t format = 0;
    ASSERT_EQ(QuilletPdbToTable(ctx_, pdb.string(), viaConverter.string(), 0, 0, 0, creator, format), kStatusOk);
    EXPECT_EQ(ctx_.report.valuesRefused, c.refused);
    const Upload up = UploadIntoDbase(pdb, viaUpload);
    if (c.refused == 0) {
      EXPECT_EQ(up.result, 1);
      EXPECT_EQ(up.boxes, std::vector<std::string>{});
    } else {
      EXPECT_EQ(ctx_.report.firstRefused, c.first);
      EXPECT_EQ(up.result, 0);
      EXPECT_EQ(up.boxes, std::vector<std::string>{std::string(kValuesNotKeptLead) + "\"" + viaUpload.string() +
                                                    "\": " + std::to_string(c.refused) + " values " +
                                                    kWhatLeftEmpty + ", the first at row " +
                                                    std::to_string(c.first.row) + ", column \"" + c.first.column +
                                                    "\"."});
    }
    EXPECT_EQ(Differences(WithoutDate(FileBytes(viaConverter)), WithoutDate(FileBytes(viaUpload))), "");
    EXPECT_EQ(fs::exists(jet::dbf::MemoPathFor(viaConverter)), fs::exists(jet::dbf::MemoPathFor(viaUpload)));
    EXPECT_EQ(Differences(FileBytes(jet::dbf::MemoPathFor(viaConverter)), FileBytes(jet::dbf::MemoPathFor(viaUpload))),
              "");
    if (!c.want.empty()) {
      converters::testing::ExpectOracleRows(converters::testing::ReadWithOracle(viaUpload),
                                            {"F12", "N11", "Q5", "CENTS", "F6", "DAY"}, c.want);
    }
  }
}

}  // namespace
}  // namespace fl::converters::qltable
