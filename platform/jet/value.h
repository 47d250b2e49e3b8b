// The values that travel through the database engine: DAO's field types and
// a variant that holds one value of any of them, Null included. Dates are
// naive civil times rounded to whole seconds (the desktop's day serials,
// 0.0 = 1899-12-30); Currency is a count of ten-thousandths; texts are UTF-8.
//
// A Double read from decimal digits that a double cannot give back (more
// than 15 significant digits: "9007199254740993", "1234567890123.123456")
// keeps those digits beside it (FromDecimalText): its kind is Double and
// AsDouble gives the nearest double, while ToText and Digits give the
// digits as they were read, so a target that stores digits keeps every one
// and a typed target can tell that a double would change the value.
//
// Coercion into a field's type follows what the engine does on assignment:
// numbers convert between each other (to an integer type by rounding half to
// even, out of range -> error 3421), a text converts to a number or a date
// when it reads as one, a Boolean is -1/0 as a number and "True"/"False" as a
// text. A value that cannot become the field's type raises JetError 3421.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/civil_time.h"

namespace fl::jet {

// DAO's field type numbers.
enum class FieldType : int16_t {
  kBoolean = 1,
  kByte = 2,
  kInteger = 3,
  kLong = 4,
  kCurrency = 5,
  kSingle = 6,
  kDouble = 7,
  kDate = 8,
  kBinary = 9,
  kText = 10,
  kLongBinary = 11,
  kMemo = 12,
};

bool IsValidFieldType(int32_t type);
// "Boolean", "Byte", "Integer", "Long", "Currency", "Single", "Double",
// "Date/Time", "Binary", "Text", "OLE Object", "Memo".
std::string_view FieldTypeName(FieldType type);

struct Null {
  bool operator==(const Null&) const = default;
};
// The digits of a number that a double cannot give back: "[-]d[.d]", no
// leading zeros in the whole part but one, no trailing zeros after the
// point, no point without decimals.
struct DecimalDigits {
  std::string text;
  bool operator==(const DecimalDigits&) const = default;
};
struct Currency {
  int64_t tenThousandths = 0;
  bool operator==(const Currency&) const = default;
};
using Bytes = std::vector<uint8_t>;

class Value {
 public:
  enum class Kind { kEmpty, kNull, kBool, kByte, kInt16, kInt32, kCurrency, kSingle, kDouble, kDate, kText, kBytes };

  Value() = default;
  Value(Null) : v_(Null{}) {}                      // NOLINT: implicit on purpose
  Value(bool v) : v_(v) {}                         // NOLINT
  Value(uint8_t v) : v_(v) {}                      // NOLINT
  Value(int16_t v) : v_(v) {}                      // NOLINT
  Value(int32_t v) : v_(v) {}                      // NOLINT
  Value(Currency v) : v_(v) {}                     // NOLINT
  Value(float v) : v_(v) {}                        // NOLINT
  Value(double v) : v_(v) {}                       // NOLINT
  Value(base::CivilTime v) : v_(v) {}              // NOLINT
  Value(std::string v) : v_(std::move(v)) {}       // NOLINT
  Value(std::string_view v) : v_(std::string(v)) {}  // NOLINT
  Value(const char* v) : v_(std::string(v)) {}     // NOLINT
  Value(Bytes v) : v_(std::move(v)) {}             // NOLINT

  static Value MakeNull() { return Value(Null{}); }
  // The number a decimal text "[+-]digits[.digits]" (blanks around it
  // allowed) names: a Double, with the text's digits kept beside it when
  // the nearest double does not give them back (then also past the range
  // of a double, whose nearest value is an infinity). Nothing for any
  // other text.
  static std::optional<Value> FromDecimalText(std::string_view text);

  Kind GetKind() const {
    const size_t i = v_.index();
    return i == kDigitsIndex ? Kind::kDouble : static_cast<Kind>(i);
  }
  bool IsNull() const { return GetKind() == Kind::kNull; }
  bool IsEmpty() const { return GetKind() == Kind::kEmpty; }
  bool IsNullOrEmpty() const { return IsNull() || IsEmpty(); }

  bool AsBool() const { return std::get<bool>(v_); }
  uint8_t AsByte() const { return std::get<uint8_t>(v_); }
  int16_t AsInt16() const { return std::get<int16_t>(v_); }
  int32_t AsInt32() const { return std::get<int32_t>(v_); }
  Currency AsCurrency() const { return std::get<Currency>(v_); }
  float AsSingle() const { return std::get<float>(v_); }
  double AsDouble() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    return NearestDouble();
  }
  // The digits a Double keeps because the double cannot give them back;
  // null for every other value.
  const std::string* Digits() const {
    const auto* d = std::get_if<DecimalDigits>(&v_);
    return d ? &d->text : nullptr;
  }
  const base::CivilTime& AsDate() const { return std::get<base::CivilTime>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const Bytes& AsBytes() const { return std::get<Bytes>(v_); }

  // The value as a number (Boolean True = -1, a date = its day serial, a
  // text that reads as a number); JetError 3421 otherwise.
  double ToNumber() const;
  // The value as a text: a Double's kept digits as they are, numbers in
  // their shortest decimal form with "." as
  // the decimal point, Currency with up to four decimals, a date as
  // "YYYY-MM-DD HH:MM:SS" ("YYYY-MM-DD" at midnight), a Boolean as
  // "True"/"False", bytes as they are. Null and empty give "".
  std::string ToText() const;

  // The value converted to a field of `type` (Null and empty stay Null).
  // Throws JetError 3421 "Data type conversion error.".
  Value CoerceTo(FieldType type) const;

  bool operator==(const Value& o) const = default;

 private:
  explicit Value(DecimalDigits d) : v_(std::move(d)) {}
  double NearestDouble() const;

  // DecimalDigits stands last, after the alternatives Kind numbers.
  static constexpr size_t kDigitsIndex = 12;
  std::variant<std::monostate, Null, bool, uint8_t, int16_t, int32_t, Currency, float, double,
               base::CivilTime, std::string, Bytes, DecimalDigits>
      v_;
};

// A double gives back every decimal number of at most this many
// significant digits.
inline constexpr size_t kDoubleDigits = 15;

// A double in its shortest form that reads back to the same double ("0.5",
// "1E+20" is never used: "1e+20"). Used for texts of Single and Double.
std::string ShortestText(double v);
std::string ShortestText(float v);

}  // namespace fl::jet
