// Taking records apart: the field scan over the row encoding and the value
// conversions, including the exact 64-bit values and the dates.
#include "converters/qltable/record_decoder.h"

#include <gtest/gtest.h>

#include <optional>

#include "converters/qltable/tests/table_pdb_builder.h"

namespace fl::converters::qltable {
namespace {

using namespace fixture;
using K = DecodedValue::Kind;
using jet::FieldType;

std::vector<DecodedValue> Decode(const std::vector<ImportField>& fields, const Bytes& record) {
  std::vector<DecodedValue> out;
  DecodeRecord(record, fields, out);
  return out;
}

ImportField F(char letter) { return ImportField{"x", letter, 10, 0, ""}; }

TEST(RecordDecoder, ConvertsEachTypeLetter) {
  struct Case {
    const char* what;
    char letter;
    Bytes entry;
    K kind;
    std::string text = {};
    int64_t number = 0;
  };
  const Case cases[] = {
      {"text loses every zero byte", 'C', Bytes{5, 'a', 0, 'b', 'c', 0}, K::kText, "abc"},
      {"code-page text", 'C', Text("M\xFCller \x80"), K::kText, "Müller €"},
      {"binary skips the reserved byte", 'G', Bytes{255, 0, 4, 0xEE, 'x', 'y', 'z'}, K::kBytes, "xyz"},
      {"binary starting INK is whole", 'G', Bytes{255, 0, 4, 'I', 'N', 'K', '1'}, K::kBytes, "INK1"},
      {"INK behind the reserved byte", 'G', Bytes{255, 0, 5, 0, 'i', 'n', 'k', '!'}, K::kBytes,
       std::string("\0ink!", 5)},
      {"logical F", 'L', Raw("F"), K::kBool, "", 0},
      {"logical t anywhere", 'L', Raw("xt"), K::kBool, "", 1},
      {"long", 'N', Long(-2), K::kLong, "", -2},
      {"long of the wrong width", 'N', Raw("abc"), K::kEmpty},
      {"int64 above 2^31", 'Q', Int64(2147483648LL), K::kInt64, "", 2147483648LL},
      {"int64 all ones", 'Q', Int64(-1), K::kInt64, "", -1},
      {"int64 above 2^53 stays exact", 'Q', Int64(9007199254740993LL), K::kInt64, "", 9007199254740993LL},
      {"largest int64", 'Q', Int64(INT64_MAX), K::kInt64, "", INT64_MAX},
      {"time trimmed and cut", 'T', Raw(" 07:05:09xyz"), K::kTime, "07:05:09"},
      {"unknown letter is text", '0', Raw("zz"), K::kText, "zz"},
  };
  for (const Case& c : cases) {
    const auto v = Decode({F(c.letter)}, c.entry);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind, c.kind) << c.what;
    if (c.kind == K::kText || c.kind == K::kBytes || c.kind == K::kTime) { EXPECT_EQ(v[0].text, c.text) << c.what; }
    if (c.kind == K::kBool) { EXPECT_EQ(v[0].boolean, c.number != 0) << c.what; }
    if (c.kind == K::kLong) { EXPECT_EQ(v[0].long32, c.number) << c.what; }
    if (c.kind == K::kInt64) { EXPECT_EQ(v[0].int64, c.number) << c.what; }
  }
  EXPECT_EQ(Decode({F('F')}, Double(1.0))[0].real, 1.0);
}

// Dates keep the years 1 to 9999; a value that names no day (a part that
// is no number, a month or day past its range) is a bad date (refused),
// never today's and never the day it would carry to.
TEST(RecordDecoder, DatesThatNameNoDayAreBad) {
  struct Case {
    const char* digits;
    std::optional<base::CivilTime> date;  // nothing: a bad date
  };
  const Case cases[] = {
      {"20240229", base::CivilTime{2024, 2, 29, 0, 0, 0}},
      {"20230229", std::nullopt},
      {"20231301", std::nullopt},
      {"20230000", std::nullopt},
      {"20230132", std::nullopt},
      {"19040101", base::CivilTime{1904, 1, 1, 0, 0, 0}},
      {"20400206", base::CivilTime{2040, 2, 6, 0, 0, 0}},
      {"18991230", base::CivilTime{1899, 12, 30, 0, 0, 0}},
      {"00990101", base::CivilTime{99, 1, 1, 0, 0, 0}},
      {"00010101", base::CivilTime{1, 1, 1, 0, 0, 0}},
      {"99991231", base::CivilTime{9999, 12, 31, 0, 0, 0}},
      {"2023AB01", std::nullopt},
      {"00000101", std::nullopt},
      {"99991301", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = Decode({F('D')}, Raw(c.digits));
    if (!c.date) {
      EXPECT_EQ(v[0].kind, K::kBadDate) << c.digits;
      EXPECT_FALSE(ColumnValue(v[0], F('D'), FieldType::kDate).has_value()) << c.digits;
      continue;
    }
    ASSERT_EQ(v[0].kind, K::kDate) << c.digits;
    EXPECT_EQ(v[0].date, *c.date) << c.digits;
  }
  EXPECT_EQ(Decode({F('D')}, Raw(""))[0].kind, K::kEmpty);
}

TEST(RecordDecoder, ScanStopsAndSkipsAsTheEncodingSays) {
  const std::vector<ImportField> three{F('C'), F('N'), F('C')};
  // A zero length leaves its column empty and goes on.
  auto v = Decode(three, Row({Null(), Long(5), Text("z")}));
  EXPECT_EQ(v[0].kind, K::kEmpty);
  EXPECT_EQ(v[1].long32, 5);
  EXPECT_EQ(v[2].text, "z");
  // A record that ends early leaves the rest empty; a value running past
  // the end is cut there.
  v = Decode(three, Bytes{4, 'a', 'b'});
  EXPECT_EQ(v[0].text, "ab");
  EXPECT_EQ(v[1].kind, K::kEmpty);
  // An escape byte with its length bytes missing stops the scan.
  v = Decode(three, Bytes{2, 'a', 0, 255, 0});
  EXPECT_EQ(v[0].text, "a");
  EXPECT_EQ(v[1].kind, K::kEmpty);
  // Surplus fields are ignored; an escaped zero length is empty.
  v = Decode({F('C')}, Row({Text("a"), Text("surplus")}));
  EXPECT_EQ(v.size(), 1u);
  v = Decode({F('C'), F('C')}, Bytes{255, 0, 0, 2, 'b', 0});
  EXPECT_EQ(v[0].kind, K::kEmpty);
  EXPECT_EQ(v[1].text, "b");
  // A long text in the 16-bit form.
  const std::string longText(300, 'q');
  EXPECT_EQ(Decode({F('C')}, Text(longText))[0].text, longText);
}

TEST(ColumnValues, SixtyFourBitValuesReachEachColumnExactly) {
  DecodedValue big;
  big.kind = K::kInt64;
  big.int64 = 9007199254740993LL;
  const ImportField q{"q", 'Q', 19, 0, "Int64"};
  EXPECT_EQ(ColumnValue(big, q, FieldType::kText)->AsText(), "9007199254740993");
  EXPECT_EQ(ColumnValue(big, q, FieldType::kDouble)->AsDouble(), 9007199254740992.0);

  // A packed timestamp into a date column is the date it packs.
  const ImportField s{"s", 'S', 8, 0, "TimeStamp"};
  const auto v = Decode({s}, Packed(2001, 3, 4, 5, 6, 7));
  EXPECT_EQ(ColumnValue(v[0], s, FieldType::kDate)->AsDate(), (base::CivilTime{2001, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ColumnValue(Decode({s}, Packed(1999, 12, 31, 23, 59, 59))[0], s, FieldType::kDate)->AsDate(),
            (base::CivilTime{1999, 12, 31, 23, 59, 59}));
  EXPECT_FALSE(ColumnValue(Decode({s}, Int64(12345))[0], s, FieldType::kDate).has_value());

  // A time of day reaches a date column as the time on day 0.
  const ImportField t{"t", 'T', 8, 0, "Time"};
  EXPECT_EQ(ColumnValue(Decode({t}, Raw("07:05:09"))[0], t, FieldType::kDate)->AsDate(),
            (base::CivilTime{1899, 12, 30, 7, 5, 9}));
  EXPECT_EQ(ColumnValue(Decode({t}, Raw("07:05:09"))[0], t, FieldType::kText)->AsText(), "07:05:09");

  // Binary bytes reach a binary column unchanged.
  const ImportField g{"g", 'G', 10, 0, ""};
  const auto bin = Decode({g}, Binary({0x00, 0xFF, 0x80}));
  EXPECT_EQ(ColumnValue(bin[0], g, FieldType::kLongBinary)->AsBytes(), (jet::Bytes{0x00, 0xFF, 0x80}));
}

}  // namespace
}  // namespace fl::converters::qltable
