#include "platform/com/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/base/text.h"
#include "platform/com/com_error.h"

namespace fl::com {

namespace {

// Both helpers are [[noreturn]], so the switches below can end a case in a call to them with no
// return after it.
[[noreturn]] void Overflow() { throw ComError(kErrOverflow, "Variant", "Overflow"); }
[[noreturn]] void TypeMismatch() { throw ComError(kErrTypeMismatch, "Variant", "Type mismatch"); }

// The number a text holds: optional sign, digits with an optional fraction
// and exponent, blanks around it. Anything else is a type mismatch.
double ParseNumber(std::string_view text) {
  // Blanks are trimmed first, so "  12 " parses. A text of only blanks is a type mismatch, never
  // 0.
  std::string_view t = base::TrimBlanks(text);
  if (t.empty()) TypeMismatch();
  std::string_view body = t;
  bool negative = false;
  // The sign is stripped here and applied at the end because from_chars accepts a leading '-' but
  // not '+'. After stripping, a second sign as in "+-1" is caught by the check below.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Only a digit or '.' may start the body, so "inf" and "nan", which from_chars would otherwise
  // read, are type mismatches.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) {
    TypeMismatch();
  }
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::general);
  // A trailing character, as in "12abc", fails here. When from_chars matches nothing it leaves end
  // at the start of the body, and the body is non-empty, so that fails here too.
  if (end != body.data() + body.size()) TypeMismatch();
  // Out of range, as "1e999", is an overflow, not a mismatch. Because the end check comes first,
  // "1e999x" is a mismatch.
  if (ec == std::errc::result_out_of_range) Overflow();
  if (ec != std::errc()) TypeMismatch();
  return negative ? -value : value;
}

// Rounds half to even and checks the range of the target.
template <class Int>
Int RoundToInt(double v) {
  // NaN would pass both range comparisons below, so it is rejected first; infinities fail the
  // range check.
  if (std::isnan(v)) Overflow();
  double r = std::nearbyint(v);  // default rounding mode: half to even
  // The range is checked on the rounded value. For uint8_t, 255.4 rounds to 255 and passes, 255.5
  // rounds to 256 and overflows, and -0.4 rounds to -0, which is not below 0.
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max())) {
    Overflow();
  }
  return static_cast<Int>(r);
}

// %.15G keeps at most 15 significant digits and drops trailing zeros, so 0.5 gives "0.5" and 1e20
// gives "1E+20". Zero is handled first so that -0.0 also gives "0".
std::string DoubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  return buf;
}

}  // namespace

// The final return covers values outside the enumerators named in the switch.
std::string_view VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty: return "Empty";
    case VarType::kInt16: return "Integer";
    case VarType::kInt32: return "Long";
    case VarType::kDouble: return "Double";
    case VarType::kText: return "String";
    case VarType::kBool: return "Boolean";
    case VarType::kBytes: return "Byte()";
    case VarType::kByte: return "Byte";
    case VarType::kPicture: return "Picture";
    case VarType::kObject: return "Object";
    case VarType::kMissing: return "Error";
  }
  return "Unknown";
}

// The alternatives of value_ are ordered differently from the VarType numbers, so each index is
// mapped by hand. Index 0, the monostate, falls to the default and reads as kEmpty.
VarType Variant::Type() const {
  switch (value_.index()) {
    case 1: return VarType::kInt16;
    case 2: return VarType::kInt32;
    case 3: return VarType::kDouble;
    case 4: return VarType::kBool;
    case 5: return VarType::kText;
    case 6: return VarType::kBytes;
    case 7: return VarType::kByte;
    case 8: return VarType::kPicture;
    case 9: return VarType::kMissing;
    case 10: return VarType::kObject;
    default: return VarType::kEmpty;
  }
}

// Byte arrays (6), pictures (8), missing arguments (9) and objects (10) have no number and throw.
// True is -1, as in Basic.
double Variant::ToDouble() const {
  switch (value_.index()) {
    case 0: return 0;
    case 1: return std::get<int16_t>(value_);
    case 2: return std::get<int32_t>(value_);
    case 3: return std::get<double>(value_);
    case 4: return std::get<bool>(value_) ? -1 : 0;
    case 5: return ParseNumber(std::get<std::string>(value_));
    case 7: return std::get<uint8_t>(value_);
    default: TypeMismatch();
  }
}

uint8_t Variant::ToByte() const {
  if (value_.index() == 7) return std::get<uint8_t>(value_);
  return RoundToInt<uint8_t>(ToDouble());
}

int32_t Variant::ToInt32() const {
  switch (value_.index()) {
    case 1: return std::get<int16_t>(value_);
    case 2: return std::get<int32_t>(value_);
    default: return RoundToInt<int32_t>(ToDouble());
  }
}

int16_t Variant::ToInt16() const {
  if (value_.index() == 1) return std::get<int16_t>(value_);
  return RoundToInt<int16_t>(ToDouble());
}

// A text is matched against "True"/"False" before it is parsed. So " false " is false, "0" is
// false and "2" is true, while "" or "yes" is a type mismatch.
bool Variant::ToBool() const {
  switch (value_.index()) {
    case 4: return std::get<bool>(value_);
    case 5: {
      std::string_view t = base::TrimBlanks(std::get<std::string>(value_));
      if (base::EqualsIgnoringCase(t, "True")) return true;
      if (base::EqualsIgnoringCase(t, "False")) return false;
      return ParseNumber(t) != 0;
    }
    default: return ToDouble() != 0;
  }
}

// Bytes are copied one to one into the text without any UTF-8 check.
std::string Variant::ToText() const {
  switch (value_.index()) {
    case 0: return {};
    case 1: return std::to_string(std::get<int16_t>(value_));
    case 2: return std::to_string(std::get<int32_t>(value_));
    case 3: return DoubleText(std::get<double>(value_));
    case 4: return std::get<bool>(value_) ? "True" : "False";
    case 5: return std::get<std::string>(value_);
    case 6: {
      const auto& b = std::get<std::vector<uint8_t>>(value_);
      return std::string(b.begin(), b.end());
    }
    case 7: return std::to_string(std::get<uint8_t>(value_));
    default: TypeMismatch();
  }
}

Picture Variant::ToPicture() const {
  switch (value_.index()) {
    case 0: return {};
    case 8: return std::get<Picture>(value_);
    default: TypeMismatch();
  }
}

std::shared_ptr<Dispatch> Variant::ToObject() const {
  if (!IsObject()) TypeMismatch();
  return std::get<std::shared_ptr<Dispatch>>(value_);
}

// A single byte (index 7) is not a byte array and throws here.
std::vector<uint8_t> Variant::ToBytes() const {
  switch (value_.index()) {
    case 0: return {};
    case 5: {
      const auto& s = std::get<std::string>(value_);
      return std::vector<uint8_t>(s.begin(), s.end());
    }
    case 6: return std::get<std::vector<uint8_t>>(value_);
    default: TypeMismatch();
  }
}

// kEmpty succeeds from any source, and kMissing only from a missing argument. Every other target
// throws whatever its To… method throws.
Variant Variant::ConvertTo(VarType type) const {
  switch (type) {
    case VarType::kEmpty: return Variant();
    case VarType::kInt16: return Variant(ToInt16());
    case VarType::kInt32: return Variant(ToInt32());
    case VarType::kDouble: return Variant(ToDouble());
    case VarType::kBool: return Variant(ToBool());
    case VarType::kText: return Variant(ToText());
    case VarType::kBytes: return Variant(ToBytes());
    case VarType::kByte: return Variant(ToByte());
    case VarType::kPicture: return Variant(ToPicture());
    case VarType::kObject: return Variant(ToObject());
    case VarType::kMissing:
      if (IsMissing()) return *this;
      break;
  }
  TypeMismatch();
}

}  // namespace fl::com
