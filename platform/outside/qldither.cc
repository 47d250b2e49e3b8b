// The stand-in of QLDither.dll (qldither.h): grey levels and the 8-bit
// palette by ordered dithering over a 4 x 4 Bayer matrix, 16 bits by
// truncation to 5-6-5.
#include "platform/outside/qldither.h"

#include <cstring>

namespace {

// The 4 x 4 Bayer matrix: the order in which a pixel's threshold rises.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A channel value 0..255 quantised to `levels` levels (0..levels-1), the
// threshold between two levels set by the pixel's place in the matrix.
int Quantise(int value, int levels, int x, int y) {
  const int steps = levels - 1;
  const int q = (value * steps * 32 + (2 * kBayer[y & 3][x & 3] + 1) * 255) / (255 * 32);
  return q > steps ? steps : q;
}

// The system palette's index of a colour cube corner; level 0 is FF and 5 is
// 00 on each channel. The cube's black corner is stored as black at 230.
int CubeIndex(int red, int green, int blue) {
  if (red == 5 && green == 5 && blue == 5) return 230;
  return 108 * (blue / 3) + 18 * red + 6 * (blue % 3) + green;
}

class QLDither final : public CQLDither {
 public:
  int32_t GetCapabilities() override { return 0; }
  int32_t Dither(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, int32_t targetWidth,
                 int32_t targetHeight, int32_t targetRowBytes, int32_t depth, uint32_t& targetBytes,
                 uint8_t* target) override {
    if (depth != 2 && depth != 4 && depth != 8 && depth != 16) return 0;
    if (src == nullptr || target == nullptr || width <= 0 || height <= 0 || targetWidth <= 0 ||
        targetHeight <= 0 || srcStride < width * 3 || targetRowBytes <= 0)
      return 0;
    if (static_cast<int64_t>(targetWidth) * depth > static_cast<int64_t>(targetRowBytes) * 8) return 0;
    const uint64_t need = static_cast<uint64_t>(targetRowBytes) * static_cast<uint64_t>(targetHeight);
    if (targetBytes < need) return 0;
    std::memset(target, 0, need);
    for (int32_t y = 0; y < targetHeight; ++y) {
      uint8_t* row = target + static_cast<size_t>(y) * static_cast<size_t>(targetRowBytes);
      const uint8_t* in = y < height ? src + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(srcStride)
                                     : nullptr;
      for (int32_t x = 0; x < targetWidth; ++x) {
        int blue = 255, green = 255, red = 255;
        if (in != nullptr && x < width) {
          blue = in[3 * x];
          green = in[3 * x + 1];
          red = in[3 * x + 2];
        }
        switch (depth) {
          case 2:
          case 4: {
            const int levels = 1 << depth;
            const int grey = (red * 299 + green * 587 + blue * 114) / 1000;
            // Palm grey levels count from white.
            const int level = (levels - 1) - Quantise(grey, levels, x, y);
            const int perByte = 8 / depth;
            const int shift = 8 - depth * (x % perByte + 1);
            row[x / perByte] |= static_cast<uint8_t>(level << shift);
            break;
          }
          case 8:
            row[x] = static_cast<uint8_t>(
                CubeIndex(5 - Quantise(red, 6, x, y), 5 - Quantise(green, 6, x, y), 5 - Quantise(blue, 6, x, y)));
            break;
          case 16: {
            const uint16_t v = static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
            row[2 * x] = static_cast<uint8_t>(v >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(v);
            break;
          }
        }
      }
    }
    return 1;
  }
};

}  // namespace

#define QLDITHER_EXPORT extern "C" __attribute__((visibility("default")))

QLDITHER_EXPORT CQLDither* QLDither_New() {
  try {
    return new QLDither;
  } catch (...) {
    return nullptr;
  }
}

QLDITHER_EXPORT void QLDither_Delete(CQLDither* object) { delete static_cast<QLDither*>(object); }

// A test build reports another version to show how callers refuse it.
#ifndef QLDITHER_REPORTED_VERSION
#define QLDITHER_REPORTED_VERSION kQLDitherVersion
#endif

QLDITHER_EXPORT uint32_t QLDither_GetVersion() { return QLDITHER_REPORTED_VERSION; }
