/*
 * Provides the test helpers for the device-data plug-in. MemoryTable is a desktop table held in
 * memory: the writer reads its `columns` and `rows` through a cursor, and the reader fills it
 * through CreateTable, AddField and WriteRecord, with fields that force a failure at a chosen row
 * or move. CaptureLog formats each line into a single static list that persists across tests until
 * a caller clears it. BmpHead builds a BMP header that MonochromeBmp and FlatBmp prefix to their
 * padded pixel rows.
 */
#include "plugins/palmdb/tests/palmdb_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/base/le_fields.h"

namespace fl::plugins::palmdb::testing {

// Clearing `rows` and `written_` makes `refuseRow` count from the first row of the new table.
bool MemoryTable::CreateTable(const char* path, bool) {
  if (!canCreate) return false;
  createdAt = path;
  rows.clear();
  written_ = 0;
  return true;
}

// A cursor of -1 makes ReadRecord give an empty row until MoveFirst succeeds.
bool MemoryTable::OpenTable(const char*, bool) {
  current_ = -1;
  return canOpen;
}

bool MemoryTable::WriteRecord(const FieldValueList& values) {
  // The counter advances even on refusal. With refuseRow 1, rows 0 and 2 are kept and only row 1
  // is refused.
  const bool refuse = written_++ == refuseRow;
  if (refuse) return false;
  // Kept as received: a copy by the list's rules would trim texts again.
  FieldValueList kept;
  for (const FieldValue& v : values) {
    kept.emplace_back(v.kind == kValueString ? FieldValue::String(v.Text()) : FieldValue(v));
  }
  rows.push_back(std::move(kept));
  return true;
}

int32_t MemoryTable::GetRecordCount() {
  return reportedRows >= 0 ? reportedRows : static_cast<int32_t>(rows.size());
}

// The returned pointer is to `row_`, which the next call overwrites.
FieldValueList* MemoryTable::ReadRecord() {
  ++reads;
  row_.clear();
  if (current_ >= 0 && current_ < static_cast<int32_t>(rows.size())) {
    for (const FieldValue& v : rows[static_cast<size_t>(current_)]) row_.push_back(v);
  }
  return &row_;
}

int32_t MemoryTable::MoveFirst() {
  // An empty table, or `failMoveAt` of 0, fails the first move.
  if (rows.empty() || failMoveAt == 0) return kMoveFailed;
  current_ = 0;
  return kMoveDone;
}

int32_t MemoryTable::MoveNext() {
  // The chosen failure is checked before the end. With failMoveAt 2, the move from row 1 fails.
  if (current_ + 1 == failMoveAt) return kMoveFailed;
  // At the last row the cursor stays put and the answer is kMoveAtLast rather than a failure.
  if (current_ + 1 >= static_cast<int32_t>(rows.size())) return kMoveAtLast;
  ++current_;
  return kMoveDone;
}

std::vector<std::string>& CapturedLog() {
  static std::vector<std::string> lines;
  return lines;
}

void CaptureLog(const char* format, ...) {
  // vsnprintf cuts any line longer than 2,047 characters to fit the buffer.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  CapturedLog().emplace_back(buffer);
}

FieldValueList Row(std::vector<FieldValue> values) {
  FieldValueList row;
  for (const FieldValue& v : values) row.push_back(v);
  return row;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The buffer holds two hex digits and the terminating null.
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i != 0) out += ' ';
    out += two;
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// File header, 40-byte info header and colour table; the pixel rows follow.
std::vector<uint8_t> BmpHead(int32_t width, int32_t height, uint16_t bitCount,
                             const std::vector<uint32_t>& palette, uint32_t pixelBytes) {
  std::vector<uint8_t> out;
  // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry. For a monochrome file that is 14 + 40 + 8 = 62.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
  out.push_back('B');
  out.push_back('M');
  base::le::Append32(out, offset + pixelBytes);
  base::le::Append32(out, 0);
  base::le::Append32(out, offset);
  base::le::Append32(out, 40);
  base::le::Append32(out, static_cast<uint32_t>(width));
  base::le::Append32(out, static_cast<uint32_t>(height));
  base::le::Append16(out, 1);
  base::le::Append16(out, bitCount);
  base::le::Append32(out, 0);
  base::le::Append32(out, pixelBytes);
  base::le::Append32(out, 2835);
  base::le::Append32(out, 2835);
  // The number of colours used equals the palette size, which is 0 for 24-bit files.
  base::le::Append32(out, static_cast<uint32_t>(palette.size()));
  base::le::Append32(out, 0);
  for (uint32_t rgb : palette) base::le::Append32(out, rgb);
  return out;
}

}  // namespace

std::vector<uint8_t> MonochromeBmp(const std::vector<std::string>& rows, bool topDown) {
  const int32_t height = static_cast<int32_t>(rows.size());
  const int32_t width = static_cast<int32_t>(rows.at(0).size());
  // Rows are padded to whole 4-byte words. 20 pixels give (20 + 31) / 32 x 4 = 4 bytes.
  const uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4;
  std::vector<uint8_t> out =
      BmpHead(width, topDown ? -height : height, 1, {0x000000, 0xFFFFFF}, stride * static_cast<uint32_t>(height));
  for (int32_t r = 0; r < height; ++r) {
    // A bottom-up file stores the picture's last row first.
    const std::string& line = rows[static_cast<size_t>(topDown ? r : height - 1 - r)];
    std::vector<uint8_t> stored(stride, 0);
    for (int32_t x = 0; x < width; ++x) {
      // A white pixel sets its bit (palette index 1), most significant bit first, while black
      // pixels and padding stay 0.
      if (line[static_cast<size_t>(x)] != '#') stored[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), stored.begin(), stored.end());
  }
  return out;
}

std::vector<uint8_t> FlatBmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t rgb) {
  // At 24 bits, 20 pixels give (480 + 31) / 32 x 4 = 60 bytes per row.
  const uint32_t stride = (static_cast<uint32_t>(width) * bitCount + 31) / 32 * 4;
  std::vector<uint32_t> palette;
  // At 8 bits every palette entry is `rgb`, so pixels left at index 0 already have that colour.
  if (bitCount == 8) palette.assign(256, rgb);
  std::vector<uint8_t> out = BmpHead(width, height, bitCount, palette, stride * static_cast<uint32_t>(height));
  for (int32_t r = 0; r < height; ++r) {
    std::vector<uint8_t> stored(stride, 0);
    for (int32_t x = 0; x < width && bitCount == 24; ++x) {
      // A 24-bit pixel is stored blue, then green, then red.
      stored[static_cast<size_t>(3 * x)] = static_cast<uint8_t>(rgb);
      stored[static_cast<size_t>(3 * x + 1)] = static_cast<uint8_t>(rgb >> 8);
      stored[static_cast<size_t>(3 * x + 2)] = static_cast<uint8_t>(rgb >> 16);
    }
    out.insert(out.end(), stored.begin(), stored.end());
  }
  return out;
}

}  // namespace fl::plugins::palmdb::testing
