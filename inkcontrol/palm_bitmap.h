// Palm bitmap bytes: the form in which the ink pad's picture travels to and
// from its host, and in which the handheld logo is sent. A 16-byte
// big-endian header, then uncompressed pixel rows from top to bottom:
//
//   0  width (2)      4  rowBytes (2)   8  pixelSize (1)   10  six zero bytes:
//   2  height (2)     6  flags (2) = 0  9  version (1)         no further depth,
//                                                              no transparency,
//                                                              no compression
//
//  - 1 bit per pixel (pixelSize 1, version 1): rowBytes = ceil(width / 8),
//    never rounded up to an even count; the leftmost pixel is the byte's high
//    bit; a set bit is ink (black). The fill bits past the width are written
//    as 1.
//  - 8 bits per pixel (pixelSize 8, version 2): rowBytes = width; each byte is
//    an index into the ink palette (palm_palette.h).
// Nothing lies between the rows or after the last one.
//
// The encoder writes exactly this. The decoder reads what the ink control
// accepts: the width and height (each at most 160), the rowBytes (8-bit
// rows only) and the pixelSize (below 2 is 1-bit, anything else 8-bit); it
// takes every 1-bit row to be ceil(width / 8) bytes long whatever rowBytes
// says, steps over the extra bytes of an 8-bit row whose rowBytes exceeds
// its width, and leaves white whatever the data does not reach. It never
// reads outside the bytes it is given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/surface.h"

namespace fl::ink {

inline constexpr int32_t kMaxInkSide = 160;
inline constexpr size_t kPalmBitmapHeaderSize = 16;

enum class InkDepth { kMono, kColor };

// Whether a colour is ink in a 1-bit bitmap: the COLORREF taken as a signed
// 32-bit number is below 0x700000, that is its blue is below 0x70, whatever
// its red and green. The invalid colour (-1) of a position outside the
// surface counts as ink.
constexpr bool IsInk(gdi::Colorref color) { return static_cast<int32_t>(color) < 0x700000; }

// The bitmap bytes of the whole surface at the given depth. In 8 bits a
// colour that is not in the palette becomes index 0 (white). Throws
// std::length_error for a surface wider or higher than kMaxInkSide.
std::vector<uint8_t> EncodePalmBitmap(const gdi::Surface& pad, InkDepth depth);

enum class PalmDecodeOutcome {
  kTooShort,  // fewer than 16 bytes: no header
  kTooLarge,  // width, or else height, above 160: nothing more is read
  kDecoded,
};

struct DecodedPalmBitmap {
  PalmDecodeOutcome outcome = PalmDecodeOutcome::kTooShort;
  // From the header (kTooLarge and kDecoded).
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t rowBytes = 0;
  uint8_t pixelSize = 0;
  // kDecoded: the depth the header asks for, and the picture, width x height
  // on white.
  InkDepth depth = InkDepth::kColor;
  gdi::Surface picture;
};

DecodedPalmBitmap DecodePalmBitmap(std::span<const uint8_t> bytes);

}  // namespace fl::ink
