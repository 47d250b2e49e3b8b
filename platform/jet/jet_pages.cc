/*
 * Lays out Jet 3 and Jet 4 rows and data pages. MakeLayout gives each column either a place in the
 * fixed area or an index among the variable values. RowBuilder assembles one row's bytes to that
 * layout: column count, fixed area, variable values, offset trailer and presence mask. DataPages
 * packs finished rows onto pages of a PageFile, and ParseRow reads a row's bytes back into one
 * span per column. PageFile keeps each page it hands out in memory until Release writes it at its
 * number times the page size; touching a page after that throws.
 */
#include "platform/jet/jet_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/base/win_error.h"
#include "platform/jet/error.h"

namespace fl::jet {

// Generation 3 gives 2048-byte pages with a 10-byte data page header; any other number gives the
// Jet 4 sizes.
JetFormat FormatOf(int generation) {
  if (generation == 3) return JetFormat{3, 2048, 10};
  return JetFormat{4, 4096, 14};
}

// Pages are numbered in order of allocation from count_, each a zeroed buffer held until Release.
uint32_t PageFile::Allocate() {
  held_.emplace(count_, std::vector<uint8_t>(format_.pageSize, 0));
  return count_++;
}

uint8_t* PageFile::Page(uint32_t number) {
  auto it = held_.find(number);
  if (it == held_.end()) throw std::logic_error("a Jet page used after it was written");
  return it->second.data();
}

// Writes the page in full, retrying short and interrupted writes. The page stays held when a write
// fails and is dropped only after all its bytes are written; a page not held (never allocated or
// already written) is ignored.
void PageFile::Release(uint32_t number) {
  auto it = held_.find(number);
  if (it == held_.end()) return;
  const uint8_t* p = it->second.data();
  size_t done = 0;
  const auto at = static_cast<off_t>(number) * static_cast<off_t>(format_.pageSize);
  while (done < format_.pageSize) {
    const ssize_t n = ::pwrite(fd_, p + done, format_.pageSize - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      RaiseBecause(kErrDiskIo, "cannot write the database file: " + base::WinErrorFromErrno(err).text);
    }
    if (n == 0) RaiseBecause(kErrDiskIo, "cannot write the database file");
    done += static_cast<size_t>(n);
  }
  held_.erase(it);
}

namespace {

// Rows per data page: a row pointer keeps the row number in one byte.
constexpr size_t kMaxRowsPerPage = 255;

// Offset of a data page's row count; the row pointers follow it, so countAt + 2 equals the
// format's dataHeader (10 or 14).
size_t RowCountAt(const JetFormat& f) { return f.generation == 3 ? 8 : 12; }

}  // namespace

// Rows fill the page from its end downward while their 2-byte pointers grow up from the header.
// The result is page << 8 | index, so a page takes at most 255 rows. E.g. the first 100-byte row
// on a Jet 4 page starts at 3996 with its pointer at 14, and free space drops from 4082 to 3980.
uint32_t DataPages::Add(std::span<const uint8_t> row) {
  const JetFormat& f = file_.Format();
  if (row.size() > f.MaxRow()) throw std::length_error("row larger than a page");
  const size_t countAt = RowCountAt(f);
  // A row needs its own bytes plus two for its pointer.
  auto fits = [&](uint32_t pg) {
    const uint8_t* p = file_.Page(pg);
    const size_t rows = Get16(p + countAt);
    const size_t free = Get16(p + 2);
    return rows < kMaxRowsPerPage && free >= row.size() + 2;
  };
  // A full page is written out before the next is begun, so only the newest page is ever held.
  if (!holding_ || !fits(pages_.back())) {
    if (holding_) file_.Release(pages_.back());
    const uint32_t pg = file_.Allocate();
    uint8_t* p = file_.Page(pg);
    p[0] = 0x01;
    p[1] = 0x01;
    Put16(p + 2, static_cast<uint32_t>(f.pageSize - f.dataHeader));
    Put32(p + 4, owner_);
    pages_.push_back(pg);
    holding_ = true;
  }
  const uint32_t pg = pages_.back();
  uint8_t* p = file_.Page(pg);
  const size_t rows = Get16(p + countAt);
  // The previous row's pointer, with its top three bits masked off, gives the lowest used byte.
  const size_t top = rows == 0 ? f.pageSize : Get16(p + countAt + 2 * rows) & 0x1FFF;
  const size_t start = top - row.size();
  std::copy(row.begin(), row.end(), p + start);
  Put16(p + countAt + 2 + 2 * rows, static_cast<uint32_t>(start));
  Put16(p + countAt, static_cast<uint32_t>(rows + 1));
  // Free space is what lies between the end of the pointer table and the new row.
  Put16(p + 2, static_cast<uint32_t>(start - (f.dataHeader + 2 * (rows + 1))));
  return pg << 8 | static_cast<uint32_t>(rows);
}

void DataPages::Finish() {
  if (holding_) file_.Release(pages_.back());
  holding_ = false;
}

// Columns are numbered by position. A fixed column's varIndex is the count of variable columns
// before it. A Boolean takes no fixed bytes: its value is its mask bit.
JetLayout MakeLayout(std::vector<JetColumn> columns) {
  JetLayout layout;
  uint16_t fixedAt = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    JetColumn& c = columns[i];
    c.number = static_cast<uint16_t>(i);
    c.fixed = c.type != kJetBinary && c.type != kJetText && c.type != kJetOle && c.type != kJetMemo;
    if (c.fixed) {
      c.flags |= 0x01;
      c.varIndex = layout.varCount;
      c.fixedOffset = fixedAt;
      if (c.type != kJetBool) fixedAt = static_cast<uint16_t>(fixedAt + c.length);
    } else {
      c.varIndex = layout.varCount++;
    }
  }
  layout.fixedSize = fixedAt;
  layout.columns = std::move(columns);
  return layout;
}

RowBuilder::RowBuilder(const JetFormat& format, const JetLayout& layout)
    : format_(format), layout_(&layout), countBytes_(format.generation == 3 ? 1 : 2) {
  Start();
}

// The row begins as the column count (one byte in Jet 3, two in Jet 4) and a zeroed fixed area;
// the mask has one bit per column.
void RowBuilder::Start() {
  const size_t columns = layout_->columns.size();
  row_.assign(countBytes_ + layout_->fixedSize, 0);
  row_[0] = static_cast<uint8_t>(columns);
  if (countBytes_ == 2) row_[1] = static_cast<uint8_t>(columns >> 8);
  mask_.assign((columns + 7) / 8, 0);
  offsets_.clear();
}

// A false Boolean leaves its bit clear, so ParseRow reports it as not present.
void RowBuilder::PutBool(size_t column, bool value) {
  if (value) mask_[column / 8] |= static_cast<uint8_t>(1u << (column % 8));
}

// Each variable column skipped so far gets an empty value starting at the current end.
void RowBuilder::OpenVariablesUpTo(uint16_t varIndex) {
  while (offsets_.size() < varIndex) offsets_.push_back(row_.size());
}

// Variable columns must be put in varIndex order, each at most once, since a start lands at index
// varIndex only when the earlier ones are already in offsets_. A fixed value may be shorter than
// its column; the rest stays zero.
uint8_t* RowBuilder::Put(size_t column, size_t size) {
  const JetColumn& c = layout_->columns[column];
  mask_[column / 8] |= static_cast<uint8_t>(1u << (column % 8));
  if (c.fixed) {
    if (size > c.length) throw std::length_error("fixed value longer than its column");
    return row_.data() + countBytes_ + c.fixedOffset;
  }
  OpenVariablesUpTo(c.varIndex);
  offsets_.push_back(row_.size());
  row_.resize(row_.size() + size);
  return row_.data() + offsets_.back();
}

void RowBuilder::Put(size_t column, std::span<const uint8_t> bytes) {
  uint8_t* at = Put(column, bytes.size());
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

// Jet 4 appends, after the data, the end offset, the start offsets from last to first, the
// variable count and then the mask; ParseRow reads them back from the row's end. A row without
// variable columns is only count, fixed area and mask.
std::span<uint8_t> RowBuilder::Finish() {
  const uint16_t varCount = layout_->varCount;
  if (format_.generation == 3) {
    if (varCount == 0) {
      row_.insert(row_.end(), mask_.begin(), mask_.end());
    } else {
      OpenVariablesUpTo(varCount);
      offsets_.push_back(row_.size());
      FinishJet3();
    }
    return row_;
  }
  if (varCount > 0) {
    OpenVariablesUpTo(varCount);
    const size_t eod = row_.size();
    Append16(row_, static_cast<uint32_t>(eod));
    for (size_t j = varCount; j-- > 0;) Append16(row_, static_cast<uint32_t>(offsets_[j]));
    Append16(row_, varCount);
  }
  row_.insert(row_.end(), mask_.begin(), mask_.end());
  return row_;
}

void RowBuilder::FinishJet3() {
  // The jump table's length follows from the row's length, which includes
  // the table; a reader allows one filler entry, so when the trailer would
  // ask for two, the values move up (a gap after the fixed area, never
  // read) until one is enough.
  const uint16_t varCount = layout_->varCount;
  const size_t fixedEnd = countBytes_ + layout_->fixedSize;
  // Bytes after the data: one per offset plus the end, the count byte and the mask.
  const size_t trailer = (varCount + 1) + 1 + mask_.size();
  size_t jumps = 0;
  for (;;) {
    const size_t eod = offsets_.back();
    jumps = 0;
    // Solves jumps = (row length - 1) / 256, where the row length itself includes the jumps;
    // ParseRow derives its count the same way.
    for (;;) {
      const size_t needed = (eod + trailer + jumps - 1) / 256;
      if (needed == jumps) break;
      jumps = needed;
    }
    if (jumps <= eod / 256 + 1) break;
    // The gap moves eod up to the next multiple of 256, a whole 256 when it already is one.
    const size_t gap = 256 - eod % 256;
    row_.insert(row_.begin() + static_cast<std::ptrdiff_t>(fixedEnd), gap, 0);
    for (size_t& o : offsets_) o += gap;
  }
  const size_t eod = offsets_.back();
  const size_t used = eod / 256;
  row_.push_back(static_cast<uint8_t>(eod & 0xFF));
  for (size_t j = varCount; j-- > 0;) row_.push_back(static_cast<uint8_t>(offsets_[j] & 0xFF));
  // Entry j (nearest the count for j = 0) is the first offset index at or
  // past (j + 1) * 256; stored last entry first, the filler lowest.
  const size_t tableAt = row_.size();
  // Entries past the used ones keep 0xFF as filler.
  row_.resize(tableAt + jumps, 0xFF);
  for (size_t j = 0, i = 0; j < used; ++j) {
    while (offsets_[i] < (j + 1) * 256) ++i;
    row_[tableAt + jumps - 1 - j] = static_cast<uint8_t>(i);
  }
  row_.push_back(static_cast<uint8_t>(varCount));
  row_.insert(row_.end(), mask_.begin(), mask_.end());
}

// Returns false, leaving cells untouched, when the length, column count, variable count or offsets
// disagree with the layout. A fixed cell reports its column's length whether present or not.
bool ParseRow(const JetFormat& format, const JetLayout& layout, std::span<const uint8_t> row,
              std::vector<CellSpan>& cells) {
  const size_t columns = layout.columns.size();
  const size_t n = row.size();
  const size_t countBytes = format.generation == 3 ? 1 : 2;
  const size_t maskBytes = (columns + 7) / 8;
  if (n < countBytes + layout.fixedSize + maskBytes) return false;
  const size_t stored = countBytes == 1 ? row[0] : Get16(row.data());
  // Jet 3 keeps only the low byte of the column count.
  if (stored != (columns & (countBytes == 1 ? 0xFF : 0xFFFF))) return false;
  const uint8_t* mask = row.data() + n - maskBytes;
  const size_t varCount = layout.varCount;
  // offsets[i]: where variable value i starts; offsets[varCount]: the end.
  size_t offsets[kMaxJetColumns + 2];
  size_t dataEnd = n - maskBytes;
  if (varCount > 0) {
    if (format.generation == 4) {
      if (n < countBytes + layout.fixedSize + maskBytes + 2 * (varCount + 2)) return false;
      if (Get16(row.data() + n - maskBytes - 2) != varCount) return false;
      for (size_t i = 0; i <= varCount; ++i) offsets[i] = Get16(row.data() + n - maskBytes - 4 - 2 * i);
      dataEnd = n - maskBytes - 2 * (varCount + 2);
    } else {
      if (n < countBytes + layout.fixedSize + maskBytes + varCount + 2) return false;
      if (row[n - 1 - maskBytes] != varCount) return false;
      size_t jumps = (n - 1) / 256;
      if (n < 2 + maskBytes + jumps + varCount + countBytes) return false;
      // colPtr holds offsets[0]; offsets[i] lies i bytes lower, and the end offset sits at colPtr
      // - varCount, right after the data.
      const size_t colPtr = n - 2 - maskBytes - jumps;
      // E.g. eod 252 with a 5-byte trailer gives a 258-byte row and one jump; 252 / 256 is 0, so
      // the entry is the filler and is dropped.
      if ((colPtr - varCount) / 256 < jumps) --jumps;
      for (size_t i = 0, used = 0; i <= varCount; ++i) {
        while (used < jumps && i == row[n - 2 - maskBytes - used]) ++used;
        offsets[i] = row[colPtr - i] + used * 256;
      }
      dataEnd = colPtr - varCount;
    }
    // Offsets must lie within the data and never decrease, so each variable span has a
    // non-negative length inside the data.
    for (size_t i = 0; i <= varCount; ++i) {
      if (offsets[i] < countBytes + layout.fixedSize || offsets[i] > dataEnd) return false;
      if (i > 0 && offsets[i] < offsets[i - 1]) return false;
    }
  }
  cells.resize(columns);
  for (size_t i = 0; i < columns; ++i) {
    const JetColumn& c = layout.columns[i];
    CellSpan& cell = cells[i];
    cell.present = ((mask[i / 8] >> (i % 8)) & 1) != 0;
    if (c.fixed) {
      cell.offset = static_cast<uint32_t>(countBytes + c.fixedOffset);
      cell.length = c.type == kJetBool ? 0 : c.length;
    } else {
      cell.offset = static_cast<uint32_t>(offsets[c.varIndex]);
      cell.length = static_cast<uint32_t>(offsets[c.varIndex + 1] - offsets[c.varIndex]);
    }
  }
  return true;
}

}  // namespace fl::jet
