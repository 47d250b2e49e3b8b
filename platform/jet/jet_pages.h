// The page level of the Jet files this system writes: the two page sizes,
// a file of pages built in memory, data pages filled with rows from the end
// downwards, table column layouts and the row layout of each generation.
//
// Rows (all integers little-endian; Jet 3 counts and offsets are one byte,
// Jet 4 two):
//   column count, the fixed area (every fixed column at its offset, Null ones
//   as zero bytes; a Boolean takes no bytes: its value is its null-mask bit),
//   the variable values in order, the end of the variable data, the offset of
//   each variable value (last column first), Jet 3 only: the jump table (for
//   each 256-byte boundary the index of the first offset past it, last entry
//   first, with one 0xFF filler when the row's length asks for one more
//   entry than the data needs), the count of variable columns and the null
//   mask (bit n = column n holds a value). A table without variable columns
//   has only the count, the fixed area and the mask.
// A row never spans pages: one that does not fit an empty page is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fl::jet {

inline constexpr uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" as stored

// Jet's column type codes.
enum JetType : uint8_t {
  kJetBool = 0x01,
  kJetByte = 0x02,
  kJetInt = 0x03,
  kJetLong = 0x04,
  kJetMoney = 0x05,
  kJetSingle = 0x06,
  kJetDouble = 0x07,
  kJetDate = 0x08,
  kJetBinary = 0x09,
  kJetText = 0x0A,
  kJetOle = 0x0B,
  kJetMemo = 0x0C,
};

struct JetFormat {
  int generation = 4;
  size_t pageSize = 4096;
  size_t dataHeader = 14;  // bytes before a data page's first row offset
  // The longest row a data page holds (one row, one offset).
  size_t MaxRow() const { return pageSize - dataHeader - 2; }
};
JetFormat FormatOf(int generation);

inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pages held in memory until the file is written.
class PageFile {
 public:
  explicit PageFile(const JetFormat& format) : format_(format) {}
  uint32_t Allocate();
  uint8_t* Page(uint32_t number) { return pages_[number].data(); }
  size_t Count() const { return pages_.size(); }
  const JetFormat& Format() const { return format_; }

 private:
  JetFormat format_;
  std::vector<std::vector<uint8_t>> pages_;
};

// Data pages of one owner (a table's definition page, kLvalOwner, or 0 for
// usage maps), filled in turn.
class DataPages {
 public:
  DataPages(PageFile& file, uint32_t owner) : file_(file), owner_(owner) {}
  // Stores a row (at most MaxRow() bytes) and returns its page << 8 | row.
  uint32_t Add(std::span<const uint8_t> row);
  const std::vector<uint32_t>& Pages() const { return pages_; }

 private:
  PageFile& file_;
  uint32_t owner_;
  std::vector<uint32_t> pages_;
};

struct JetColumn {
  std::string name;  // UTF-8
  uint8_t type = kJetText;
  uint16_t number = 0;     // column number, from 0
  uint16_t varIndex = 0;   // variable columns: their place; fixed: variable columns before
  bool fixed = false;
  uint16_t fixedOffset = 0;
  uint16_t length = 0;     // bytes: Text characters x2 in Jet 4, Memo/OLE 0
  uint8_t flags = 0;
  bool compressible = false;  // Jet 4 Text and Memo
};

struct JetLayout {
  std::vector<JetColumn> columns;
  uint16_t varCount = 0;
  uint16_t fixedSize = 0;
};

// One value of a row as stored: `bytes` for a present value (a fixed
// column's exactly `length` bytes); a Boolean's value is `present`.
struct Cell {
  bool present = false;
  std::vector<uint8_t> bytes;
};

// Assigns numbers, places and offsets to columns given name, type, length
// and flags (fixed columns get the fixed flag).
JetLayout MakeLayout(std::vector<JetColumn> columns);

// The stored row; its size may exceed MaxRow(): the caller checks.
std::vector<uint8_t> EncodeRow(const JetFormat& format, const JetLayout& layout,
                               const std::vector<Cell>& cells);

}  // namespace fl::jet
