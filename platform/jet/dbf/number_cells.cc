/*
 * Turns numbers into the exact text of a dBase numeric cell of a given width and number of places,
 * and tests whether a cell's text is exactly a given double. Whole doubles below 1e15 take the
 * WholeCellText path. Other doubles try fixed notation at the column's places and keep it only if
 * it reads back as the same double, otherwise falling back to the shortest round-trip digits.
 * Fitting is the shared last step that refuses empty or over-wide text, and DoubleGivesBack
 * compares texts in the normalized Decimal form.
 */
#include "platform/jet/dbf/number_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fl::jet::dbf {

namespace {

// Below this every whole double is exactly its digits as a 64-bit number.
constexpr double kPlainWholeLimit = 1e15;

// A negative width is treated as 0, so every text is refused.
std::optional<std::string> Fitting(std::string text, int32_t width) {
  if (text.empty() || text.size() > static_cast<size_t>(std::max(width, 0))) return std::nullopt;
  return text;
}

// A decimal number as its significant digits (no leading or trailing zeros)
// and the place of the point: the number is 0.<digits> x 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;  // empty for zero
  int64_t point = 0;
};

// Trims blanks and normalizes the text. For " -0.0250 ", all is "00250" with the point at 1, and
// trimming zeros gives digits "25" with point -1 (0.25 x 10^-1). "5e-324" gives digits "5" with
// point -323.
std::optional<Decimal> ParseDecimal(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  Decimal out;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) out.negative = t[i++] == '-';
  std::string all;
  int64_t point = -1;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      all += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int64_t>(all.size());
    } else {
      break;
    }
  }
  if (all.empty()) return std::nullopt;
  if (point < 0) point = static_cast<int64_t>(all.size());
  if (i < t.size()) {
    if (t[i] != 'e' && t[i] != 'E') return std::nullopt;
    ++i;
    int64_t exponent = 0;
    const char* from = t.data() + i + (i < t.size() && t[i] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(from, t.data() + t.size(), exponent);
    // from_chars takes no leading '+', hence the skip above. The bound keeps point far from
    // overflow.
    if (error != std::errc() || end != t.data() + t.size() || exponent > 100000 || exponent < -100000) {
      return std::nullopt;
    }
    point += exponent;
  }
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return out;  // zero, whatever its sign
  const size_t last = all.find_last_not_of('0');
  out.digits = all.substr(first, last - first + 1);
  out.point = point - static_cast<int64_t>(first);
  return out;
}

}  // namespace

// "12.50" with 3 places gives "12.500". With 0 places it gives nothing, yet "12.00" gives "12". A
// '+' sign is dropped, while '-' is kept, even in "-0".
std::optional<std::string> DecimalCellText(std::string_view t, int32_t width, int32_t decimals) {
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  const size_t digitsFrom = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digitsFrom) return std::nullopt;
  const size_t wholeEnd = i;
  std::string_view fraction;
  if (i < t.size()) {
    if (t[i] != '.') return std::nullopt;
    const size_t from = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i != t.size()) return std::nullopt;
    fraction = t.substr(from);
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (!fraction.empty() && decimals <= 0) return std::nullopt;
  std::string out;
  if (t[0] == '-') out += '-';
  out.append(t.substr(digitsFrom, wholeEnd - digitsFrom));
  if (fraction.empty() && decimals <= 0) return Fitting(std::move(out), width);
  out += '.';
  out.append(fraction);
  if (fraction.size() < static_cast<size_t>(decimals)) out.append(static_cast<size_t>(decimals) - fraction.size(), '0');
  return Fitting(std::move(out), width);
}

std::optional<std::string> WholeCellText(int64_t v, int32_t width, int32_t decimals) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  std::string out(buf, end);
  if (decimals > 0) {
    out += '.';
    out.append(static_cast<size_t>(decimals), '0');
  }
  return Fitting(std::move(out), width);
}

std::optional<std::string> DoubleCellText(double v, int32_t width, int32_t decimals) {
  if (!std::isfinite(v) || width <= 0) return std::nullopt;
  decimals = std::clamp(decimals, 0, 255);
  // Negative zero is excluded here so that its sign survives through the fixed path below.
  if (std::fabs(v) < kPlainWholeLimit && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
    return WholeCellText(static_cast<int64_t>(v), width, decimals);
  }
  // %.*f gives at most 309 digits before the point and 255 after it.
  char buf[640];
  const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // 0.25 with 6 places gives "0.250000", which is kept. For 0.1 + 0.2, "0.300000" reads back as
  // 0.3 rather than v, so the shortest form "0.30000000000000004" is used.
  if (fixed.ec == std::errc() && fixed.ptr - buf <= width) {
    double back = 0;
    if (std::from_chars(buf, fixed.ptr, back).ec == std::errc() && back == v) return std::string(buf, fixed.ptr);
  }
  // With no places, the shortest digits could carry a fraction or an exponent, so nothing is
  // given.
  if (decimals == 0) return std::nullopt;
  const auto shortest = std::to_chars(buf, buf + sizeof buf, v);
  return Fitting(std::string(buf, shortest.ptr), width);
}

bool DoubleGivesBack(std::string_view text, double d) {
  if (!std::isfinite(d)) return false;
  const std::optional<Decimal> written = ParseDecimal(text);
  if (!written) return false;
  if (written->digits.empty()) return d == 0;
  if (d == 0 || written->negative != std::signbit(d)) return false;
  // The double's own digits, correctly rounded to as many as the text has.
  const size_t n = written->digits.size();
  if (n > 767) return false;  // past every digit a double has
  char buf[800];
  // "0.100000" has the single digit "1" at point 0. 0.1 printed with one significant digit is
  // "1e-01", which normalizes to the same digits and point, so it matches.
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, static_cast<int>(n - 1));
  if (r.ec != std::errc()) return false;
  const std::optional<Decimal> own = ParseDecimal(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  return own && own->digits == written->digits && own->point == written->point;
}

}  // namespace fl::jet::dbf
