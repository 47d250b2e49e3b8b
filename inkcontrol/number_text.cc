/*
 * Reads and writes numbers as text. NumberLength scans the number grammar and decides how many
 * characters count, and Parse converts just those characters. WholeNumber and LeadingNumber differ
 * only in whether the number must fill the trimmed text. NumberAsText and RoundHalfEven stand
 * apart: they turn values back into text and into integers.
 */
#include "inkcontrol/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace fl::ink {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of `text`, 0 when there is none.
size_t NumberLength(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent counts only with at least one digit, so "1.5e" and "1e+" stop before the "e" and
  // give lengths 3 and 1.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const size_t expStart = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j > expStart) i = j;
  }
  return i;
}

double Parse(std::string_view number) {
  // strtod needs a terminated string, which a string_view does not give. The copy holds only
  // characters that NumberLength accepted.
  const std::string copy(number);
  const double v = std::strtod(copy.c_str(), nullptr);
  // An overflowing exponent such as "1e999" gives infinity, which is clamped to the largest finite
  // double of the same sign.
  return std::isfinite(v) ? v : (v < 0 ? -std::numeric_limits<double>::max()
                                       : std::numeric_limits<double>::max());
}

std::string_view TrimBlanksAround(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<double> WholeNumber(std::string_view text) {
  text = TrimBlanksAround(text);
  const size_t n = NumberLength(text);
  if (n == 0 || n != text.size()) return std::nullopt;
  return Parse(text);
}

double LeadingNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  const size_t n = NumberLength(text);
  return n == 0 ? 0.0 : Parse(text.substr(0, n));
}

std::string NumberAsText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

int32_t RoundHalfEven(double value) {
  // The negated comparisons also send NaN to the minimum, and values at or past either limit are
  // clamped.
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  const double floor = std::floor(value);
  const double diff = value - floor;
  double result = floor;
  // A half goes up only from an odd floor. For example, -2.5 has floor -3 and fmod -1, so it gives
  // -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) result = floor + 1;
  return static_cast<int32_t>(result);
}

}  // namespace fl::ink
