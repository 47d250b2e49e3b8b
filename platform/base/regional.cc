/*
 * Formats and parses numbers, dates and times for one shared profile. A small Cursor walks the
 * text: ParseDate tries a date on a copy of the cursor, keeps it only on success, then reads an
 * optional time, and the whole text must be used up. Number output uses 15 significant digits
 * (NumberText) or fixed decimals with grouped thousands (GroupedNumber). Date output is
 * month/day/year with a 12-hour AM/PM time.
 */
#include "platform/base/regional.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/base/text.h"

namespace fl::base {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A small cursor over the text being parsed.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool AtEnd() const { return i >= s.size(); }
  char Peek() const { return AtEnd() ? '\0' : s[i]; }
  void SkipBlanks() {
    while (!AtEnd() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Up to maxDigits digits as a number; the count read goes to *count.
  bool Number(int32_t* value, int* count, int maxDigits) {
    int32_t v = 0;
    int n = 0;
    while (!AtEnd() && IsDigit(s[i]) && n < maxDigits) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n == 0 || (!AtEnd() && IsDigit(s[i]))) return false;
    *value = v;
    if (count) *count = n;
    return true;
  }
};

bool ParseDatePart(Cursor& c, CivilTime* t) {
  int32_t a = 0, b = 0, y = 0;
  int na = 0, ny = 0;
  if (!c.Number(&a, &na, 4)) return false;
  char sep = c.Peek();
  if (sep != '/' && sep != '-') return false;
  ++c.i;
  if (!c.Number(&b, nullptr, 2)) return false;
  if (c.Peek() != sep) return false;
  ++c.i;
  // A four-digit first number means year-month-day; otherwise the order is month/day/year, and a
  // three-digit first number is rejected.
  if (na == 4) {  // yyyy-mm-dd
    int32_t d = 0;
    if (!c.Number(&d, nullptr, 2)) return false;
    t->year = a;
    t->month = b;
    t->day = d;
    return true;
  }
  if (na > 2 || !c.Number(&y, &ny, 4)) return false;
  // One or two year digits pivot at 30: "1/2/05" gives 2005, "1/2/75" gives 1975.
  if (ny <= 2) y += y < 30 ? 2000 : 1900;
  t->year = y;
  t->month = a;
  t->day = b;
  return true;
}

bool ParseTimePart(Cursor& c, CivilTime* t) {
  int32_t h = 0, m = 0, s = 0;
  if (!c.Number(&h, nullptr, 2)) return false;
  if (c.Peek() != ':') return false;
  ++c.i;
  if (!c.Number(&m, nullptr, 2)) return false;
  if (c.Peek() == ':') {
    ++c.i;
    if (!c.Number(&s, nullptr, 2)) return false;
  }
  c.SkipBlanks();
  const char p = LowerAscii(c.Peek());
  // AM/PM needs an hour of 1 to 12: 12 AM becomes 0, 3 PM becomes 15, 12 PM stays 12.
  if ((p == 'a' || p == 'p') && c.i + 1 < c.s.size() && LowerAscii(c.s[c.i + 1]) == 'm') {
    c.i += 2;
    if (h < 1 || h > 12) return false;
    if (p == 'a' && h == 12) h = 0;
    if (p == 'p' && h != 12) h += 12;
  }
  t->hour = h;
  t->minute = m;
  t->second = s;
  return true;
}

std::string TwoDigits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
  return buf;
}

}  // namespace

const Regional& Regional::Get() {
  // A function-local static, so all callers share one instance that is built on the first call.
  static const Regional profile;
  return profile;
}

std::string Regional::NumberText(double value) const {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Also catches -0, which would otherwise print as "-0".
  if (value == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  // "1e+20" -> "1E+20", "1.5e-07" stays with two exponent digits.
  for (char& ch : s)
    if (ch == 'e') ch = 'E';
  return s;
}

std::string Regional::NumberText(int64_t value) const { return std::to_string(value); }

std::string Regional::GroupedNumber(double value, int32_t decimals) const {
  if (!std::isfinite(value)) return NumberText(value);
  // Decimals are clamped to 0..15; the 512-byte buffer holds the fixed form of even the largest
  // finite double, and an error still falls back to NumberText.
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return NumberText(value);
  std::string s(buf, res.ptr);
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t intEnd = s.find('.');
  if (intEnd == std::string::npos) intEnd = s.size();
  std::string out;
  for (size_t i = 0; i < intEnd; ++i) {
    // A separator goes before each digit whose remaining count is a multiple of 3: "1234567" gives
    // 1, 234, 567 in three groups.
    if (i > 0 && (intEnd - i) % 3 == 0) out += ThousandsSeparator();
    out += s[i];
  }
  out += s.substr(intEnd);
  // "-0.00" is shown as "0.00".
  bool allZero = out.find_first_not_of("0.,") == std::string::npos;
  return (negative && !allZero) ? "-" + out : out;
}

std::optional<double> Regional::ParseNumber(std::string_view text) const {
  text = TrimBlanks(text);
  std::string clean;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A leading '+' is dropped because std::from_chars does not accept one.
    if (text[i] == '-') clean += '-';
    ++i;
  }
  bool digits = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      clean += c;
      digits = true;
    } else if (c == ThousandsSeparator() && digits && i + 1 < text.size() && IsDigit(text[i + 1])) {
      continue;
    } else {
      break;
    }
  }
  if (i < text.size() && text[i] == DecimalPoint()) {
    clean += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      clean += text[i];
      digits = true;
    }
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    clean += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
    bool expDigits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      clean += text[i];
      expDigits = true;
    }
    if (!expDigits) return std::nullopt;
  }
  // Any character left over makes the whole text invalid.
  if (i != text.size()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
  return v;
}

std::string Regional::ShortDate(const CivilTime& t) const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d/%d/%04d", static_cast<int>(t.month), static_cast<int>(t.day),
                static_cast<int>(t.year));
  return buf;
}

std::string Regional::LongTime(const CivilTime& t) const {
  // Hour 0 shows as 12 AM and 13 as 1 PM: 13:05:09 gives "1:05:09 PM".
  int32_t h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return std::to_string(h12) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second) +
         (t.hour < 12 ? " AM" : " PM");
}

std::string Regional::TimeOfDay24(const CivilTime& t) const {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string Regional::GeneralDate(const CivilTime& t) const {
  // The default date that ParseDate gives a time-only text is shown as the time alone.
  if (t.year == 1899 && t.month == 12 && t.day == 30) return LongTime(t);
  if (t.hour == 0 && t.minute == 0 && t.second == 0) return ShortDate(t);
  return ShortDate(t) + " " + LongTime(t);
}

std::string Regional::GeneralDate(double daySerial) const { return GeneralDate(FromDaySerial(daySerial)); }

std::optional<CivilTime> Regional::ParseDate(std::string_view text) const {
  Cursor c{TrimBlanks(text)};
  if (c.s.empty()) return std::nullopt;
  // Starts at 1899-12-30 midnight, so a text with only a time keeps that date and one with only a
  // date keeps midnight.
  CivilTime t{1899, 12, 30, 0, 0, 0};
  bool haveDate = false;
  bool haveTime = false;
  // Date first (a date holds "/" or "-" right after its first number).
  {
    // Parsing a copy leaves c untouched when "12:30" fails as a date, so the same text is then
    // read as a time.
    Cursor probe = c;
    CivilTime d = t;
    if (ParseDatePart(probe, &d)) {
      t.year = d.year;
      t.month = d.month;
      t.day = d.day;
      c = probe;
      haveDate = true;
    }
  }
  c.SkipBlanks();
  if (!c.AtEnd()) {
    if (!ParseTimePart(c, &t)) return std::nullopt;
    haveTime = true;
    c.SkipBlanks();
  }
  if (!c.AtEnd() || (!haveDate && !haveTime)) return std::nullopt;
  if (!IsValid(t)) return std::nullopt;
  return t;
}

}  // namespace fl::base
