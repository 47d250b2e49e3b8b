// The BIFF3 worksheet file (an Excel 3.0 ".xls"): one stream of records,
// each a 16-bit type, a 16-bit length and that many bytes, little-endian.
// This codec writes and reads the cells of one worksheet and nothing of its
// looks beyond the one date format that tells a date from a number.
//
// What it writes: BOF (0x0209, worksheet), CODEPAGE 1252, two FORMAT
// records ("General", "yyyy-mm-dd hh:mm:ss"), two XF records (0: General,
// 1: the date format), DIMENSIONS, the cells row by row (LABEL for a text,
// NUMBER for a number or a date as its day serial with XF 1, BOOLERR for a
// Boolean, BLANK for a cell without a value) and EOF. A text is at most 255 characters in Windows-1252, as
// Excel 3.0 keeps them; a sheet at most 16,384 rows and 256 columns.
//
// What it reads: a BIFF3 or BIFF4 worksheet stream with those cell records
// (a BLANK as a cell without a value) and RK numbers; FORMAT and XF records only to know which cells are dates;
// every other record is skipped. Every length is checked against the bytes
// before it is used: a record running past the end, a cell record shorter
// than its fields or a cell outside the sheet's limits raises BiffError.
// Cells are kept sparse, so memory grows with the records read, never with
// the row and column numbers a file claims.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fl::jet::biff {

inline constexpr uint32_t kMaxRows = 16384;
inline constexpr uint32_t kMaxColumns = 256;
inline constexpr size_t kMaxTextBytes = 255;

class BiffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Cell {
  // kBlank holds no value: it marks a row of the sheet whose values are all
  // empty, so the row keeps its place.
  enum class Kind { kText, kNumber, kDate, kBool, kBlank };
  Kind kind = Kind::kText;
  std::string text;    // kText: UTF-8
  double number = 0;   // kNumber; kDate: the day serial (0.0 = 1899-12-30)
  bool flag = false;   // kBool
  bool operator==(const Cell&) const = default;
};

// Cells by (row, column), both from 0.
using Sheet = std::map<std::pair<uint32_t, uint32_t>, Cell>;

// The bytes of a worksheet file holding `cells`. Throws BiffError for a
// cell outside the limits or a text over 255 bytes in Windows-1252.
std::vector<uint8_t> EncodeSheet(const Sheet& cells);
// The cells of a worksheet file. Throws BiffError.
Sheet DecodeSheet(std::span<const uint8_t> bytes);

}  // namespace fl::jet::biff
