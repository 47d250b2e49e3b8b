// The desktop's regional settings: one fixed en-US profile (LANGID 0x0409),
// used wherever numbers and dates are turned into text "by the regional
// settings" and read back. The order of texts in the desktop's sorted lists
// is the same profile's collation (collation/collation.h, a library of its
// own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/civil_time.h"

namespace fl::base {

class Regional {
 public:
  // The one profile of the system.
  static const Regional& Get();

  uint16_t LangId() const { return 0x0409; }
  char DecimalPoint() const { return '.'; }
  char ThousandsSeparator() const { return ','; }

  // --- numbers ---
  // A number as the desktop turns it into text: up to 15 significant
  // digits, "." as decimal point, no grouping, "-" when negative, no
  // trailing zeros ("1234.5", "0.25", "-3", "1E+20", "1.5E-07").
  std::string NumberText(double value) const;
  std::string NumberText(int64_t value) const;
  // With thousands separators and a fixed count of decimals
  // ("1,234,567.50" for 1234567.5 and 2 decimals).
  std::string GroupedNumber(double value, int32_t decimals) const;
  // Reads a number in either form above: blanks around, a sign, thousands
  // separators, a decimal point and an exponent are accepted. nullopt for
  // anything else (empty text, letters, "1.2.3").
  std::optional<double> ParseNumber(std::string_view text) const;

  // --- dates and times ---
  // Short date "M/d/yyyy": "1/5/2004".
  std::string ShortDate(const CivilTime& t) const;
  // Long time "h:mm:ss AM/PM": "12:00:00 AM", "1:05:09 PM".
  std::string LongTime(const CivilTime& t) const;
  // Time of day "hh:mm:ss" on a 24-hour clock: "09:05:03".
  std::string TimeOfDay24(const CivilTime& t) const;
  // The general date: short date, a blank, long time. A time of exactly
  // 00:00:00 shows only the date; the date 1899-12-30 (day serial 0) shows
  // only the time ("12:00:00 AM" for serial 0 itself).
  std::string GeneralDate(const CivilTime& t) const;
  std::string GeneralDate(double daySerial) const;

  // Reads a date, a time or both back: the forms above, also "M/d/yy"
  // (two-digit years 00-29 -> 20xx, 30-99 -> 19xx), "-" in place of "/",
  // ISO "yyyy-mm-dd", times "h:mm", "h:mm:ss" on a 24-hour clock or with
  // "AM"/"PM" (any case, blank optional). A time alone gives the date
  // 1899-12-30; a date alone the time 00:00:00. nullopt when the text is not
  // a valid date or time.
  std::optional<CivilTime> ParseDate(std::string_view text) const;
};

}  // namespace fl::base
