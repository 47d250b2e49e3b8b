#include "synccontrol/logo.h"

#include <algorithm>
#include <optional>

namespace fl::synccontrol {

namespace {

using Colorref = uint32_t;
constexpr Colorref kWhite = 0x00FFFFFF;
constexpr int32_t kSide = 64;
constexpr int32_t kRowBytes = kSide / 8;
constexpr size_t kHeaderSize = 16;
constexpr int32_t kInkBelow = 0x700000;
constexpr int64_t kMaxSide = 16384;

uint32_t U16(std::span<const uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The logo surface: 64 x 64 colours, row by row from the top, white where
// the picture does not reach; nothing when the picture file cannot be read.
// The reader knows uncompressed 24- and 32-bit BMP files (bottom-up or
// top-down); it checks that every row of the picture lies in the file before
// it reads a pixel.
std::optional<std::vector<Colorref>> DrawLogoSurface(std::span<const uint8_t> file) {
  std::vector<Colorref> surface(kSide * kSide, kWhite);
  if (file.empty()) return surface;
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint32_t pixelOffset = U32(file, 10);
  const uint32_t infoSize = U32(file, 14);
  const int64_t width = static_cast<int32_t>(U32(file, 18));
  const int64_t rawHeight = static_cast<int32_t>(U32(file, 22));
  const uint32_t planes = U16(file, 26);
  const uint32_t bits = U16(file, 28);
  const uint32_t compression = U32(file, 30);
  if (infoSize < 40 || planes != 1 || (bits != 24 && bits != 32) || compression != 0) {
    return std::nullopt;
  }
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  const int64_t stride = (width * bits + 31) / 32 * 4;
  if (pixelOffset < 14 + infoSize ||
      static_cast<uint64_t>(pixelOffset) + static_cast<uint64_t>(stride * height) > file.size()) {
    return std::nullopt;
  }
  const int64_t bytesPerPixel = bits / 8;
  for (int64_t y = 0; y < std::min<int64_t>(height, kSide); ++y) {
    const int64_t row = topDown ? y : height - 1 - y;
    const size_t rowAt = pixelOffset + static_cast<size_t>(row * stride);
    for (int64_t x = 0; x < std::min<int64_t>(width, kSide); ++x) {
      const size_t at = rowAt + static_cast<size_t>(x * bytesPerPixel);
      const Colorref blue = file[at], green = file[at + 1], red = file[at + 2];
      surface[static_cast<size_t>(y * kSide + x)] = red | (green << 8) | (blue << 16);
    }
  }
  return surface;
}

}  // namespace

bool IsLogoPicture(const com::Picture& picture) {
  return DrawLogoSurface(picture.fileBytes).has_value();
}

std::vector<uint8_t> PictureToBitmapBytes(const com::Picture& picture) {
  std::vector<uint8_t> bytes(kHeaderSize + kSide * kRowBytes, 0);
  // Width 64, height 64, row bytes 8, flags 0, pixel size 1, version 1.
  bytes[1] = kSide;
  bytes[3] = kSide;
  bytes[5] = kRowBytes;
  bytes[8] = 1;
  bytes[9] = 1;
  const std::optional<std::vector<Colorref>> surface = DrawLogoSurface(picture.fileBytes);
  if (!surface) return bytes;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const auto sample = static_cast<int32_t>((*surface)[static_cast<size_t>(y * kSide + x)]);
      if (sample < kInkBelow) {
        bytes[kHeaderSize + static_cast<size_t>(y * kRowBytes + x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return bytes;
}

bool IsLogoBitmap(std::span<const uint8_t> bytes) {
  return bytes.size() == kLogoBytesSize && bytes[0] == 0x00 && bytes[1] == 0x40 &&
         bytes[2] == 0x00 && bytes[3] == 0x40 && bytes[8] == 0x01 && bytes[9] == 0x01;
}

}  // namespace fl::synccontrol
