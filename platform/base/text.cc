/*
 * Implements the ASCII text helpers. Case mapping works byte by byte through LowerAscii and
 * UpperAscii, and the prefix, suffix and contains checks all reduce to EqualsIgnoringCase on
 * equal-length slices. The trims return views into their argument, valid only while it lives.
 */
#include "platform/base/text.h"

namespace fl::base {

std::string ToLowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

std::string ToUpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes above 0x7F pass LowerAscii unchanged and so compare as themselves.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size is checked first so substr is never asked for more than the text has; "CONN" against
  // "CONNECT" is false at once.
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  // Tries each start from 0 to text.size() - needle.size(). An empty needle matches at 0.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (EqualsIgnoringCase(text.substr(i, needle.size()), needle)) return true;
  return false;
}

std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    // For "A|b|" the last separator is at 3, so start becomes 4 = size; find then fails and the
    // empty tail becomes the third field.
    start = at + 1;
  }
}

namespace {

// Strips the front first, then the back. A text made only of trimmed bytes empties in the first
// loop, so the second does nothing.
template <typename IsTrimmed>
std::string_view TrimWhere(std::string_view s, IsTrimmed trimmed) {
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  return TrimWhere(s, [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view TrimSpaces(std::string_view s) {
  return TrimWhere(s, [](char c) { return c == ' '; });
}

// Unlike TrimBlanks, also drops carriage returns, but only at the end: a CRLF line loses its "\r"
// while a leading "\r" stays.
std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string HexText(std::span<const uint8_t> bytes, HexCase letters, std::string_view prefix) {
  const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(prefix.size() + 2 * bytes.size());
  out += prefix;
  for (uint8_t b : bytes) {
    // The high nibble comes first: 0x1A gives '1' then 'a' ('A' in upper case).
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace fl::base
