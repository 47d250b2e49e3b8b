// Small picture files for tests of the logo: uncompressed 24-bit BMP files
// written byte by byte from a colour function (COLORREF 0x00BBGGRR).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/le_fields.h"

namespace fl::synccontrol::testing {

// A bottom-up 24-bit BMP of width x height pixels; colour(x, y) with y = 0
// the top row.
inline std::vector<uint8_t> Bmp24(int32_t width, int32_t height,
                                  const std::function<uint32_t(int32_t, int32_t)>& colour) {
  const int32_t stride = (width * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(stride * height);
  std::vector<uint8_t> f(54 + pixelBytes, 0);
  auto u16 = [&f](size_t at, uint16_t v) { base::le::Put16(f.data() + at, v); };
  auto u32 = [&f](size_t at, uint32_t v) { base::le::Put32(f.data() + at, v); };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, static_cast<uint32_t>(f.size()));
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(width));
  u32(22, static_cast<uint32_t>(height));
  u16(26, 1);
  u16(28, 24);
  u32(34, pixelBytes);
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = 54 + static_cast<size_t>((height - 1 - y) * stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      f[row + x * 3] = (c >> 16) & 0xFF;     // blue
      f[row + x * 3 + 1] = (c >> 8) & 0xFF;  // green
      f[row + x * 3 + 2] = c & 0xFF;         // red
    }
  }
  return f;
}

inline std::vector<uint8_t> SolidBmp(int32_t width, int32_t height, uint32_t colour) {
  return Bmp24(width, height, [colour](int32_t, int32_t) { return colour; });
}

}  // namespace fl::synccontrol::testing
