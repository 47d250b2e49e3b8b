/*
 * Checks the date conversions: the unsigned 32-bit Palm count at both ends of its range, day
 * serials with fractional days, ISO text round trips and calendar checks, and a VirtualClock that
 * moves only when slept on or advanced.
 */
#include "platform/base/civil_time.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace fl::base {
namespace {

struct PalmCase {
  CivilTime time;
  uint32_t palm;
};

// The cases run from a count of 0 to 0xFFFFFFFF, and include both sides of the 0x7FFFFFFF to
// 0x80000000 step, so a signed count would fail there.
TEST(PalmDate, EdgesOfTheRange) {
  const PalmCase cases[] = {
      {{1904, 1, 1, 0, 0, 0}, 0u},
      {{1972, 1, 1, 0, 0, 0}, 0x7FE81780u},
      {{1972, 1, 19, 3, 14, 7}, 0x7FFFFFFFu},
      {{1972, 1, 19, 3, 14, 8}, 0x80000000u},
      {{2000, 1, 1, 0, 0, 0}, 0xB492F400u},
      {{2040, 1, 19, 3, 14, 7}, 0xFFE8177Fu},
      {{2040, 2, 6, 6, 28, 15}, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToPalmDate(c.time), c.palm) << ToIsoText(c.time);
    EXPECT_EQ(FromPalmDate(c.palm), c.time) << c.palm;
  }
}

// One second before the first case or after the last gives 0, the same value as the first instant
// itself.
TEST(PalmDate, OutsideTheRangeIsZero) {
  EXPECT_EQ(ToPalmDate({1903, 12, 31, 23, 59, 59}), 0u);
  EXPECT_EQ(ToPalmDate({2040, 2, 6, 6, 28, 16}), 0u);
  EXPECT_EQ(ToPalmDate({1835, 12, 12, 20, 45, 52}), 0u);
}

TEST(DaySerial, KnownSerials) {
  EXPECT_DOUBLE_EQ(ToDaySerial({1899, 12, 30, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(ToDaySerial({1899, 12, 31, 12, 0, 0}), 1.5);
  EXPECT_DOUBLE_EQ(ToDaySerial({1972, 1, 1, 0, 0, 0}), 26299.0);
  // Before day 0 the fraction counts away from zero: six hours into the day before day 0 is -1.25,
  // not -0.75.
  EXPECT_DOUBLE_EQ(ToDaySerial({1899, 12, 29, 6, 0, 0}), -1.25);
  for (double s : {0.0, 1.5, 26299.0, -1.25, 36526.75, 2958465.0}) {
    EXPECT_DOUBLE_EQ(ToDaySerial(FromDaySerial(s)), s) << s;
  }
}

TEST(CivilTime, IsoTextAndValidity) {
  EXPECT_EQ(ToIsoText({2040, 2, 6, 6, 28, 15}), "2040-02-06 06:28:15");
  EXPECT_EQ(ParseIsoText("2000-02-29 23:59:59"), (CivilTime{2000, 2, 29, 23, 59, 59}));
  EXPECT_FALSE(ParseIsoText("1900-02-29 00:00:00"));
  EXPECT_FALSE(ParseIsoText("2000-01-01 00:00:00x"));
  EXPECT_FALSE(ParseIsoText("2000-13-01 00:00:00"));
}

// SleepFor moves the monotonic time and the local time together: three seconds carry the local
// time past midnight into the next year, and a Deadline expires exactly when its 40 ms have been
// advanced.
TEST(VirtualClock, MovesOnlyWhenTold) {
  VirtualClock clock({2026, 12, 31, 23, 59, 58});
  const auto t0 = clock.Monotonic();
  EXPECT_EQ(clock.Monotonic(), t0);
  clock.SleepFor(seconds(3));
  EXPECT_EQ(clock.Monotonic() - t0, seconds(3));
  EXPECT_EQ(clock.LocalNow(), (CivilTime{2027, 1, 1, 0, 0, 1}));
  Deadline d(clock, milliseconds(40));
  EXPECT_FALSE(d.Expired());
  clock.Advance(milliseconds(40));
  EXPECT_TRUE(d.Expired());
}

}  // namespace
}  // namespace fl::base
