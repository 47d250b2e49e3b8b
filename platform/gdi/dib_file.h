// A bitmap file loaded as a device-independent bitmap, the form a Windows
// program gets its bits in: the depth as stored, the rows bottom-up (the
// last row of the picture first), each `stride` bytes long (its pixels
// rounded up to 4 bytes). A file stored top-down is turned over on load, so
// a caller sees one row order whatever the file held.
//
// Only uncompressed bitmaps (and 16- and 32-bit bit fields) are loaded; a
// run-length file, an icon, or anything that is no BMP file is an error,
// never a crash: every offset is checked before it is read and the bits are
// allocated only once they are known to be in the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/gdi/picture.h"

namespace fl::gdi {

struct DeviceBitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;  // 1, 4, 8, 16, 24 or 32
  uint32_t stride = 0;    // bytes of one stored row, a multiple of 4
  std::vector<Colorref> palette;  // the colour table (8 bits and fewer)
  std::vector<uint8_t> bits;      // height rows of stride bytes, bottom-up

  // Stored row r, counted from the bottom of the picture.
  std::span<const uint8_t> StoredRow(int32_t r) const {
    return std::span<const uint8_t>(bits).subspan(static_cast<size_t>(r) * stride, stride);
  }
  // Row y of the picture, counted from the top.
  std::span<const uint8_t> PictureRow(int32_t y) const { return StoredRow(height - 1 - y); }
};

PictureResult<DeviceBitmap> DecodeDeviceBitmap(std::span<const uint8_t> bytes);
// The same for a file; errors are "<path>: <cause>". A file that is not a
// regular file, or larger than kMaxPictureFileBytes, is refused unread.
PictureResult<DeviceBitmap> LoadDeviceBitmapFile(const std::filesystem::path& path);

}  // namespace fl::gdi
