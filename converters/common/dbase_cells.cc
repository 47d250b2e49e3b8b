/*
 * Turns engine fields and values into dBase column layouts and cell bytes. DbaseColumnFor picks
 * each column's letter, width and decimals. PutDbaseCell dispatches on that letter: numeric
 * columns get their text from NumberText, memo and binary columns get an entry in the MemoWriter
 * with its block number in the cell, and other columns get the value's bytes. The caller hands in
 * a cell already filled with blanks, and the returned Fit says whether the value was kept,
 * changed, refused or lost its time of day.
 */
#include "converters/common/dbase_cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/ansi.h"
#include "platform/jet/dbf/number_cells.h"
#include "platform/com/com_error.h"

namespace fl::converters {

namespace {

using jet::FieldType;
using jet::Value;
using K = jet::Value::Kind;
namespace dbf = jet::dbf;

// The width of M and G columns, whose cell holds a memo block number as digits.
constexpr uint8_t kMemoWidth = 10;

// Writes from the start of the cell and leaves the rest of the cell blank; it writes nothing and
// returns false when the bytes are wider than the cell. Empty bytes succeed without writing.
bool PutLeft(uint8_t* cell, uint8_t width, std::string_view bytes) {
  if (bytes.size() > width) return false;
  std::memcpy(cell, bytes.data(), bytes.size());
  return true;
}

// Right-aligns the bytes, so width 6 and "42" write at offset 4; empty bytes are refused as well
// as bytes that are too wide.
bool PutRight(uint8_t* cell, uint8_t width, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > width) return false;
  std::memcpy(cell + (width - bytes.size()), bytes.data(), bytes.size());
  return true;
}

// Fixed-point text with four decimals: -12345 gives magnitude 12345, whole part 1 and fraction
// 2345, so "-1.2345".
std::string CurrencyText(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Works on the magnitude as unsigned, so the smallest value has one too.
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  std::string frac = std::to_string(m % 10000);
  // Left-pads the fraction to four digits, so a remainder of 5 gives "0005" and 5 becomes
  // "0.0005".
  frac.insert(0, 4 - frac.size(), '0');
  return (negative ? "-" : "") + std::to_string(m / 10000) + "." + frac;
}

// The digits a value of any number kind gets in a numeric column, in the
// one form every dBase writer gives them (platform/jet/dbf/number_cells.h).
std::optional<std::string> NumberText(const Value& v, uint8_t width, uint8_t decimals) {
  switch (v.GetKind()) {
    // True goes in as -1 and false as 0.
    case K::kBool: return dbf::WholeCellText(v.AsBool() ? -1 : 0, width, decimals);
    case K::kByte: return dbf::WholeCellText(v.AsByte(), width, decimals);
    case K::kInt16: return dbf::WholeCellText(v.AsInt16(), width, decimals);
    case K::kInt32: return dbf::WholeCellText(v.AsInt32(), width, decimals);
    case K::kCurrency: return dbf::DecimalCellText(CurrencyText(v.AsCurrency().tenThousandths), width, decimals);
    case K::kSingle: {
      // The float's own shortest digits, which read back as that float.
      const float f = v.AsSingle();
      // Infinity and NaN have no digits, so they are refused.
      if (!std::isfinite(f)) return std::nullopt;
      const std::string s = jet::ShortestText(f);
      if (auto fixed = dbf::DecimalCellText(s, width, decimals)) return fixed;
      // When the column's fixed decimals do not give the float back, the shortest text is used
      // only in a column with decimals, and only when it fits.
      if (decimals == 0 || s.size() > width) return std::nullopt;
      return s;
    }
    case K::kDouble: {
      // Digits a double cannot give back go in as they are.
      if (const std::string* digits = v.Digits()) {
        if (auto fixed = dbf::DecimalCellText(*digits, width, decimals)) return fixed;
        if (decimals == 0 || digits->size() > width) return std::nullopt;
        return *digits;
      }
      // A double without kept digits is laid out by DoubleCellText.
      return dbf::DoubleCellText(v.AsDouble(), width, decimals);
    }
    // DecimalCellText decides whether the text is a decimal number; any other text yields no
    // value.
    case K::kText: return dbf::DecimalCellText(v.AsText(), width, decimals);
    // Dates, bytes and every other kind have no numeric form here.
    default: return std::nullopt;
  }
}

// The bytes of a memo or binary value.
std::string MemoBytes(const Value& v, bool text, size_t& lost) {
  // Bytes are copied as they are whether or not the column is a text memo.
  if (v.GetKind() == K::kBytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  const std::string t = v.GetKind() == K::kText ? v.AsText() : v.ToText();
  // Only an M column converts to the code page, counting characters it lacks in lost; G keeps the
  // UTF-8 text.
  return text ? base::AnsiCodec::FromUtf8(t, &lost) : t;
}

}  // namespace

dbf::Column DbaseColumnFor(const jet::Field& f) {
  dbf::Column c;
  switch (f.type) {
    // The text width is clamped to 1..254, so size 0 gives 1 and size 300 gives 254.
    case FieldType::kText: c.letter = 'C'; c.width = static_cast<uint8_t>(std::clamp(f.size, 1, 254)); break;
    case FieldType::kMemo: c.letter = 'M'; c.width = kMemoWidth; break;
    case FieldType::kBinary:
    case FieldType::kLongBinary: c.letter = 'G'; c.width = kMemoWidth; break;
    case FieldType::kBoolean: c.letter = 'L'; c.width = 1; break;
    case FieldType::kDate: c.letter = 'D'; c.width = 8; break;
    case FieldType::kByte: c.letter = 'N'; c.width = 3; break;
    case FieldType::kInteger: c.letter = 'N'; c.width = 6; break;
    case FieldType::kLong: c.letter = 'N'; c.width = 11; break;
    case FieldType::kCurrency: c.letter = 'N'; c.width = 21; c.decimals = 4; break;
    case FieldType::kSingle: c.letter = 'N'; c.width = 20; c.decimals = 6; break;
    case FieldType::kDouble: c.letter = 'N'; c.width = 24; c.decimals = 6; break;
  }
  return c;
}

Fit PutDbaseCell(const dbf::Column& c, const Value& v, dbf::MemoWriter* memo, uint8_t* cell) {
  // A null or empty value, and a zero-width column, leave the blank cell as it is and count as
  // kept.
  if (v.IsNullOrEmpty() || c.width == 0) return Fit::kKept;
  switch (c.letter) {
    case 'N':
    case 'F': {
      const auto text = NumberText(v, c.width, c.decimals);
      // Refused when no text was made or the text is wider than the cell; nothing is written in
      // either case.
      return text && PutRight(cell, c.width, *text) ? Fit::kKept : Fit::kRefused;
    }
    case 'L': {
      bool b = false;
      try {
        // A value that cannot be coerced to a Boolean throws ComError, and that becomes a refusal.
        b = v.CoerceTo(FieldType::kBoolean).AsBool();
      } catch (const com::ComError&) {
        return Fit::kRefused;
      }
      *cell = b ? 'T' : 'F';
      return Fit::kKept;
    }
    case 'D': {
      base::CivilTime t;
      try {
        t = v.CoerceTo(FieldType::kDate).AsDate();
      } catch (const com::ComError&) {
        return Fit::kRefused;
      }
      // Only years with at most four digits fit yyyymmdd.
      if (t.year < 1 || t.year > 9999) return Fit::kRefused;
      // Each digit is taken separately so that years are zero-padded: a year of 987 gives 0, 9, 8,
      // 7.
      const int32_t digits[] = {t.year / 1000, t.year / 100 % 10, t.year / 10 % 10, t.year % 10,
                                t.month / 10,  t.month % 10,      t.day / 10,       t.day % 10};
      // Writes no more digits than the column's width.
      for (size_t i = 0; i < 8 && i < c.width; ++i) cell[i] = static_cast<uint8_t>('0' + digits[i]);
      // The date is written either way; a time of day only changes the result to kTimeDropped.
      return t.hour == 0 && t.minute == 0 && t.second == 0 ? Fit::kKept : Fit::kTimeDropped;
    }
    case 'M':
    case 'G':
    case 'B': {
      size_t lost = 0;
      const std::string bytes = MemoBytes(v, c.letter == 'M', lost);
      // An empty value adds no memo entry and leaves the cell blank.
      if (bytes.empty()) return Fit::kKept;
      if (memo == nullptr) return Fit::kRefused;
      uint32_t block = 0;
      try {
        // Add returns the block number of the new entry; a DbfError while writing it refuses the
        // value.
        block = memo->Add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      } catch (const dbf::DbfError&) {
        return Fit::kRefused;
      }
      // The block number as ten digits with leading zeros, as the DBF
      // plug-in writes it.
      std::string digits = std::to_string(block);
      // Pads to the column width: block 37 in a width of 10 becomes "0000000037". PutRight fails
      // only when the number has more digits than the width, after the entry was already added.
      if (digits.size() < c.width) digits.insert(0, c.width - digits.size(), '0');
      if (!PutRight(cell, c.width, digits)) return Fit::kRefused;
      // kChanged when the code page had to replace a character of the text.
      return lost == 0 ? Fit::kKept : Fit::kChanged;
    }
    default: {
      size_t lost = 0;
      std::string bytes;
      if (v.GetKind() == K::kBytes) {
        bytes.assign(v.AsBytes().begin(), v.AsBytes().end());
      } else {
        // Covers C and any other letter: bytes are copied as they are, and other values become
        // code-page text.
        bytes = base::AnsiCodec::FromUtf8(v.GetKind() == K::kText ? v.AsText() : v.ToText(), &lost);
      }
      // Text wider than the column is refused and none of it is written.
      if (!PutLeft(cell, c.width, bytes)) return Fit::kRefused;
      return lost == 0 ? Fit::kKept : Fit::kChanged;
    }
  }
}

}  // namespace fl::converters
