#include "converters/common/target_values.h"

#include <cmath>

#include "platform/base/ansi.h"
#include "platform/base/text.h"

namespace fl::converters {

namespace {

using jet::FieldType;
using jet::Value;

// The most characters an Excel sheet's text cell holds.
constexpr size_t kExcelTextLimit = 255;

bool HoldsText(FieldType t) { return t == FieldType::kText || t == FieldType::kMemo; }
bool HoldsBytes(FieldType t) { return t == FieldType::kBinary || t == FieldType::kLongBinary; }

// A text through Windows-1252: kChanged (and the text with "?" where a
// character had no byte) when a character was lost.
Fit ThroughCodePage(Value& value) {
  size_t lost = 0;
  const std::string bytes = base::AnsiCodec::FromUtf8(value.AsText(), &lost);
  if (lost == 0) return Fit::kKept;
  value = Value(base::AnsiCodec::ToUtf8(bytes));
  return Fit::kChanged;
}

// A text or binary value of a format that holds text only.
Fit TextOnly(const jet::Field& field, Value& value, size_t limit) {
  Fit fit = Fit::kKept;
  if (value.GetKind() == Value::Kind::kBytes) {
    value = Value(HexText(value.AsBytes()));
  } else if (value.GetKind() == Value::Kind::kText && (HoldsText(field.type) || HoldsBytes(field.type))) {
    fit = ThroughCodePage(value);
  }
  if (value.GetKind() == Value::Kind::kText) {
    // One byte a character in the code page: the byte count is the count
    // the sheet sees.
    size_t chars = 0;
    for (unsigned char c : value.AsText()) chars += (c & 0xC0) != 0x80;
    if (chars > limit) return Fit::kRefused;
  }
  return fit;
}

// False for an infinity or a NaN, which no text or sheet cell holds as a
// number.
bool IsFinite(const Value& value) {
  if (value.GetKind() == Value::Kind::kDouble && !value.Digits()) return std::isfinite(value.AsDouble());
  if (value.GetKind() == Value::Kind::kSingle) return std::isfinite(value.AsSingle());
  return true;
}

// Access keeps the dates of the years 100 to 9999.
bool AccessHoldsDate(const Value& value) {
  return value.GetKind() != Value::Kind::kDate || (value.AsDate().year >= 100 && value.AsDate().year <= 9999);
}

}  // namespace

std::string HexText(std::span<const uint8_t> bytes) {
  return base::HexText(bytes, base::HexCase::kUpper, "0x");
}

Fit FitValue(TableFormat format, const jet::Field& field, Value& value) {
  if (value.IsNullOrEmpty()) return Fit::kKept;
  if (const std::string* digits = value.Digits()) {
    // Digits a double cannot give back: as they are in a text column and a
    // text file; never as the double into a typed column.
    if (HoldsText(field.type)) {
      value = Value(*digits);
    } else if (format != TableFormat::kText) {
      return Fit::kRefused;
    }
  }
  switch (format) {
    case TableFormat::kAccessJet4:
      if (field.type == FieldType::kDate && !AccessHoldsDate(value)) return Fit::kRefused;
      return Fit::kKept;
    case TableFormat::kAccessJet3:
      if (field.type == FieldType::kDate && !AccessHoldsDate(value)) return Fit::kRefused;
      if (value.GetKind() == Value::Kind::kText && HoldsText(field.type)) return ThroughCodePage(value);
      return Fit::kKept;
    case TableFormat::kText:
      if (!IsFinite(value)) return Fit::kRefused;
      return TextOnly(field, value, SIZE_MAX);
    case TableFormat::kExcel: {
      if (field.type == FieldType::kDate) {
        if (value.GetKind() == Value::Kind::kDate && value.AsDate().year < 1900) return Fit::kRefused;
        return Fit::kKept;
      }
      if (!IsFinite(value)) return Fit::kRefused;
      return TextOnly(field, value, kExcelTextLimit);
    }
  }
  return Fit::kKept;
}

}  // namespace fl::converters
