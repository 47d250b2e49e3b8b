/*
 * Keeps a property bag as an ordered list of key and Variant pairs, found by a linear scan that
 * ignores case, and turns it to and from its text file form. Write checks the refused keys first,
 * then rejects missing and object values, then stores, replaces or drops the entry by comparing it
 * with the save default through SameValue. Serialize writes the magic line and then one escaped
 * key, type tag and value per entry through EncodeValue. Parse reads the same lines back, checks
 * each one with DecodeValue and refuses empty or repeated keys, so any malformed text ends in
 * ComError 380.
 */
#include "platform/com/property_bag.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/base/atomic_file.h"
#include "platform/base/escape.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::com {

namespace {

// The first line of every bag file. Parse accepts it with or without a trailing carriage return
// and refuses any file whose first line differs.
constexpr std::string_view kMagic = "FLBAG 1";

// Every key lookup in this file goes through here, so "Priority" and "PRIORITY" are one key. The
// stored spelling is the one written first.
bool SameKey(std::string_view a, std::string_view b) { return base::EqualsIgnoringCase(a, b); }

// Every parse failure raises error 380 with the reason appended. A bad file therefore reaches the
// host as a ComError, never as a crash.
[[noreturn]] void NotABag(const std::string& why) {
  throw ComError(kErrInvalidPropertyValue, "PropertyBag", "not a property bag: " + why);
}

// Two lowercase digits per byte, high nibble first: {0x00, 0x40, 0xFF} becomes "0040ff".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Value of one hexadecimal digit in either case, or -1 for any other character, which Unhex treats
// as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Inverse of Hex. Accepts either case and returns nullopt for an odd length ("012") or a non-digit
// ("0g"). An empty text gives an empty byte vector.
std::optional<std::vector<uint8_t>> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Parses the whole text as an integer: from_chars must succeed and consume every character.
// "70000" as int16_t fails as out of range, and " 1", "+1" or "1x" fail as well.
template <class Int>
std::optional<Int> ParseInt(std::string_view text) {
  Int v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// One value as "TYPE\tVALUE".
std::string EncodeValue(const Variant& v) {
  // Each tag written here must match a branch of DecodeValue, or a saved bag will not load back.
  switch (v.Type()) {
    case VarType::kEmpty: return "EMPTY\t";
    case VarType::kByte: return "U1\t" + v.ToText();
    case VarType::kInt16: return "I2\t" + v.ToText();
    case VarType::kInt32: return "I4\t" + v.ToText();
    case VarType::kDouble: {
      // %.17g prints enough significant digits for a double to parse back to the same value, so
      // 0.1 survives Serialize and then Parse exactly.
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.ToDouble());
      return std::string("R8\t") + buf;
    }
    case VarType::kBool: return std::string("BOOL\t") + (v.ToBool() ? "1" : "0");
    // The escaping has to keep tabs and newlines inside a text from splitting the line. Parse
    // reverses it with PercentUnescape.
    case VarType::kText: return "STR\t" + base::PercentEscape(v.ToText());
    case VarType::kBytes: return "BYTES\t" + Hex(v.ToBytes());
    // Only the picture's file bytes are written; DecodeValue rebuilds the Picture from them.
    case VarType::kPicture: return "PICTURE\t" + Hex(v.ToPicture().fileBytes);
    case VarType::kMissing:
    case VarType::kObject:  // never stored (Write refuses it)
      return "EMPTY\t";
  }
  return "EMPTY\t";
}

// Turns a type tag and its text back into a Variant. It throws error 380 naming the line for an
// unknown tag or for a value that does not fit its tag. bad always throws through NotABag, so *v
// is reached only after a successful parse.
Variant DecodeValue(std::string_view type, std::string_view text, size_t line) {
  const std::string where = "line " + std::to_string(line);
  auto bad = [&](const char* what) { NotABag(where + ": " + what); };
  if (type == "EMPTY") return Variant();
  if (type == "U1") {
    auto v = ParseInt<uint8_t>(text);
    if (!v) bad("not a byte");
    return Variant(*v);
  }
  if (type == "I2") {
    auto v = ParseInt<int16_t>(text);
    if (!v) bad("not a 16-bit integer");
    return Variant(*v);
  }
  if (type == "I4") {
    auto v = ParseInt<int32_t>(text);
    if (!v) bad("not a 32-bit integer");
    return Variant(*v);
  }
  if (type == "R8") {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // R8 also refuses infinities and NaN, so "nan" is rejected even though from_chars accepts it.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
      bad("not a number");
    }
    return Variant(v);
  }
  // Only the exact texts "1" and "0" are Booleans; "yes" or "True" are refused.
  if (type == "BOOL") {
    if (text == "1") return Variant(true);
    if (text == "0") return Variant(false);
    bad("not a Boolean");
  }
  if (type == "STR") {
    auto v = base::PercentUnescape(text);
    if (!v) bad("bad escape in a text");
    return Variant(std::move(*v));
  }
  // BYTES and PICTURE share the hex body and differ only in the Variant they build.
  if (type == "BYTES" || type == "PICTURE") {
    auto v = Unhex(text);
    if (!v) bad("bad hexadecimal bytes");
    if (type == "BYTES") return Variant(std::move(*v));
    return Variant(Picture{std::move(*v)});
  }
  bad("unknown value type");
  return Variant();
}

}  // namespace

// Values of the same type compare directly. Otherwise `other` is converted to the value's type
// first, so Int16 0 equals Int32 0 and True equals 1. A conversion that throws, such as text "abc"
// to a number, counts as not equal.
bool SameValue(const Variant& value, const Variant& other) {
  if (value.Type() == other.Type()) return value == other;
  try {
    return value == other.ConvertTo(value.Type());
  } catch (const ComError&) {
    return false;
  }
}

// Linear scan in insertion order. At most one entry can match, since Write and Parse never add a
// key that is already present.
const Variant* PropertyBag::Find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (SameKey(k, key)) return &v;
  }
  return nullptr;
}

// Returns a copy. The load default comes back whenever the key is absent, including after Write
// dropped it for equalling its save default.
Variant PropertyBag::Read(std::string_view key, const Variant& loadDefault) const {
  const Variant* v = Find(key);
  return v != nullptr ? *v : loadDefault;
}

bool PropertyBag::Contains(std::string_view key) const { return Find(key) != nullptr; }

void PropertyBag::Write(std::string_view key, const Variant& value,
                        const std::optional<Variant>& saveDefault) {
  // Refusals are checked first, so a refused key throws even for an invalid value, and the bag is
  // left unchanged.
  for (const auto& [k, number] : refused_) {
    if (SameKey(k, key)) {
      throw ComError(number, "PropertyBag", "the container refused the property " + std::string(key));
    }
  }
  if (value.IsMissing()) {
    throw ComError(kErrInvalidPropertyValue, "PropertyBag", "no value for " + std::string(key));
  }
  if (value.IsObject()) {
    throw ComError(kErrInvalidPropertyValue, "PropertyBag",
                   "an object cannot be kept in a bag: " + std::string(key));
  }
  // drop is decided before the search. An equal value erases an existing entry and is never
  // appended. For example, writing Int16 0 with save default 0 over a stored 2 removes the 2.
  const bool drop = saveDefault.has_value() && SameValue(value, *saveDefault);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (SameKey(it->first, key)) {
      if (drop) {
        // erase invalidates it; the return that follows keeps the loop from advancing a dead
        // iterator.
        entries_.erase(it);
      } else {
        it->second = value;
      }
      return;
    }
  }
  // New keys go at the end, which gives Keys its first-written order. Replacing a value keeps the
  // entry's position and the key's old spelling.
  if (!drop) entries_.emplace_back(std::string(key), value);
}

std::vector<std::string> PropertyBag::Keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

// Refusals accumulate and are matched ignoring case. Clear empties only the entries and leaves the
// refusals in place.
void PropertyBag::RefuseKey(std::string_view key, int32_t number) {
  refused_.emplace_back(std::string(key), number);
}

// Entries are written in stored order, so parsing the result gives the same Keys. An empty bag
// serialises to the magic line alone.
std::string PropertyBag::Serialize() const {
  std::string out(kMagic);
  out += '\n';
  for (const auto& [k, v] : entries_) {
    out += base::PercentEscape(k);
    out += '\t';
    out += EncodeValue(v);
    out += '\n';
  }
  return out;
}

PropertyBag PropertyBag::Parse(std::string_view text) {
  PropertyBag bag;
  size_t lineNo = 0;
  bool sawMagic = false;
  // Splits on '\n' one line at a time. A last line without a newline is still read, and a trailing
  // newline adds no empty line, because the loop stops once the text runs out.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    // Strips one carriage return so CRLF files parse the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line must be the magic, even when it is blank. Blank lines are skipped only after
    // it.
    if (!sawMagic) {
      if (line != kMagic) NotABag("the first line is not \"" + std::string(kMagic) + "\"");
      sawMagic = true;
      continue;
    }
    if (line.empty()) continue;
    const size_t t1 = line.find('\t');
    // Both tabs are required, so "Key\tI2" with no value field is refused. The value is the rest
    // of the line after the second tab.
    const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) NotABag("line " + std::to_string(lineNo) + ": not key, type, value");
    auto key = base::PercentUnescape(line.substr(0, t1));
    // Refuses an empty key ("\tI2\t1") and a key whose escapes do not decode.
    if (!key || key->empty()) NotABag("line " + std::to_string(lineNo) + ": bad key");
    // Repeats are found ignoring case, so "Key" followed by "key" is refused.
    if (bag.Contains(*key)) NotABag("line " + std::to_string(lineNo) + ": key " + *key + " twice");
    Variant value = DecodeValue(line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1), lineNo);
    // Entries are appended directly rather than through Write, so refusals and save defaults play
    // no part in loading.
    bag.entries_.emplace_back(std::move(*key), std::move(value));
  }
  // Only empty text gets here without the magic, since every first line either is the magic or
  // throws.
  if (!sawMagic) NotABag("the file is empty");
  return bag;
}

void PropertyBag::SaveFile(const std::filesystem::path& path) const {
  base::WriteFileAtomic(path, Serialize());
}

PropertyBag PropertyBag::LoadFile(const std::filesystem::path& path) {
  return Parse(base::ReadWholeText(path));
}

}  // namespace fl::com
