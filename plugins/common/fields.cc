/*
 * Defines the shared column and row records and the readers that view a value as text, integer,
 * double, bool or bytes. FieldInfo keeps its name in a fixed zero-filled array. FieldValue is a
 * tagged union whose String and Binary kinds own heap buffers, handled through Clear, TakeOver,
 * CopyFrom and Release. A copy trims a String's trailing blanks and takes its length from the
 * first zero byte, while a move hands the buffer over unchanged; SettleAsCopy brings a value to
 * the copied form in place. Each ValueAs function first rejects null-like values through
 * IsNullValue and then converts by kind.
 */
#include "plugins/common/fields.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/text.h"

FieldInfo::FieldInfo() : name_{}, type_(kFieldUnset), size_(0), decimals_(0), extra_(0) {}

FieldInfo::FieldInfo(std::string_view name, uint8_t type, uint16_t size, uint8_t decimals, int32_t extra)
    : name_{}, type_(type), size_(size), decimals_(decimals), extra_(extra) {
  SetName(name);
}

void FieldInfo::SetName(std::string_view name) {
  // The cut is the smallest of the size, 127 and the first zero byte. For example, 126 'n' bytes
  // followed by a two-byte sequence give n = 127; name[127] is a continuation byte, so n backs up
  // to 126 and the lone lead byte is dropped as well.
  size_t n = std::min(name.size(), kNameBytes - 1);
  const size_t nul = name.find('\0');
  if (nul != std::string_view::npos) n = std::min(n, nul);
  // Never cut inside a UTF-8 sequence: back up over continuation bytes.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  // Zeroing all 128 bytes keeps the array terminated and leaves no bytes of an earlier, longer
  // name behind the terminator.
  std::memset(name_, 0, kNameBytes);
  std::memcpy(name_, name.data(), n);
}

// A null text counts as length 0 and yields a one-byte buffer holding only the terminator. Only
// 0x20 is trimmed, so "A\tB\n " loses just its final blank.
char* TrimCopy(const char* text, uint32_t length) {
  if (text == nullptr) length = 0;
  uint32_t kept = length;
  while (kept > 0 && text[kept - 1] == ' ') --kept;
  char* out = new char[kept + 1];
  if (kept > 0) std::memcpy(out, text, kept);
  out[kept] = '\0';
  return out;
}

namespace {

// An unset value that owns nothing.
void Clear(FieldValue& v) {
  v.kind = kValueUnset;
  v.length = 0;
  // Zeroing raw zeros the whole union, so a Bool, which sets only the byte b, leaves the rest of
  // raw zero.
  v.data.raw = 0;
}

// Hands `from`'s buffer to `to` unchanged and leaves `from` unset; `to`
// owns nothing before.
void TakeOver(FieldValue& to, FieldValue& from) {
  to.kind = from.kind;
  to.length = from.length;
  to.data.raw = from.data.raw;
  // Clearing the source makes its destructor free nothing, which leaves the buffer with a single
  // owner.
  Clear(from);
}

// A copy of `size` bytes; none for no bytes.
uint8_t* NewBytes(const uint8_t* bytes, size_t size) {
  // Null or empty input gives no buffer, so an empty Binary holds a null pointer with length 0.
  if (bytes == nullptr || size == 0) return nullptr;
  auto* copy = new uint8_t[size];
  std::memcpy(copy, bytes, size);
  return copy;
}

}  // namespace

FieldValue::FieldValue() { Clear(*this); }

FieldValue::FieldValue(const FieldValue& other) {
  // CopyFrom never frees, so it needs a target that owns nothing.
  Clear(*this);
  CopyFrom(other);
}

FieldValue::FieldValue(FieldValue&& other) noexcept { TakeOver(*this, other); }

FieldValue& FieldValue::operator=(const FieldValue& other) {
  if (this == &other) return *this;
  Release();
  CopyFrom(other);
  return *this;
}

FieldValue& FieldValue::operator=(FieldValue&& other) noexcept {
  // Without this check, Release would free this value's buffer and TakeOver would then copy the
  // cleared state, losing the value.
  if (this == &other) return *this;
  Release();
  TakeOver(*this, other);
  return *this;
}

FieldValue::~FieldValue() { Release(); }

// Only String and Binary own a buffer. The kind is checked first because for any other kind the
// union holds a number, not a pointer.
void FieldValue::Release() {
  if (kind == kValueString) delete[] data.text;
  if (kind == kValueBinary) delete[] data.bytes;
  Clear(*this);
}

// Mirrors CopyFrom in place. A null text gets an owned empty buffer, as TrimCopy(nullptr, 0) would
// give a copy.
void FieldValue::SettleAsCopy() {
  if (kind == kValueString) {
    if (data.text == nullptr) {
      data.text = TrimCopy(nullptr, 0);
      length = 0;
      return;
    }
    // For "AB  " with length 4, kept falls to 2, so text[2] becomes zero and the length becomes 2.
    // With StringCountingZero("AB  ") the length is 5 and text[4] is the zero byte, so nothing is
    // trimmed and strlen gives 4.
    uint32_t kept = length;
    while (kept > 0 && data.text[kept - 1] == ' ') --kept;
    data.text[kept] = '\0';
    length = static_cast<uint32_t>(std::strlen(data.text));
  } else if (kind == kValueBinary && (data.bytes == nullptr || length == 0)) {
    delete[] data.bytes;
    data.bytes = nullptr;
  }
}

// A String's length comes from strlen of the trimmed copy, not from the source's length. The kind
// is written last, after the data.
void FieldValue::CopyFrom(const FieldValue& other) {
  if (other.kind == kValueString) {
    char* text = TrimCopy(other.data.text, other.length);
    data.text = text;
    length = static_cast<uint32_t>(std::strlen(text));
  } else if (other.kind == kValueBinary) {
    data.bytes = NewBytes(other.data.bytes, other.length);
    length = other.length;
  } else {
    // Numeric kinds and Null/Unset copy the raw bits and the length, so an empty Date keeps length
    // 0 and stays null.
    data.raw = other.data.raw;
    length = other.length;
  }
  kind = other.kind;
}

namespace {

FieldValue Make(ValueKind kind, uint32_t length) {
  FieldValue v;
  v.kind = kind;
  v.length = length;
  return v;
}

FieldValue Make32(ValueKind kind, int32_t x) {
  FieldValue v = Make(kind, 4);
  v.data.i32 = x;
  return v;
}

char* NewText(std::string_view text, size_t extraZeros) {
  // The () zero-fills the array, so the text is terminated and extraZeros adds zero bytes after
  // it.
  char* buffer = new char[text.size() + 1 + extraZeros]();
  std::memcpy(buffer, text.data(), text.size());
  return buffer;
}

}  // namespace

FieldValue FieldValue::String(std::string_view text) {
  FieldValue v = Make(kValueString, static_cast<uint32_t>(text.size()));
  v.data.text = NewText(text, 0);
  return v;
}

FieldValue FieldValue::StringCountingZero(std::string_view text) {
  // For "abc" the length is 4 and the buffer is 5 zeroed bytes. This keeps the length + 1 rule,
  // and a copy trims nothing because the last counted byte is zero, not a blank.
  FieldValue v = Make(kValueString, static_cast<uint32_t>(text.size() + 1));
  v.data.text = NewText(text, 1);
  return v;
}

FieldValue FieldValue::Int32(int32_t x) { return Make32(kValueInt32, x); }
FieldValue FieldValue::Int64(int64_t x) {
  FieldValue v = Make(kValueInt64, 8);
  v.data.i64 = x;
  return v;
}
FieldValue FieldValue::Double(double x) {
  FieldValue v = Make(kValueDouble, 8);
  v.data.d = x;
  return v;
}
FieldValue FieldValue::Bool(bool x) {
  FieldValue v = Make(kValueBool, 1);
  v.data.b = x ? 1 : 0;
  return v;
}
FieldValue FieldValue::Date(int32_t x) { return Make32(kValueDate, x); }
FieldValue FieldValue::Time(int32_t x) { return Make32(kValueTime, x); }
FieldValue FieldValue::Timestamp(uint64_t packed) {
  FieldValue v = Make(kValueTimestamp, 8);
  v.data.raw = packed;
  return v;
}
// IsNullValue treats length 0 as empty only for Date, Time and Timestamp; any other kind made here
// is not null.
FieldValue FieldValue::EmptyOf(ValueKind kind) { return Make(kind, 0); }
FieldValue FieldValue::Binary(std::span<const uint8_t> bytes) {
  FieldValue v = Make(kValueBinary, static_cast<uint32_t>(bytes.size()));
  v.data.bytes = NewBytes(bytes.data(), bytes.size());
  return v;
}
FieldValue FieldValue::Null() { return Make(kValueNull, 0); }

std::string_view FieldValue::Text() const {
  // Stops at the first zero byte, which can come before length (as with StringCountingZero).
  if (kind != kValueString || data.text == nullptr) return {};
  return std::string_view(data.text, std::strlen(data.text));
}

std::span<const uint8_t> FieldValue::Bytes() const {
  if (kind != kValueBinary || data.bytes == nullptr) return {};
  return std::span<const uint8_t>(data.bytes, length);
}

uint64_t PackTimestamp(const fl::base::CivilTime& t) { return fl::base::PackFormsTimestamp(t); }

std::optional<fl::base::CivilTime> UnpackTimestamp(uint64_t packed) {
  // The desktop databases the plug-ins write hold the years 100 to 9999.
  auto t = fl::base::UnpackFormsTimestamp(packed);
  // A year below 100 turns a valid unpack into nothing; a failed unpack passes through as nothing.
  if (t && t->year < 100) return std::nullopt;
  return t;
}

bool IsNullValue(const FieldValue& v) {
  // Decides by kind and length alone: an Int32 of 0, a Date of 0 with length 4 and an empty String
  // are all not null.
  switch (v.kind) {
    case kValueNull:
    case kValueUnset:
      return true;
    case kValueDate:
    case kValueTime:
    case kValueTimestamp:
      return v.length == 0;
    default:
      return false;
  }
}

namespace {

// Accepts only a whole base-10 integer after trimming, so " 42 " gives 42 while "12x" and "1.5"
// give nothing. errno catches out-of-range values.
std::optional<int64_t> ParseInt(std::string_view text) {
  const std::string s(fl::base::TrimBlanks(text));
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
  return static_cast<int64_t>(v);
}

// A double rounded to the nearest integer; nothing when out of range.
std::optional<int64_t> Rounded(double d) {
  // 9.2e18 is below INT64_MAX (about 9.22e18), so llround cannot overflow. Halves round away from
  // zero: 2.5 gives 3 and -2.5 gives -3.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(d));
}

std::optional<double> ParseDouble(std::string_view text) {
  const std::string s(fl::base::TrimBlanks(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod also reads "inf" and "nan" and overflows to infinity; isfinite rejects all of these.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> ValueAsText(const FieldValue& v) {
  if (IsNullValue(v)) return std::nullopt;
  char buf[64];
  switch (v.kind) {
    case kValueString:
      return std::string(v.Text());
    case kValueInt32:
    case kValueDate:
    case kValueTime:
      return std::to_string(v.data.i32);
    case kValueInt64:
      return std::to_string(v.data.i64);
    case kValueTimestamp:
      return std::to_string(v.data.raw);
    case kValueDouble:
      if (!std::isfinite(v.data.d)) return std::nullopt;
      // %.15g prints 2.5 as "2.5" and 1e20 as "1e+20". A Timestamp prints its packed bits as an
      // unsigned decimal.
      std::snprintf(buf, sizeof buf, "%.15g", v.data.d);
      return std::string(buf);
    case kValueBool:
      return std::string(v.data.b ? "1" : "0");
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> ValueAsInt64(const FieldValue& v) {
  if (IsNullValue(v)) return std::nullopt;
  switch (v.kind) {
    case kValueInt32:
    case kValueDate:
    case kValueTime:
      return v.data.i32;
    case kValueInt64:
      return v.data.i64;
    case kValueTimestamp:
      // Timestamp bits above INT64_MAX give nothing rather than a negative number.
      return v.data.raw <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(static_cast<int64_t>(v.data.raw))
                                                           : std::nullopt;
    case kValueBool:
      return v.data.b ? 1 : 0;
    case kValueDouble:
      return Rounded(v.data.d);
    case kValueString: {
      // The integer parse comes first, so large integer texts stay exact beyond double precision.
      // Only if it fails is the text read as a double and rounded: "2.5" gives 3 and "1e3" gives
      // 1000.
      if (auto i = ParseInt(v.Text())) return i;
      if (auto d = ParseDouble(v.Text())) return Rounded(*d);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> ValueAsDouble(const FieldValue& v) {
  if (IsNullValue(v)) return std::nullopt;
  switch (v.kind) {
    case kValueDouble:
      return std::isfinite(v.data.d) ? std::optional<double>(v.data.d) : std::nullopt;
    case kValueString:
      return ParseDouble(v.Text());
    default:
      // Other kinds go through ValueAsInt64, so Bool true gives 1.0 and Binary gives nothing. A
      // String is parsed directly so it keeps its fraction.
      if (auto i = ValueAsInt64(v)) return static_cast<double>(*i);
      return std::nullopt;
  }
}

std::optional<bool> ValueAsBool(const FieldValue& v) {
  if (IsNullValue(v)) return std::nullopt;
  switch (v.kind) {
    case kValueBool:
      return v.data.b != 0;
    case kValueString: {
      const std::string_view t = fl::base::TrimBlanks(v.Text());
      if (t.empty()) return std::nullopt;
      // Only the first letter counts, so "yes" gives true and "no" or "nan" gives false. Any other
      // text falls back to a number, with "0" false and "2" true.
      const char c = t.front();
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return true;
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return false;
      if (auto d = ParseDouble(t)) return *d != 0;
      return std::nullopt;
    }
    case kValueBinary:
      return std::nullopt;
    default:
      // Going through ValueAsDouble rather than ValueAsInt64 makes a Double of 0.4 true instead of
      // rounding it to 0.
      if (auto d = ValueAsDouble(v)) return *d != 0;
      return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> ValueAsBytes(const FieldValue& v) {
  // IsNullValue is not consulted, so an empty Binary gives an empty vector, and a String gives its
  // bytes up to the first zero byte.
  if (v.kind == kValueBinary) {
    auto b = v.Bytes();
    return std::vector<uint8_t>(b.begin(), b.end());
  }
  if (v.kind == kValueString) {
    auto t = v.Text();
    return std::vector<uint8_t>(t.begin(), t.end());
  }
  return std::nullopt;
}
