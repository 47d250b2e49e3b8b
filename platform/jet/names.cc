/*
 * Turns names into the form under which they compare: NameKey builds it by dropping trailing
 * blanks and lowering ASCII letters, SameName makes the same check without allocating, IsValidName
 * applies Jet's naming rules and QuoteIdentifier wraps a name for SQLite.
 */
#include "platform/jet/names.h"

namespace fl::jet {

std::string NameKey(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string key(name.substr(0, end));
  for (char& c : key) {
    // Only ASCII letters change, so the UTF-8 bytes of other letters stay as given.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  // NameKey of both, compared without making them.
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name.front() == ' ') return false;
  size_t chars = 0;
  for (unsigned char c : name) {
    // Continuation bytes (10xxxxxx) are skipped, so "é", two bytes, counts once toward 64.
    if ((c & 0xC0) != 0x80) ++chars;  // count code points, not bytes
    if (c < 0x20 || c == 0x7F || c == '.' || c == '!' || c == '`' || c == '[' || c == ']') return false;
  }
  return chars <= 64 && !NameKey(name).empty();
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Example: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace fl::jet
