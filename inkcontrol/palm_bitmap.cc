/*
 * Converts between a surface and Palm bitmap bytes. EncodePalmBitmap writes the header's width,
 * height, rowBytes, pixelSize and version bytes. It then writes one byte per 8 pixels (1-bit,
 * through IsInk) or one palette index per pixel (8-bit, through PalmPaletteIndex).
 * DecodePalmBitmap reads the header back and picks the depth from pixelSize. It paints black or
 * palette colours onto a white surface, stopping at the end of the bytes or after the last row.
 */
#include "inkcontrol/palm_bitmap.h"

#include <stdexcept>
#include <string>

#include "inkcontrol/palm_palette.h"
#include "platform/pdb/be_codec.h"

namespace fl::ink {

std::vector<uint8_t> EncodePalmBitmap(const gdi::Surface& pad, InkDepth depth) {
  const int32_t width = pad.Width();
  const int32_t height = pad.Height();
  if (width > kMaxInkSide || height > kMaxInkSide) {
    throw std::length_error("a Palm bitmap is at most " + std::to_string(kMaxInkSide) +
                            " pixels on a side, not " + std::to_string(width) + " x " +
                            std::to_string(height));
  }
  const bool mono = depth == InkDepth::kMono;
  const int32_t rowBytes = mono ? (width + 7) / 8 : width;
  std::vector<uint8_t> out(kPalmBitmapHeaderSize + static_cast<size_t>(rowBytes) * height, 0);
  // Width, height and rowBytes are at most 160 here, so each fits the low byte of its big-endian
  // 16-bit field and the high bytes stay 0.
  out[1] = static_cast<uint8_t>(width);
  out[3] = static_cast<uint8_t>(height);
  out[5] = static_cast<uint8_t>(rowBytes);
  out[8] = mono ? 1 : 8;
  out[9] = mono ? 1 : 2;
  size_t pos = kPalmBitmapHeaderSize;
  for (int32_t y = 0; y < height; ++y) {
    if (mono) {
      // For example, width 10 gives rowBytes 2. The second byte reads x from 8 to 15, and x 10 to
      // 15 are fill bits.
      for (int32_t x = 0; x < width; x += 8) {
        uint8_t byte = 0;
        for (int32_t k = 0; k < 8; ++k) {
          // Past the width Pixel gives the invalid colour, which is ink.
          if (IsInk(pad.Pixel(x + k, y))) byte |= static_cast<uint8_t>(0x80 >> k);
        }
        out[pos++] = byte;
      }
    } else {
      for (const gdi::Colorref c : pad.Row(y)) out[pos++] = PalmPaletteIndex(c);
    }
  }
  return out;
}

DecodedPalmBitmap DecodePalmBitmap(std::span<const uint8_t> bytes) {
  DecodedPalmBitmap result;
  if (bytes.size() < kPalmBitmapHeaderSize) return result;
  result.width = pdb::be::Get16(bytes.data());
  result.height = pdb::be::Get16(bytes.data() + 2);
  result.rowBytes = pdb::be::Get16(bytes.data() + 4);
  result.pixelSize = bytes[8];
  if (result.width > kMaxInkSide || result.height > kMaxInkSide) {
    result.outcome = PalmDecodeOutcome::kTooLarge;
    return result;
  }
  result.outcome = PalmDecodeOutcome::kDecoded;
  result.depth = result.pixelSize < 2 ? InkDepth::kMono : InkDepth::kColor;
  const int32_t width = result.width;
  const int32_t height = result.height;
  gdi::Surface& picture = result.picture = gdi::Surface(width, height, gdi::kWhite);

  int32_t x = 0;
  int32_t y = 0;
  size_t pos = kPalmBitmapHeaderSize;
  if (result.depth == InkDepth::kMono) {
    // Every row is ceil(width / 8) bytes: after each byte, a row that has
    // reached its width ends; fill bits land outside the picture.
    while (pos < bytes.size() && y < height) {
      const uint8_t byte = bytes[pos++];
      for (int k = 0; k < 8; ++k, ++x) {
        if ((byte & (0x80 >> k)) != 0) picture.SetPixel(x, y, gdi::kBlack);
      }
      // With width 10, the first byte leaves x at 8 and the second at 16, which ends the row. With
      // width 0, every byte ends a row.
      if (x > width - 1) {
        x = 0;
        ++y;
      }
    }
  } else {
    const auto& palette = PalmPalette();
    // For example, width 3 with rowBytes 4 skips one byte per row. A skip past the end stops the
    // loop through its pos test.
    const size_t skip = result.rowBytes > width ? static_cast<size_t>(result.rowBytes - width) : 0;
    while (pos < bytes.size() && y < height) {
      const uint8_t index = bytes[pos++];
      // Index 0 is not painted, so it stays the surface's white.
      if (index != 0) picture.SetPixel(x, y, palette[index]);
      ++x;
      if (x > width - 1) {
        pos += skip;
        x = 0;
        ++y;
      }
    }
  }
  return result;
}

}  // namespace fl::ink
