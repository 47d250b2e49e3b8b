// The digits of a number in a dBase numeric cell, one form for every dBase
// writer of the system (the table converters and the DBF plug-in), so a
// number reaches the same cell whichever of them writes it; and the test a
// reader of such a cell applies before it takes the digits as a double.
//
// The form of a cell of `width` and `decimals`:
//   a whole number  its digits, and the column's places as zeros
//                   ("42", "42.000000");
//   a double        its digits fixed to the column's places ("%.*f") when
//                   they read back as that double ("0.250000",
//                   "1000000000000000.25", "123456789012.339996"); else,
//                   in a column with places, the shortest digits that do
//                   ("0.30000000000000004", "5e-324", "1e+300"), which
//                   dBase readers take as a decimal number.
// What it promises: a text is given only when the column holds the number
// exactly and the text fits the width; never rounded, never "*". Nothing
// for a number that is not finite, a fraction in a column without places,
// or a text wider than the column: the caller refuses that value.
// What it never does: write a cell (callers right-align the text in it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::jet::dbf {

// A double in a numeric cell.
std::optional<std::string> DoubleCellText(double v, int32_t width, int32_t decimals);

// A decimal text "[-]digits[.digits]" (a whole number's digits, a
// currency's, digits a double cannot give back) in a numeric cell: padded
// with zeros to the column's places, kept as it is when it has more places
// and the column has some, nothing when it has a fraction and the column
// none, when it is no such text, or when it is wider than the column.
std::optional<std::string> DecimalCellText(std::string_view text, int32_t width, int32_t decimals);

// A whole number in a numeric cell.
std::optional<std::string> WholeCellText(int64_t v, int32_t width, int32_t decimals);

// True when `d`, read from the cell text `text` (blanks trimmed), is the
// number the text writes: the text is d's digits to as many significant
// digits as the text has, its trailing zeros being the column's padding
// ("0.100000", "123456789012.339996",
// "123456789012.340000", "1000000000000000.25", "5e-324"). False for digits
// a double only comes near ("1234567890123.123456",
// "99999999999.999999"), and for a text that is no decimal number.
bool DoubleGivesBack(std::string_view text, double d);

}  // namespace fl::jet::dbf
