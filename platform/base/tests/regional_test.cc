/*
 * Tests check the shared Regional instance from Regional::Get against one fixed profile: language
 * id 0x0409, '.' as the decimal point and ',' as the thousands separator. Number tests pin the
 * text written for doubles and 64-bit integers, the grouped form with a given count of decimals,
 * and which texts ParseNumber accepts. They also check that each NumberText result reads back to
 * its value. Date tests pin the short date, long time and general date texts for both CivilTime
 * and day serials, and which date and time forms ParseDate accepts or refuses.
 */
#include "platform/base/regional.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fl::base {
namespace {

const Regional& R() { return Regional::Get(); }

TEST(Regional, Profile) {
  EXPECT_EQ(R().LangId(), 0x0409);
  EXPECT_EQ(R().DecimalPoint(), '.');
  EXPECT_EQ(R().ThousandsSeparator(), ',');
}

TEST(Regional, NumberText) {
  struct Case {
    double value;
    const char* text;
  };
  // 1/3 keeps 15 significant digits, and so does 123456789012345, which stays plain. 2.5e15 has 16
  // digits (2500000000000000), so it switches to E form with a signed exponent of at least two
  // digits.
  const Case cases[] = {
      {0, "0"},          {-0.0, "0"},       {1, "1"},
      {-3, "-3"},        {1234.5, "1234.5"}, {0.25, "0.25"},
      {0.1, "0.1"},      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e20, "1E+20"},   {1.5e-7, "1.5E-07"}, {2.5e15, "2.5E+15"},
      {-1234567.125, "-1234567.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(R().NumberText(c.value), c.text) << c.value;
  // The lowest int64 is written as -9223372036854775807 - 1 because the literal
  // 9223372036854775808 does not fit int64. The integer overload prints all 19 digits with no E
  // form.
  EXPECT_EQ(R().NumberText(int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
}

TEST(Regional, GroupedNumber) {
  EXPECT_EQ(R().GroupedNumber(1234567.5, 2), "1,234,567.50");
  // -1234.5 lies halfway, so rounding to even gives -1234 and not -1235.
  EXPECT_EQ(R().GroupedNumber(-1234.5, 0), "-1,234");  // rounds to even
  EXPECT_EQ(R().GroupedNumber(999, 1), "999.0");
  EXPECT_EQ(R().GroupedNumber(1000, 0), "1,000");
  // -0.001 rounds to zero and is written with no minus sign, as -0.0 gives "0" above.
  EXPECT_EQ(R().GroupedNumber(-0.001, 2), "0.00");
}

TEST(Regional, ParseNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A comma is accepted only between digits, so ",5" and "5," fail. A point may stand at either
  // end, as ".5" and "5." show.
  const Case cases[] = {
      {"1234.5", 1234.5}, {" -3 ", -3.0},     {"+7", 7.0},          {"1,234,567.50", 1234567.5},
      {".5", 0.5},        {"5.", 5.0},        {"1E+20", 1e20},      {"1.5e-07", 1.5e-7},
      {"", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt},
      {"12a", std::nullopt}, {"1e", std::nullopt}, {",5", std::nullopt}, {"5,", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(R().ParseNumber(c.text), c.value) << c.text;
  // Every text NumberText writes reads back to the same number.
  for (double v : {0.1, 0.25, 1e20, -1234567.125, 1.5e-7, 123456789012345.0})
    EXPECT_DOUBLE_EQ(*R().ParseNumber(R().NumberText(v)), v);
}

TEST(Regional, DateTexts) {
  struct Case {
    CivilTime t;
    const char* shortDate;
    const char* longTime;
    const char* general;
  };
  // Day serial 0 is 12/30/1899 at midnight. The general date leaves out the time at midnight and
  // leaves out the date on day 0, which is why the 12/30/1899 rows show only a time.
  const Case cases[] = {
      {{2004, 1, 5, 0, 0, 0}, "1/5/2004", "12:00:00 AM", "1/5/2004"},
      {{2004, 1, 5, 0, 0, 1}, "1/5/2004", "12:00:01 AM", "1/5/2004 12:00:01 AM"},
      {{2004, 12, 31, 12, 0, 0}, "12/31/2004", "12:00:00 PM", "12/31/2004 12:00:00 PM"},
      {{2004, 12, 31, 13, 5, 9}, "12/31/2004", "1:05:09 PM", "12/31/2004 1:05:09 PM"},
      {{1904, 1, 1, 0, 0, 0}, "1/1/1904", "12:00:00 AM", "1/1/1904"},
      {{2040, 2, 6, 6, 28, 15}, "2/6/2040", "6:28:15 AM", "2/6/2040 6:28:15 AM"},
      {{1899, 12, 30, 0, 0, 0}, "12/30/1899", "12:00:00 AM", "12:00:00 AM"},
      {{1899, 12, 30, 23, 59, 59}, "12/30/1899", "11:59:59 PM", "11:59:59 PM"},
      {{1899, 12, 31, 0, 0, 0}, "12/31/1899", "12:00:00 AM", "12/31/1899"},
      {{999, 3, 4, 0, 0, 0}, "3/4/0999", "12:00:00 AM", "3/4/0999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R().ShortDate(c.t), c.shortDate) << ToIsoText(c.t);
    EXPECT_EQ(R().LongTime(c.t), c.longTime) << ToIsoText(c.t);
    EXPECT_EQ(R().GeneralDate(c.t), c.general) << ToIsoText(c.t);
    EXPECT_EQ(R().GeneralDate(ToDaySerial(c.t)), c.general) << ToIsoText(c.t);
    // The general date reads back to the same time.
    EXPECT_EQ(R().ParseDate(c.general), c.t) << c.general;
  }
  EXPECT_EQ(R().GeneralDate(0.0), "12:00:00 AM");
  // 1.5 is one day and a half after serial 0, so it is 12/31/1899 at noon.
  EXPECT_EQ(R().GeneralDate(1.5), "12/31/1899 12:00:00 PM");
  EXPECT_EQ(R().TimeOfDay24({2004, 1, 5, 9, 5, 3}), "09:05:03");
}

TEST(Regional, ParseDateForms) {
  struct Case {
    const char* text;
    std::optional<CivilTime> t;
  };
  // Two-digit years 00 to 29 map to 20xx and 30 to 99 map to 19xx. A time with no date takes day 0
  // (1899-12-30). With AM or PM the hour must be 1 to 12, which is why "13:00 PM" and "0:30 AM"
  // are refused.
  const Case cases[] = {
      {"1/5/2004", CivilTime{2004, 1, 5, 0, 0, 0}},
      {" 01/05/2004 ", CivilTime{2004, 1, 5, 0, 0, 0}},
      {"1-5-2004", CivilTime{2004, 1, 5, 0, 0, 0}},
      {"2004-01-05", CivilTime{2004, 1, 5, 0, 0, 0}},
      {"2004-01-05 13:45:10", CivilTime{2004, 1, 5, 13, 45, 10}},
      {"1/5/04", CivilTime{2004, 1, 5, 0, 0, 0}},
      {"1/5/29", CivilTime{2029, 1, 5, 0, 0, 0}},
      {"1/5/30", CivilTime{1930, 1, 5, 0, 0, 0}},
      {"12/31/2004 11:59:59 pm", CivilTime{2004, 12, 31, 23, 59, 59}},
      {"12/31/2004 12:00:00AM", CivilTime{2004, 12, 31, 0, 0, 0}},
      {"12/31/2004 12:30 PM", CivilTime{2004, 12, 31, 12, 30, 0}},
      {"13:45", CivilTime{1899, 12, 30, 13, 45, 0}},
      {"9:05:03", CivilTime{1899, 12, 30, 9, 5, 3}},
      {"2/29/2004", CivilTime{2004, 2, 29, 0, 0, 0}},
      {"2/29/2003", std::nullopt},
      {"13/1/2004", std::nullopt},
      {"1/32/2004", std::nullopt},
      {"24:00", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"0:30 AM", std::nullopt},
      {"12:60", std::nullopt},
      {"", std::nullopt},
      {"hello", std::nullopt},
      {"1/5/2004 x", std::nullopt},
      {"1/5", std::nullopt},
      {"1/5/20040", std::nullopt},
      {"12345", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(R().ParseDate(c.text), c.t) << c.text;
}

}  // namespace
}  // namespace fl::base
