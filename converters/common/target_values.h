// What a desktop table of the database engine can hold of a value, decided
// by the converters before the value reaches the engine: an Access file of
// either generation, a text table or an Excel sheet. (dBase tables are
// written by the converters themselves: dbase_cells.h.)
//
// What it promises: every value a converter writes passes here first, so a
// value the target cannot hold is refused as that one value (its cell left
// empty, the row still written) and never makes the engine refuse the row
// at its Update; and a value the target can hold only in part (a character
// its code page lacks) is written with that part replaced and said to be
// changed. It never drops or shortens a value silently, and touches no
// file.
//
// What each format holds:
//   Access Jet 4  every value of the engine's types (texts in UCS-2), dates
//                 of the years 100 to 9999.
//   Access Jet 3  as Jet 4, but texts in Windows-1252: a character it lacks
//                 becomes "?".
//   Text          texts in Windows-1252 as above; binary values as hex
//                 text ("0x" and two upper-case digits a byte), since the
//                 file is read as text; finite numbers, with every digit a
//                 Double keeps (value.h); dates of the years 1 to 9999.
//   Excel         texts in Windows-1252 of at most 255 characters (a cell's
//                 label), binary values as hex text under the same limit,
//                 dates from 1900-01-01 (the sheet's first day), finite
//                 numbers.
// A Double that keeps digits a double cannot give back goes into a text
// column as those digits; a typed number column of Access or Excel, which
// stores the double, refuses it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/jet/schema.h"
#include "platform/jet/value.h"

namespace fl::converters {

enum class TableFormat { kAccessJet3, kAccessJet4, kText, kExcel };

// What became of a value on its way into a cell: kept, refused, or changed
// in one of these ways: kChanged (a character the code page lacks
// replaced), kTimeDropped (the time of day, or the seconds, of a date
// dropped by a column that does not hold them), kCut (a text or binary
// value cut at the end of the format's record), kPadded (a binary value
// padded to an even size).
enum class Fit { kKept, kChanged, kRefused, kTimeDropped, kCut, kPadded };

// The change a report names for a value written changed.
enum class Change {
  kCharacter,  // a character the code page lacks as "?", a NUL as a blank
  kTimeOfDay,  // the time of day (or its seconds) a column does not hold dropped
  kCut,        // a text or binary value cut at the end of the format's record
  kPadded,     // a binary value padded to an even size with a zero byte
};
inline constexpr Change ChangeOf(Fit fit) {
  switch (fit) {
    case Fit::kTimeDropped: return Change::kTimeOfDay;
    case Fit::kCut: return Change::kCut;
    case Fit::kPadded: return Change::kPadded;
    default: return Change::kCharacter;
  }
}

// Makes `value` what `format` holds in a column of `field`: kKept (as it
// was, or only in another form that reads back the same, as binary as hex
// text), kChanged (a part the format lacks replaced) or kRefused (the cell
// is to stay empty). Null and empty values are always kept.
Fit FitValue(TableFormat format, const jet::Field& field, jet::Value& value);

// Bytes as the text binary values travel as where a format holds only text:
// "0x" and two upper-case hex digits a byte ("0x00FF10"; no bytes: "0x").
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace fl::converters
