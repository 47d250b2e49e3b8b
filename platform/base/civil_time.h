// Naive civil date-times (no time zone) and the two epochs the system counts
// from: Palm dates (seconds since 1904-01-01) and the desktop's day serials
// (days since 1899-12-30, the fraction being the time of day).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace fl::base {

struct CivilTime {
  int32_t year = 1904;
  int32_t month = 1;   // 1..12
  int32_t day = 1;     // 1..31
  int32_t hour = 0;    // 0..23
  int32_t minute = 0;  // 0..59
  int32_t second = 0;  // 0..59
  auto operator<=>(const CivilTime&) const = default;
};

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before).
int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day);
// True when the fields name a real date and time of day.
bool IsValid(const CivilTime& t);

// Whole seconds from 1904-01-01 00:00:00 to t (negative before 1904).
int64_t SecondsSince1904(const CivilTime& t);
CivilTime FromSecondsSince1904(int64_t seconds);

// The largest Palm date: 2040-02-06 06:28:15.
inline constexpr int64_t kPalmDateMax = 4294967295LL;
// A time as a Palm date; times outside 1904-01-01 00:00:00 ..
// 2040-02-06 06:28:15 give 0.
uint32_t ToPalmDate(const CivilTime& t);
CivilTime FromPalmDate(uint32_t palm);

// Day serials of the desktop's dates: 0.0 is 1899-12-30 00:00:00, 1.5 is
// 1899-12-31 12:00:00. Times are rounded to whole seconds.
double ToDaySerial(const CivilTime& t);
CivilTime FromDaySerial(double serial);

// The forms engine's packed timestamp: century + 100, (year mod 100) + 100,
// month, day, hour, minute, second, one byte each, most significant first,
// in the low 56 bits (2001-03-04 05:06:07 is 0x0078650304050607).
uint64_t PackFormsTimestamp(const CivilTime& t);
// The date and time a packed timestamp holds; nothing when it holds none:
// a bit above the low 56 set, a century byte below 100, a year byte outside
// 100..199, a year outside 1..9999, or no real date and time of day.
std::optional<CivilTime> UnpackFormsTimestamp(uint64_t packed);

// "YYYY-MM-DD HH:MM:SS", for logs and tests.
std::string ToIsoText(const CivilTime& t);
std::optional<CivilTime> ParseIsoText(const std::string& text);

}  // namespace fl::base
