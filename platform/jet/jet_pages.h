// The page level of the Jet files this system writes: the two page sizes,
// a file of pages written out as they fill, data pages filled with rows from
// the end downwards, table column layouts and the row layout of each
// generation (built and taken apart again).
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
//
// Memory: a PageFile holds only the pages still being filled (a table's
// current data page, its current long-value pages, its definition until the
// table ends); every other page is on disk.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace fl::jet {

inline constexpr uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" as stored
// The most columns a Jet table holds.
inline constexpr size_t kMaxJetColumns = 255;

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
inline uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The pages of a file being written into `fd`, numbered as they are
// allocated. A page is held in memory from Allocate until Release writes it
// to its place in the file; a released page is not held again. A failed
// write raises 3043 "Disk or network error.".
class PageFile {
 public:
  PageFile(const JetFormat& format, int fd) : format_(format), fd_(fd) {}
  uint32_t Allocate();
  // A held page.
  uint8_t* Page(uint32_t number);
  void Release(uint32_t number);
  uint32_t Count() const { return count_; }
  const JetFormat& Format() const { return format_; }

 private:
  JetFormat format_;
  int fd_;
  uint32_t count_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> held_;
};

// Data pages of one owner (a table's definition page, kLvalOwner, or 0 for
// usage maps), filled in turn: a page is written out when the next one is
// started, the last one by Finish.
class DataPages {
 public:
  DataPages(PageFile& file, uint32_t owner) : file_(file), owner_(owner) {}
  // Stores a row (at most MaxRow() bytes) and returns its page << 8 | row.
  uint32_t Add(std::span<const uint8_t> row);
  // Writes out the page being filled.
  void Finish();
  const std::vector<uint32_t>& Pages() const { return pages_; }

 private:
  PageFile& file_;
  uint32_t owner_;
  std::vector<uint32_t> pages_;
  bool holding_ = false;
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

// Assigns numbers, places and offsets to columns given name, type, length
// and flags (fixed columns get the fixed flag).
JetLayout MakeLayout(std::vector<JetColumn> columns);

// Builds the stored rows of one layout in a buffer kept from row to row.
// A row's values go in ascending column order (a column not given is
// Null); Finish returns the row, which may be longer than MaxRow(): the
// caller checks. The returned bytes stay valid until the next Start.
class RowBuilder {
 public:
  RowBuilder(const JetFormat& format, const JetLayout& layout);
  void Start();
  // A Boolean column: its value is its null-mask bit.
  void PutBool(size_t column, bool value);
  // Room for `size` bytes of column `column`'s value (a fixed column:
  // exactly its length), for the caller to fill before the next call.
  uint8_t* Put(size_t column, size_t size);
  void Put(size_t column, std::span<const uint8_t> bytes);
  std::span<uint8_t> Finish();

 private:
  void OpenVariablesUpTo(uint16_t varIndex);
  void FinishJet3();

  JetFormat format_;
  const JetLayout* layout_;
  size_t countBytes_;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> mask_;
  std::vector<size_t> offsets_;  // start of each variable value, then the end
};

// Where each column's value lies in a stored row of the layout.
struct CellSpan {
  bool present = false;
  uint32_t offset = 0;
  uint32_t length = 0;
};
// Takes a row built by RowBuilder apart; false when it does not add up
// (every offset is checked against the row's length).
bool ParseRow(const JetFormat& format, const JetLayout& layout, std::span<const uint8_t> row,
              std::vector<CellSpan>& cells);

}  // namespace fl::jet
