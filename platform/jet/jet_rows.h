// A table's rows as the Jet files this system writes store them, and back:
// every value in Jet's own bytes (numbers and dates as stored numbers, text
// per generation through jet_text.h, a Boolean as its null-mask bit), a
// Memo or OLE value of up to 64 bytes inside its row behind a 12-byte
// header, a longer one handed to a store that says where it went (the Jet
// writer's long-value pages, or a working copy's own table of them).
//
// Encoding is done once per row: the bytes it gives are both the size check
// (3047 "Record is too large." for a row that would not fit a page, raised
// before any long value is stored) and the row that is kept. The bytes
// decoded come from this system only (a working copy, a file being written);
// Jet files from outside are read through libmdb (access_mdb.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/jet_pages.h"
#include "platform/jet/schema.h"

namespace fl::jet {

// The largest Memo or OLE value in bytes (the length field's 30 bits).
inline constexpr size_t kMaxLongValue = 0x3FFFFFFF;
// Long values up to this many bytes stay in their row.
inline constexpr size_t kInlineLongValue = 64;
// The forms of a long value, in the top bits of its header's first word:
// in the row, in one long-value row, else a chain of long-value rows.
inline constexpr uint32_t kLongInRow = 0x80000000u;
inline constexpr uint32_t kLongOneRow = 0x40000000u;

// The first two words of a long value's 12-byte header (the third is 0).
struct LongRef {
  uint32_t word = 0;     // the length, with the form in the top two bits
  uint32_t pointer = 0;  // page << 8 | row of its first long-value row
};

// Where long values that leave their row go.
class LongValueStore {
 public:
  virtual ~LongValueStore() = default;
  virtual LongRef Store(size_t column, std::span<const uint8_t> data) = 0;
};

// Where they come back from; false when the value is not there.
class LongValueSource {
 public:
  virtual ~LongValueSource() = default;
  virtual bool Load(size_t column, LongRef ref, std::vector<uint8_t>& out) = 0;
};

// The layout of a table's fields in a file of the generation (`extraFlags`
// go into every column's flags: 0x10 for a system table).
JetLayout LayoutOf(int generation, const std::vector<Field>& fields, uint8_t extraFlags = 0);

class RowCodec {
 public:
  RowCodec(int generation, const std::vector<Field>& fields, uint8_t extraFlags = 0);
  RowCodec(const RowCodec&) = delete;
  RowCodec& operator=(const RowCodec&) = delete;

  const JetLayout& Layout() const { return layout_; }
  const JetFormat& Format() const { return format_; }

  // The stored row of `values`, one per field (a value of another type is
  // coerced to the field's, 3421 when it cannot be; a missing one is Null).
  // Valid until the next Encode.
  std::span<uint8_t> Encode(std::span<const Value> values, LongValueStore& longs);
  // The values of a stored row into `out`, one per field; false when the
  // row does not add up or a long value cannot be loaded.
  bool Decode(std::span<const uint8_t> row, std::vector<Value>& out, LongValueSource& longs);
  // The headers of the long values a stored row keeps outside it, each
  // handed to fn(column, header) to read or rewrite in place; false when
  // the row does not add up.
  template <class F>
  bool ForEachLongHeader(std::span<uint8_t> row, F&& fn) {
    if (!ParseRow(format_, layout_, row, cells_)) return false;
    for (size_t i : longColumns_) {
      const CellSpan& c = cells_[i];
      if (!c.present) continue;
      if (c.length < 12) return false;
      if ((Get32(row.data() + c.offset) & kLongInRow) == 0) fn(i, row.data() + c.offset);
    }
    return true;
  }

 private:
  // A long value of the row being encoded that leaves the row.
  struct Pending {
    size_t column;
    std::span<const uint8_t> data;
  };
  std::span<const uint8_t> LongBytes(size_t column, const Value& v);

  int generation_;
  JetFormat format_;
  std::vector<FieldType> types_;
  JetLayout layout_;
  RowBuilder builder_;
  std::vector<size_t> longColumns_;
  std::vector<CellSpan> cells_;
  std::vector<Pending> pending_;
  std::vector<std::vector<uint8_t>> scratch_;  // per column: text bytes, kept between rows
  std::vector<uint8_t> longScratch_;
};

}  // namespace fl::jet
