// A pixel surface: a rectangle of colours, the stand-in for a picture box's
// persistent drawing and for a loaded picture.
//
// Colours are COLORREF values (0x00BBGGRR: red in the low byte, blue in bits
// 16 to 23), the form in which the controls sample and compare them. A surface
// stores only the low 24 bits of what it is given. Reading a position outside
// the surface gives kInvalidColor (0xFFFFFFFF), which no stored pixel can
// equal; writing outside it does nothing. A surface is at most kMaxSide
// pixels on a side and kMaxPixels in all: the picture readers refuse larger
// pictures before they allocate, and constructing or resizing beyond these
// limits throws std::length_error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fl::gdi {

using Colorref = uint32_t;

constexpr Colorref Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<Colorref>(red) | (static_cast<Colorref>(green) << 8) |
         (static_cast<Colorref>(blue) << 16);
}
constexpr uint8_t RedOf(Colorref c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(Colorref c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(Colorref c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

inline constexpr Colorref kWhite = 0x00FFFFFF;
inline constexpr Colorref kBlack = 0x00000000;
inline constexpr Colorref kInvalidColor = 0xFFFFFFFF;

class Surface {
 public:
  static constexpr int32_t kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t{1} << 24;

  // Whether a width x height surface may exist (both >= 0, within limits).
  static bool SizeAllowed(int64_t width, int64_t height);

  Surface() = default;  // 0 x 0
  Surface(int32_t width, int32_t height, Colorref fill = kWhite);
  // A surface over `pixels`, row by row from the top; their count must be
  // width x height (else std::length_error).
  Surface(int32_t width, int32_t height, std::vector<Colorref> pixels);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  Colorref Pixel(int32_t x, int32_t y) const {
    return Contains(x, y) ? pixels_[Index(x, y)] : kInvalidColor;
  }
  void SetPixel(int32_t x, int32_t y, Colorref color) {
    if (Contains(x, y)) pixels_[Index(x, y)] = color & 0x00FFFFFF;
  }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  void Fill(Colorref color);
  // Copies `source` with its top-left corner at (x, y), unscaled; what falls
  // outside this surface is cut off.
  void Draw(const Surface& source, int32_t x, int32_t y);
  // New size; what lies in both the old and the new rectangle keeps its
  // pixels (anchored at the top-left), new area takes `fill`.
  void Resize(int32_t width, int32_t height, Colorref fill = kWhite);

  // Row y (0 at the top), `Width()` colours; y must lie in the surface.
  std::span<Colorref> Row(int32_t y);
  std::span<const Colorref> Row(int32_t y) const;

  bool operator==(const Surface&) const = default;

 private:
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<Colorref> pixels_;
};

}  // namespace fl::gdi
