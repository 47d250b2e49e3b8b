/*
 * Splits a table record into its fields by their length prefixes, turns each field's bytes into a
 * typed value by the column's type letter, and then maps that value onto the kind of column it is
 * written to. DecodeRecord walks the record once and hands each value's bytes to Convert.
 * ColumnValue is called afterwards for each column and uses DateFromDigits and TimeOfDay for the
 * date and time parts. Decoded values hold their own strings and numbers, so nothing in them
 * points back into the record bytes.
 */
#include "converters/qltable/record_decoder.h"

#include <bit>
#include <cstring>

#include "platform/base/ansi.h"
#include "platform/base/text.h"
#include "platform/pdb/be_codec.h"

namespace fl::converters::qltable {
namespace {

// False on an empty part, so a missing date or time part fails instead of reading as zero.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Callers pass only strings that AllDigits has accepted; no sign or overflow is handled.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Looks for "ink" anywhere in the bytes, ignoring case: OR-ing with 0x20 folds 'I', 'N' and 'K'
// onto their lower-case forms.
bool HasInk(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if ((bytes[i] | 0x20) == 'i' && (bytes[i + 1] | 0x20) == 'n' && (bytes[i + 2] | 0x20) == 'k') return true;
  }
  return false;
}


// Each fixed-width numeric letter checks the exact width and otherwise leaves kind at kEmpty, so a
// value of the wrong size gives an empty column instead of a partial number.
DecodedValue Convert(std::span<const uint8_t> v, char letter) {
  DecodedValue out;
  const std::string_view raw(reinterpret_cast<const char*>(v.data()), v.size());
  switch (letter) {
    case 'C': {
      std::string bytes;
      bytes.reserve(raw.size());
      // Zero bytes are dropped anywhere in the value, not only as padding at its end.
      for (char c : raw) {
        if (c != '\0') bytes.push_back(c);
      }
      out.kind = DecodedValue::Kind::kText;
      out.text = base::AnsiCodec::ToUtf8(bytes);
      break;
    }
    case 'G':
      out.kind = DecodedValue::Kind::kBytes;
      // The binary bytes are kept unconverted in text; ColumnValue decides later whether they
      // become bytes or text.
      out.text.assign(raw);
      break;
    case 'L':
      out.kind = DecodedValue::Kind::kBool;
      // Any 'T' or 't' anywhere in the value makes it true; everything else, 'Y' included, is
      // false.
      out.boolean = raw.find_first_of("Tt") != std::string_view::npos;
      break;
    case 'N':
      if (v.size() == 4) {
        out.kind = DecodedValue::Kind::kLong;
        out.long32 = static_cast<int32_t>(pdb::be::Get32(v.data()));
      }
      break;
    case 'F':
      if (v.size() == 8) {
        out.kind = DecodedValue::Kind::kDouble;
        out.real = std::bit_cast<double>(pdb::be::Get64(v.data()));
      }
      break;
    case 'Q':
    case 'S':
      if (v.size() == 8) {
        out.kind = DecodedValue::Kind::kInt64;
        out.int64 = static_cast<int64_t>(pdb::be::Get64(v.data()));
      }
      break;
    case 'D':
      // A value that names no date is refused, never stored as another day.
      if (const auto date = DateFromDigits(raw)) {
        out.kind = DecodedValue::Kind::kDate;
        out.date = *date;
      } else {
        out.kind = DecodedValue::Kind::kBadDate;
      }
      break;
    case 'T':
      out.kind = DecodedValue::Kind::kTime;
      // Spaces are trimmed first, then at most 8 characters are kept, the width of the "hh:mm:ss"
      // form that TimeOfDay expects.
      out.text = base::AnsiCodec::ToUtf8(base::TrimSpaces(raw).substr(0, 8));
      break;
    default:
      out.kind = DecodedValue::Kind::kText;
      out.text = base::AnsiCodec::ToUtf8(raw);
      break;
  }
  return out;
}

}  // namespace

std::optional<base::CivilTime> DateFromDigits(std::string_view s) {
  if (s.size() < 6) return std::nullopt;
  // Year, month and day come from the first four, the next two and the last two characters:
  // "20240315" gives 2024, 03 and 15. Characters between the month and the day are never looked
  // at.
  const std::string_view y = s.substr(0, 4), m = s.substr(4, 2), d = s.substr(s.size() - 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return std::nullopt;
  // A month or day past its range names no day: carried into the next
  // month it would become another date without a word, and the upload
  // into dBase refuses it too, so both routes write the same table.
  const base::CivilTime t{static_cast<int32_t>(ToInt(y)), static_cast<int32_t>(ToInt(m)),
                          static_cast<int32_t>(ToInt(d)), 0, 0, 0};
  if (t.year < 1 || t.year > 9999 || !base::IsValid(t)) return std::nullopt;
  return t;
}

std::optional<base::CivilTime> TimeOfDay(std::string_view s) {
  // Only the exact form "hh:mm:ss" is accepted, as in "13:05:09"; the range of each part is left
  // to IsValid.
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  if (!AllDigits(s.substr(0, 2)) || !AllDigits(s.substr(3, 2)) || !AllDigits(s.substr(6, 2))) return std::nullopt;
  base::CivilTime t{1899, 12, 30, ToInt(s.substr(0, 2)), ToInt(s.substr(3, 2)), ToInt(s.substr(6, 2))};
  if (!base::IsValid(t)) return std::nullopt;
  return t;
}

void DecodeRecord(std::span<const uint8_t> rec, const std::vector<ImportField>& fields,
                  std::vector<DecodedValue>& out) {
  // Every column is reset to empty first, so fields that the record ends before, or marks with a
  // zero length, stay empty.
  out.assign(fields.size(), DecodedValue{});
  const size_t len = rec.size();
  size_t p = 0;
  size_t k = 0;
  while (p < len) {
    // Bytes left after the last field are ignored.
    if (++k > fields.size()) break;
    size_t l = rec[p];
    if (l == 0) {
      p += 1;
      continue;
    }
    // For FF 01 00 the length is 256. p moves onto the second length byte, so the value starts at
    // p+1, just as it does after a one-byte length.
    if (l == 255) {
      // p+2 must lie inside the record for both length bytes, at p+1 and p+2, to exist.
      if (p + 2 >= len) break;  // the two length bytes are missing
      l = pdb::be::Get16(rec.data() + p + 1);
      p += 2;
      if (l == 0) {
        p += 1;
        continue;
      }
    }
    const ImportField& field = fields[k - 1];
    if (field.typeLetter == 'G') {
      // Only the first five value bytes are searched. Without "ink" among them, the first byte is
      // reserved and is taken off the value's length.
      const size_t lookEnd = std::min(len, p + 6);
      if (!HasInk(rec.subspan(std::min(p + 1, len), lookEnd - std::min(p + 1, len)))) {
        p += 1;
        l -= 1;
      }
    }
    // Both ends are clamped to the record, so a length that runs past the end gives only the bytes
    // that exist, and none at all when p+1 is already at the end.
    const size_t from = std::min(p + 1, len);
    const size_t to = std::min(p + 1 + l, len);
    if (to > from) out[k - 1] = Convert(rec.subspan(from, to - from), field.typeLetter);
    // For 03 'a' 'b' 'c' the value is bytes 1..3 and p moves to 4, the next length byte.
    p = p + l + 1;
  }
}

std::optional<jet::Value> ColumnValue(const DecodedValue& v, const ImportField& field, jet::FieldType type) {
  using K = DecodedValue::Kind;
  using T = jet::FieldType;
  // Memo columns count as text, so 64-bit values reach them as decimal digits.
  const bool textColumn = type == T::kText || type == T::kMemo;
  switch (v.kind) {
    case K::kEmpty:
    case K::kBadDate: return std::nullopt;
    case K::kText: return jet::Value(v.text);
    case K::kBytes:
      // Any other column gets the bytes read as single-byte code-page text.
      if (type == T::kLongBinary || type == T::kBinary) return jet::Value(jet::Bytes(v.text.begin(), v.text.end()));
      return jet::Value(base::AnsiCodec::ToUtf8(v.text));
    case K::kBool: return jet::Value(v.boolean);
    case K::kLong: return jet::Value(v.long32);
    case K::kDouble: return jet::Value(v.real);
    case K::kInt64:
      if (textColumn) return jet::Value(std::to_string(v.int64));
      if (type == T::kDate) {
        // A "Q" value in a date column is passed on as a plain number. Only "S" is unpacked as a
        // timestamp, and one that does not unpack leaves the column empty.
        if (field.typeLetter != 'S') return jet::Value(static_cast<double>(v.int64));
        if (auto t = base::UnpackFormsTimestamp(static_cast<uint64_t>(v.int64))) return jet::Value(*t);
        return std::nullopt;
      }
      // The conversion to double keeps every digit only for magnitudes up to 2^53.
      return jet::Value(static_cast<double>(v.int64));
    case K::kDate: return jet::Value(v.date);
    case K::kTime:
      if (type == T::kDate) {
        // Time text that is not "hh:mm:ss" falls through and is written as text, even to a date
        // column.
        if (auto t = TimeOfDay(v.text)) return jet::Value(*t);
      }
      return jet::Value(v.text);
  }
  return std::nullopt;
}

}  // namespace fl::converters::qltable
