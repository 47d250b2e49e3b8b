// Small picture files made in memory for the reader tests: BMP and icon
// files laid out by hand, GIF and JPEG files through the libraries' own
// writers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/surface.h"

namespace fl::gdi::testing {

// The colours the picture tests paint and expect.
inline constexpr Colorref R = Rgb(255, 0, 0), G = Rgb(0, 255, 0), B = Rgb(0, 0, 255);
inline constexpr Colorref W = kWhite, K = kBlack;

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);
// A copy of a file with one little-endian field changed, or cut to `size`
// bytes: the bad files of the readers' refusal tests.
Bytes Patched(Bytes file, size_t at, uint32_t value);
Bytes Patched16(Bytes file, size_t at, uint16_t value);
Bytes Cut(Bytes file, size_t size);

// A bitmap (BMP file or icon image). `rows` holds each row's packed pixel
// bytes, top row first and unpadded; the builder pads them to 4 bytes and
// stores them bottom-up unless `topDown`. `rle` replaces the pixel rows with
// those bytes as they are.
struct Dib {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;   // 12 (core), 40, 108, 124
  bool topDown = false;
  std::vector<Colorref> palette;  // written as B, G, R(, 0)
  uint32_t colorsUsed = 0;        // the header's field (0 = all)
  std::vector<uint32_t> masks;    // three bit-field masks, when given
  std::vector<Bytes> rows;
  Bytes rle;
};

// The info header, masks, colour table and pixels. For an icon image the
// height field is doubled and `mask` (rows of packed mask bits, top row
// first, unpadded) follows the pixels.
Bytes DibBytes(const Dib& dib, bool icon = false, const std::vector<Bytes>& mask = {});
// A BMP file: the 14-byte file header then DibBytes.
Bytes BmpFile(const Dib& dib);
// An icon file with one image per entry, each either DibBytes(..., true, ...)
// or any other bytes (a PNG image).
Bytes IcoFile(const std::vector<Bytes>& images);

struct Gif {
  int screenWidth = 0;
  int screenHeight = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<Colorref> globalColors;  // 2, 4, ... 256 entries, or none
  std::vector<Colorref> localColors;   // the image's own table, or none
  bool interlace = false;
  int transparent = -1;
  std::vector<uint8_t> indexes;  // width x height, row by row from the top
};
Bytes GifFile(const Gif& gif);

struct JpegOptions {
  int quality = 95;
  bool grey = false;
  bool progressive = false;
  bool cmyk = false;
};
Bytes JpegFile(const Surface& picture, const JpegOptions& options = {});

}  // namespace fl::gdi::testing
