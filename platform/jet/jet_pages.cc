#include "platform/jet/jet_pages.h"

#include <algorithm>
#include <stdexcept>

namespace fl::jet {

JetFormat FormatOf(int generation) {
  if (generation == 3) return JetFormat{3, 2048, 10};
  return JetFormat{4, 4096, 14};
}

uint32_t PageFile::Allocate() {
  pages_.emplace_back(format_.pageSize, 0);
  return static_cast<uint32_t>(pages_.size() - 1);
}

namespace {

// Rows per data page: a row pointer keeps the row number in one byte.
constexpr size_t kMaxRowsPerPage = 255;

size_t RowCountAt(const JetFormat& f) { return f.generation == 3 ? 8 : 12; }

}  // namespace

uint32_t DataPages::Add(std::span<const uint8_t> row) {
  const JetFormat& f = file_.Format();
  if (row.size() > f.MaxRow()) throw std::length_error("row larger than a page");
  const size_t countAt = RowCountAt(f);
  auto fits = [&](uint32_t pg) {
    const uint8_t* p = file_.Page(pg);
    const size_t rows = p[countAt] | (p[countAt + 1] << 8);
    const size_t free = p[2] | (p[3] << 8);
    return rows < kMaxRowsPerPage && free >= row.size() + 2;
  };
  if (pages_.empty() || !fits(pages_.back())) {
    const uint32_t pg = file_.Allocate();
    uint8_t* p = file_.Page(pg);
    p[0] = 0x01;
    p[1] = 0x01;
    Put16(p + 2, static_cast<uint32_t>(f.pageSize - f.dataHeader));
    Put32(p + 4, owner_);
    pages_.push_back(pg);
  }
  const uint32_t pg = pages_.back();
  uint8_t* p = file_.Page(pg);
  const size_t rows = p[countAt] | (p[countAt + 1] << 8);
  const size_t top = rows == 0 ? f.pageSize : (p[countAt + 2 * rows] | (p[countAt + 2 * rows + 1] << 8)) & 0x1FFF;
  const size_t start = top - row.size();
  std::copy(row.begin(), row.end(), p + start);
  Put16(p + countAt + 2 + 2 * rows, static_cast<uint32_t>(start));
  Put16(p + countAt, static_cast<uint32_t>(rows + 1));
  Put16(p + 2, static_cast<uint32_t>(start - (f.dataHeader + 2 * (rows + 1))));
  return pg << 8 | static_cast<uint32_t>(rows);
}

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

namespace {

std::vector<uint8_t> NullMask(const JetLayout& layout, const std::vector<Cell>& cells) {
  std::vector<uint8_t> mask((layout.columns.size() + 7) / 8, 0);
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (cells[i].present) mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return mask;
}

// The fixed area and the variable values from `start`; `offsets` gets the
// start of each variable value and finally the end of the data.
void PutValues(const JetLayout& layout, const std::vector<Cell>& cells, size_t countBytes,
               size_t padding, std::vector<uint8_t>& row, std::vector<size_t>& offsets) {
  row.assign(countBytes + layout.fixedSize + padding, 0);
  row[0] = static_cast<uint8_t>(layout.columns.size());
  if (countBytes == 2) row[1] = static_cast<uint8_t>(layout.columns.size() >> 8);
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const JetColumn& c = layout.columns[i];
    if (!c.fixed || c.type == kJetBool || !cells[i].present) continue;
    std::copy(cells[i].bytes.begin(), cells[i].bytes.begin() + std::min<size_t>(c.length, cells[i].bytes.size()),
              row.begin() + countBytes + c.fixedOffset);
  }
  offsets.clear();
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const JetColumn& c = layout.columns[i];
    if (c.fixed) continue;
    offsets.push_back(row.size());
    if (cells[i].present) row.insert(row.end(), cells[i].bytes.begin(), cells[i].bytes.end());
  }
  offsets.push_back(row.size());
}

std::vector<uint8_t> EncodeRow4(const JetLayout& layout, const std::vector<Cell>& cells) {
  std::vector<uint8_t> row;
  std::vector<size_t> offsets;
  PutValues(layout, cells, 2, 0, row, offsets);
  if (layout.varCount > 0) {
    Append16(row, static_cast<uint32_t>(offsets.back()));
    for (size_t j = layout.varCount; j-- > 0;) Append16(row, static_cast<uint32_t>(offsets[j]));
    Append16(row, layout.varCount);
  }
  const std::vector<uint8_t> mask = NullMask(layout, cells);
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

std::vector<uint8_t> EncodeRow3(const JetLayout& layout, const std::vector<Cell>& cells) {
  const std::vector<uint8_t> mask = NullMask(layout, cells);
  std::vector<uint8_t> row;
  std::vector<size_t> offsets;
  if (layout.varCount == 0) {
    PutValues(layout, cells, 1, 0, row, offsets);
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
  }
  // The jump table's length follows from the row's length, which includes
  // the table; a reader allows one filler entry, so when the trailer would
  // ask for two, the values move up (a gap after the fixed area, never
  // read) until one is enough.
  size_t padding = 0;
  size_t jumps = 0;
  size_t eod = 0;
  for (;;) {
    PutValues(layout, cells, 1, padding, row, offsets);
    eod = offsets.back();
    const size_t trailer = (layout.varCount + 1) + 1 + mask.size();
    jumps = 0;
    for (;;) {
      const size_t length = eod + trailer + jumps;
      const size_t needed = (length - 1) / 256;
      if (needed == jumps) break;
      jumps = needed;
    }
    const size_t used = eod / 256;
    if (jumps <= used + 1) break;
    padding += 256 - eod % 256;
  }
  const size_t used = eod / 256;
  row.push_back(static_cast<uint8_t>(eod & 0xFF));
  for (size_t j = layout.varCount; j-- > 0;) row.push_back(static_cast<uint8_t>(offsets[j] & 0xFF));
  // Entry j (nearest the count for j = 0) is the first offset index at or
  // past (j + 1) * 256; stored last entry first, the filler lowest.
  std::vector<uint8_t> table(jumps, 0xFF);
  for (size_t j = 0; j < used; ++j) {
    size_t i = 0;
    while (offsets[i] < (j + 1) * 256) ++i;
    table[j] = static_cast<uint8_t>(i);
  }
  for (size_t j = jumps; j-- > 0;) row.push_back(table[j]);
  row.push_back(static_cast<uint8_t>(layout.varCount));
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

}  // namespace

std::vector<uint8_t> EncodeRow(const JetFormat& format, const JetLayout& layout, const std::vector<Cell>& cells) {
  return format.generation == 3 ? EncodeRow3(layout, cells) : EncodeRow4(layout, cells);
}

}  // namespace fl::jet
