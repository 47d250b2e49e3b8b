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
//   Access Jet 4  every value of the engine's types (texts in UCS-2).
//   Access Jet 3  texts in Windows-1252: a character it lacks becomes "?".
//   Text          texts in Windows-1252 as above; binary values as hex
//                 text ("0x" and two upper-case digits a byte), since the
//                 file is read as text.
//   Excel         texts in Windows-1252 of at most 255 characters (a cell's
//                 label), binary values as hex text under the same limit,
//                 dates from 1900-01-01 (the sheet's first day), finite
//                 numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/jet/schema.h"
#include "platform/jet/value.h"

namespace fl::converters {

enum class TableFormat { kAccessJet3, kAccessJet4, kText, kExcel };

// What became of a value on its way into a cell.
enum class Fit { kKept, kChanged, kRefused };

// Makes `value` what `format` holds in a column of `field`: kKept (as it
// was, or only in another form that reads back the same, as binary as hex
// text), kChanged (a part the format lacks replaced) or kRefused (the cell
// is to stay empty). Null and empty values are always kept.
Fit FitValue(TableFormat format, const jet::Field& field, jet::Value& value);

// Bytes as the text binary values travel as where a format holds only text:
// "0x" and two upper-case hex digits a byte ("0x00FF10"; no bytes: "0x").
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace fl::converters
