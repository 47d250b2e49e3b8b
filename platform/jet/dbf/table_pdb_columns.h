// The dBase column a column of a forms-engine table PDB gets, one plan for
// every dBase writer that starts from a table PDB: the table converters'
// dBase target and the DBF plug-in that a HotSync upload writes through.
// The plan is the desktop column only; the handheld's descriptor (its letter,
// size and decimals) stays as the forms engine reads it.
//
// What it promises: a numeric column is never narrower than the widest value
// of its type needs, so every value of the type fits its cell:
//   N (32-bit)  N max(size, 11)          -2147483648
//   Q (64-bit)  N max(size, 20)          -9223372036854775808
//   F (double)  N max(size, 24).decimals "-2.2250738585072014e-308"
//   S           N 20                     the 17 digits of a packed timestamp
// (the size of N, Q and F is the low byte of the descriptor's 16 bits, as
// the forms engine's import reads it; N and Q have no decimals).
// A text column of 1 to 253 characters is C of its size; any other size
// (0 says "any length") is a memo, which holds every text. D is D 8, L is L 1,
// T is C 8 ("hh:mm:ss"), G and unknown letters are memo columns.
// Bytes 12-15 of the column's descriptor carry a tag that lets the DBF
// plug-in read the column back as the handheld's type: the type's number
// (0 text, 1 number, 2 logical, 3 date, 4 time, 5 binary, 6 timestamp),
// then "M", "L", "Q"; for a number or timestamp column wider than the
// handheld's size: the type's number, "M", that size, "W". dBase readers
// leave these bytes alone.
// What it never does: it decides no value's text and refuses nothing; a
// width past 255 is the caller's to refuse.
#pragma once

#include <array>
#include <cstdint>

namespace fl::jet::dbf {

struct TablePdbColumnPlan {
  char letter = 0;  // the dBase letter: C N L D M G
  int32_t width = 0;
  int32_t decimals = 0;
  bool memo = false;  // the column needs a memo file
  std::array<uint8_t, 4> tag{};  // descriptor bytes 12-15
};

// The tag's type numbers, the plug-ins' FieldType, and its last byte for a
// widened column.
inline constexpr uint8_t kTagText = 0, kTagNumber = 1, kTagLogical = 2, kTagDate = 3, kTagTime = 4,
                         kTagBinary = 5, kTagTimestamp = 6;
inline constexpr uint8_t kTagWidened = 'W';

// The widths that hold every value of a numeric type.
inline constexpr int32_t kInt32Width = 11;
inline constexpr int32_t kInt64Width = 20;
inline constexpr int32_t kDoubleWidth = 24;
inline constexpr int32_t kMemoColumnWidth = 10;

// `letter` is the descriptor's letter in upper case (C G L N F D T S Q);
// `size` and `decimals` are the descriptor's as they are. Both the table
// converters and the DBF plug-in (which learns the letter from the table
// PDB reader: plugins/common/fields.h) plan their columns here.
TablePdbColumnPlan PlanTablePdbColumn(char letter, int32_t size, int32_t decimals);

}  // namespace fl::jet::dbf
