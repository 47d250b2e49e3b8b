/*
 * Converts a value between its kinds and the twelve field types, and gives it as text. CoerceTo
 * routes each conversion through ToNumber or ToText, then range-checks the result; a conversion
 * that cannot be made raises kErrConversion. FromDecimalText reads a plain decimal into a double
 * when the double gives the same digits back. Otherwise it keeps the digits themselves, which
 * ToText returns unchanged and NearestDouble turns back into a number.
 */
#include "platform/jet/value.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/jet/error.h"

namespace fl::jet {

bool IsValidFieldType(int32_t type) { return type >= 1 && type <= 12; }

std::string_view FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::kBoolean: return "Boolean";
    case FieldType::kByte: return "Byte";
    case FieldType::kInteger: return "Integer";
    case FieldType::kLong: return "Long";
    case FieldType::kCurrency: return "Currency";
    case FieldType::kSingle: return "Single";
    case FieldType::kDouble: return "Double";
    case FieldType::kDate: return "Date/Time";
    case FieldType::kBinary: return "Binary";
    case FieldType::kText: return "Text";
    case FieldType::kLongBinary: return "OLE Object";
    case FieldType::kMemo: return "Memo";
  }
  return "Unknown";
}

std::string ShortestText(double v) {
  if (std::isnan(v)) return "NaN";
  // The shortest text that reads back as the same number, in plain notation
  // where that is no longer ("500", not "5e+02").
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The float overload of to_chars gives the shortest text for the float itself, so 0.1f reads
// "0.1", not the longer expansion of its double.
std::string ShortestText(float v) {
  if (std::isnan(v)) return "NaN";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// Reads a whole text as a number; blanks around it allowed.
bool ParseNumber(const std::string& text, double& out) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  const std::string core = text.substr(b, e - b);
  // strtod must consume the whole trimmed text: "12abc" stops early and fails. isfinite turns away
  // "inf" and "nan", which strtod would accept.
  char* end = nullptr;
  out = std::strtod(core.c_str(), &end);
  return end == core.c_str() + core.size() && std::isfinite(out);
}

double RoundHalfEven(double v) { return std::nearbyint(v); }  // default rounding mode: to even

// Rounds first, then checks the range. For uint8_t, 2.5 gives 2, and 255.5 gives 256, which
// raises. The negated test also raises on NaN, since NaN fails both comparisons.
template <class T>
T ToInteger(double v) {
  const double r = RoundHalfEven(v);
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
        r <= static_cast<double>(std::numeric_limits<T>::max()))) {
    Raise(kErrConversion);
  }
  return static_cast<T>(r);
}

std::string CurrencyText(Currency c) {
  const bool negative = c.tenThousandths < 0;
  // The magnitude is found in unsigned arithmetic, so the most negative int64 has no signed
  // overflow.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(c.tenThousandths)
                                : static_cast<uint64_t>(c.tenThousandths);
  std::string out = (negative ? "-" : "") + std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    // %04u keeps the leading zeros before the trailing zeros are cut: 500 ten-thousandths give
    // "0500", then "05", so 1.05. 15000 gives "1.5". -12345 gives "-1.2345".
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

}  // namespace

// Takes only an optional sign, digits and an optional "." with digits, with no exponent; "." alone
// or an empty text gives nullopt.
std::optional<Value> Value::FromDecimalText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  std::string_view t = text.substr(b, e - b);
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  std::string_view whole = t.substr(0, i);
  std::string_view fraction;
  if (i < t.size() && t[i] == '.') {
    const size_t from = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    fraction = t.substr(from, i - from);
  }
  if (i != t.size() || (whole.empty() && fraction.empty())) return std::nullopt;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // The text is normalized before it is compared with the double's text: " -007.50 " becomes
  // "-7.5", and "-.5" becomes "-0.5".
  std::string digits = negative ? "-" : "";
  digits.append(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) {
    digits += '.';
    digits.append(fraction);
  }
  double nearest = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), nearest);
  // from_chars reports an error for a number beyond the double range; such a number skips both
  // double paths and keeps its digits.
  const bool inRange = parsed.ec == std::errc();
  // A double gives back every decimal of at most 15 significant digits.
  size_t significant = 0;
  bool leading = true;
  // Leading zeros are not significant: "0.000123" counts 3 digits.
  for (const char c : digits) {
    if (c < '0' || c > '9') continue;
    leading = leading && c == '0';
    significant += !leading;
  }
  if (inRange && significant <= kDoubleDigits) return Value(nearest);
  if (inRange) {
    // The double written with as many decimals as the digits have: the
    // same text when the double gives them back.
    char buf[400];
    // A fraction too long for the buffer makes to_chars fail, and the digits are then kept. Twenty
    // significant digits that the double cannot give back also compare unequal here and keep their
    // digits.
    const auto back = std::to_chars(buf, buf + sizeof buf, nearest, std::chars_format::fixed,
                                    static_cast<int>(fraction.size()));
    if (back.ec == std::errc() && std::string_view(buf, static_cast<size_t>(back.ptr - buf)) == digits) {
      return Value(nearest);
    }
  }
  return Value(DecimalDigits{std::move(digits)});
}

double Value::NearestDouble() const {
  const std::string& digits = std::get<DecimalDigits>(v_).text;
  // The variant must hold DecimalDigits; the kept text gives the double nearest to it.
  return std::strtod(digits.c_str(), nullptr);
}

double Value::ToNumber() const {
  switch (GetKind()) {
    // True counts as -1, not 1.
    case Kind::kBool: return AsBool() ? -1.0 : 0.0;
    case Kind::kByte: return AsByte();
    case Kind::kInt16: return AsInt16();
    case Kind::kInt32: return AsInt32();
    case Kind::kCurrency: return static_cast<double>(AsCurrency().tenThousandths) / 10000.0;
    case Kind::kSingle: return AsSingle();
    case Kind::kDouble: return AsDouble();
    case Kind::kDate: return base::ToDaySerial(AsDate());
    case Kind::kText: {
      double d = 0;
      if (ParseNumber(AsText(), d)) return d;
      Raise(kErrConversion);
    }
    default: Raise(kErrConversion);
  }
}

std::string Value::ToText() const {
  switch (GetKind()) {
    case Kind::kEmpty:
    case Kind::kNull: return "";
    case Kind::kBool: return AsBool() ? "True" : "False";
    case Kind::kByte: return std::to_string(AsByte());
    case Kind::kInt16: return std::to_string(AsInt16());
    case Kind::kInt32: return std::to_string(AsInt32());
    case Kind::kCurrency: return CurrencyText(AsCurrency());
    case Kind::kSingle: return ShortestText(AsSingle());
    case Kind::kDouble: {
      // A Double read from digits a double could not give back returns those digits verbatim.
      if (const std::string* digits = Digits()) return *digits;
      return ShortestText(AsDouble());
    }
    case Kind::kDate: {
      const base::CivilTime& t = AsDate();
      std::string iso = base::ToIsoText(t);
      // At midnight the ISO text is cut to its first 10 characters, the date alone.
      if (t.hour == 0 && t.minute == 0 && t.second == 0) iso.resize(10);
      return iso;
    }
    case Kind::kText: return AsText();
    case Kind::kBytes: return std::string(AsBytes().begin(), AsBytes().end());
  }
  return "";
}

Value Value::CoerceTo(FieldType type) const {
  if (IsNullOrEmpty()) return MakeNull();
  switch (type) {
    case FieldType::kBoolean:
      if (GetKind() == Kind::kBool) return *this;
      if (GetKind() == Kind::kText) {
        const std::string& t = AsText();
        // Only these three spellings per word are read as Booleans. Other texts go through
        // ToNumber, so "0" gives False, and "yes" raises.
        if (t == "True" || t == "true" || t == "TRUE") return true;
        if (t == "False" || t == "false" || t == "FALSE") return false;
      }
      return ToNumber() != 0.0;
    case FieldType::kByte: return ToInteger<uint8_t>(ToNumber());
    case FieldType::kInteger: return ToInteger<int16_t>(ToNumber());
    case FieldType::kLong: return ToInteger<int32_t>(ToNumber());
    case FieldType::kCurrency: {
      if (GetKind() == Kind::kCurrency) return *this;
      // Rounded in ten-thousandths: 1.23456 scales to 12345.6 and rounds to 12346, which is
      // 1.2346. The 9.2e18 bound stays under the int64 limit before the cast.
      const double scaled = RoundHalfEven(ToNumber() * 10000.0);
      if (!(std::fabs(scaled) < 9.2e18)) Raise(kErrConversion);
      return Currency{static_cast<int64_t>(scaled)};
    }
    case FieldType::kSingle: {
      const double d = ToNumber();
      // Values above FLT_MAX in size raise rather than become infinity in the cast.
      if (std::fabs(d) > FLT_MAX) Raise(kErrConversion);
      return static_cast<float>(d);
    }
    // A Double keeps the digits it was read from.
    case FieldType::kDouble: return GetKind() == Kind::kDouble ? *this : Value(ToNumber());
    case FieldType::kDate: {
      if (GetKind() == Kind::kDate) return *this;
      if (GetKind() == Kind::kText) {
        std::string t = AsText();
        // A 10-character text is taken as a date alone and read at midnight. A text that does not
        // parse is tried as a number serial next.
        if (t.size() == 10) t += " 00:00:00";
        if (auto parsed = base::ParseIsoText(t)) return *parsed;
      }
      const double serial = ToNumber();
      // Jet's dates run from 100-01-01 to 9999-12-31.
      if (!(serial >= -657434.0 && serial < 2958466.0)) Raise(kErrConversion);
      return base::FromDaySerial(serial);
    }
    case FieldType::kText:
    case FieldType::kMemo:
      if (GetKind() == Kind::kBytes) Raise(kErrConversion);
      return ToText();
    case FieldType::kBinary:
    case FieldType::kLongBinary:
      if (GetKind() == Kind::kBytes) return *this;
      // A text becomes its bytes one for one, with no code page conversion.
      if (GetKind() == Kind::kText) return Bytes(AsText().begin(), AsText().end());
      Raise(kErrConversion);
  }
  // Reached only with a type value outside the enumerators handled above.
  Raise(kErrConversion);
}

}  // namespace fl::jet
