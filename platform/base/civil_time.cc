/*
 * Converts between civil date-times and counts of days or seconds, all through one day count from
 * 1970-01-01. DaysFromCivil and CivilFromDays map dates to and from that count, while
 * FromEpochSeconds and SecondsFromEpochDays shift it by an epoch's day offset and add the time of
 * day. FloorDiv keeps negative counts rounding down, so times before an epoch land on the right
 * day. The packed forms timestamp and the ISO text read and write the same CivilTime fields.
 */
#include "platform/base/civil_time.h"

#include <cmath>
#include <cstdio>

namespace fl::base {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 back to 1904-01-01 and to 1899-12-30.
const int64_t kDays1904 = DaysFromCivil(1904, 1, 1);
// Computed when the program starts, not at compile time: kDays1904 is -24107 and kDays1899 is
// -25569.
const int64_t kDays1899 = DaysFromCivil(1899, 12, 30);

// C++ division truncates toward zero; this rounds down instead: FloorDiv(-1, 86400) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Howard Hinnant's days-from-civil inverse.
void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  // The shift makes day 0 the 1st of March of year 0, so each counted year ends with its leap day.
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Removes the leap days of each 4, 100 and 400 years before dividing by 365; mp then counts
  // months from March (0) to February (11).
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next civil year.
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int64_t SecondsFromEpochDays(const CivilTime& t, int64_t epochDays) {
  return (DaysFromCivil(t.year, t.month, t.day) - epochDays) * kSecondsPerDay +
         int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
}

CivilTime FromEpochSeconds(int64_t seconds, int64_t epochDays) {
  CivilTime t;
  // rest stays in 0..86399 for negative seconds too: -1 gives days -1 and rest 86399, 23:59:59 of
  // the day before.
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t rest = seconds - days * kSecondsPerDay;
  CivilFromDays(days + epochDays, t.year, t.month, t.day);
  t.hour = static_cast<int32_t>(rest / 3600);
  t.minute = static_cast<int32_t>((rest % 3600) / 60);
  t.second = static_cast<int32_t>(rest % 60);
  return t;
}

}  // namespace

int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  // Counts the year from March, mirroring CivilFromDays; DaysFromCivil(1970, 1, 1) is 0.
  const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsValid(const CivilTime& t) {
  // The year is not bounded here; day is checked against the month's length below.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const int last = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day <= last;
}

int64_t SecondsSince1904(const CivilTime& t) { return SecondsFromEpochDays(t, kDays1904); }

CivilTime FromSecondsSince1904(int64_t seconds) { return FromEpochSeconds(seconds, kDays1904); }

uint32_t ToPalmDate(const CivilTime& t) {
  const int64_t s = SecondsSince1904(t);
  // Both ends are inclusive, and an out-of-range time gives the same 0 as 1904-01-01 00:00:00
  // itself.
  if (s < 0 || s > kPalmDateMax) return 0;
  return static_cast<uint32_t>(s);
}

CivilTime FromPalmDate(uint32_t palm) { return FromSecondsSince1904(palm); }

uint64_t PackFormsTimestamp(const CivilTime& t) {
  // For 2001: century byte 20 + 100 = 0x78, year byte 1 + 100 = 0x65.
  const uint64_t c = static_cast<uint64_t>(t.year / 100 + 100) & 0xFF;
  const uint64_t y = static_cast<uint64_t>(t.year % 100 + 100) & 0xFF;
  uint64_t v = c;
  for (int32_t part : {static_cast<int32_t>(y), t.month, t.day, t.hour, t.minute, t.second}) {
    v = (v << 8) | (static_cast<uint64_t>(part) & 0xFF);
  }
  return v;
}

std::optional<CivilTime> UnpackFormsTimestamp(uint64_t packed) {
  if ((packed >> 56) != 0) return std::nullopt;
  // byte(0) is bits 48..55, the century; byte(6) is the lowest byte, the second.
  const auto byte = [packed](int i) { return static_cast<int32_t>((packed >> (8 * (6 - i))) & 0xFF); };
  CivilTime t;
  t.year = (byte(0) - 100) * 100 + (byte(1) - 100);
  t.month = byte(2);
  t.day = byte(3);
  t.hour = byte(4);
  t.minute = byte(5);
  t.second = byte(6);
  if (byte(0) < 100 || byte(1) < 100 || byte(1) > 199 || t.year < 1 || t.year > 9999 || !IsValid(t))
    return std::nullopt;
  return t;
}

double ToDaySerial(const CivilTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) - kDays1899;
  // 1900-01-01 12:00 gives days 2 and frac 0.5, so 2.5.
  const double frac = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / kSecondsPerDay;
  // Before 1899-12-30 the whole part counts back and the fraction still
  // counts forward: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

CivilTime FromDaySerial(double serial) {
  // Infinity and NaN give the date of serial 0.
  if (!std::isfinite(serial)) return CivilTime{1899, 12, 30, 0, 0, 0};
  const double whole = std::trunc(serial);
  // The fraction's size is used for either sign and rounded to a whole second: -1.25 gives whole
  // -1, secs 21600.
  int64_t secs = std::llround(std::fabs(serial - whole) * kSecondsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a whole day: 0.9999999 becomes 1899-12-31 00:00:00, and -1.9999999 becomes
  // 1899-12-28 00:00:00.
  if (secs >= kSecondsPerDay) {
    secs -= kSecondsPerDay;
    days += serial < 0 ? -1 : 1;
  }
  // For -1.25: -86400 + 21600 = -64800 seconds, which FromEpochSeconds splits into day -1 at
  // 06:00.
  return FromEpochSeconds(days * kSecondsPerDay + secs, kDays1899);
}

std::string ToIsoText(const CivilTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::optional<CivilTime> ParseIsoText(const std::string& text) {
  CivilTime t;
  int consumed = 0;
  // %n stores how many characters were read, so trailing text is refused; %d itself skips blanks
  // before each number and takes a sign.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%n", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &consumed) != 6 ||
      static_cast<size_t>(consumed) != text.size() || !IsValid(t))
    return std::nullopt;
  return t;
}

}  // namespace fl::base
