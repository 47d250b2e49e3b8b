// Values as the cells of the dBase tables the converters write: the column
// a field of the database engine gets, and each value put into its cell.
//
// What it promises: a value goes into its cell exactly when the column can
// hold it, and is otherwise refused (the cell stays blank) or, where the
// column holds part of it, written with that part replaced and said to be
// changed; it never spills into the next cell and is never rounded.
//   C     the text in Windows-1252 (a character it lacks as "?": changed),
//         refused when longer than the column.
//   N, F  the number's digits right-aligned, in the form every dBase writer
//         gives them (platform/jet/dbf/number_cells.h): a whole number as
//         its digits (with the column's zero decimals behind them); a
//         fraction in the column's fixed decimals when they give the same
//         number back, else in the shortest text that does
//         ("0.30000000000000004", "1e+300"), which dBase readers take as a
//         decimal number. Refused when that is wider than the column, when
//         the number is not finite, and when a fraction meets a column
//         without decimals (readers take those as whole numbers). A text of
//         decimal digits is a number, and so are the digits a Double keeps
//         (value.h): they go in as they are.
//   D     yyyymmdd for years 1 to 9999; a time of day is dropped
//         (kTimeDropped).
//   L     T or F.
//   M, G  a memo entry: a text in Windows-1252 (M), bytes as they are (G),
//         its block number in the cell with leading zeros; an empty value
//         writes no entry (the cell then reads as Null).
// The widths of Currency (21.4) and Double (24.6) hold every value of the
// type; a Single's shortest text fits 20.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "converters/common/target_values.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/schema.h"
#include "platform/jet/value.h"

namespace fl::converters {

// The column of a field (its name left empty): Text n -> C n, Memo -> M 10,
// OLE Object and Binary -> G 10, Yes/No -> L 1, Date -> D 8, Byte -> N 3,
// Integer -> N 6, Long -> N 11, Currency -> N 21.4, Single -> N 20.6,
// Double -> N 24.6.
jet::dbf::Column DbaseColumnFor(const jet::Field& field);

// Puts `value` into the cell of `column` at `cell` (the column's width of
// blanks). Memo and binary values become entries of `memo`, which may be
// null for a table without memo columns.
Fit PutDbaseCell(const jet::dbf::Column& column, const jet::Value& value, jet::dbf::MemoWriter* memo,
                 uint8_t* cell);

}  // namespace fl::converters
