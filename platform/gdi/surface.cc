/*
 * Creates surfaces only at sizes SizeAllowed accepts and throws std::length_error otherwise. Every
 * stored colour is masked to its low 24 bits, so no pixel can equal kInvalidColor. Draw is a
 * clipped copy, row by row, and Resize is built on it.
 */
#include "platform/gdi/surface.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace fl::gdi {

// The 64-bit product cannot overflow within the side limit: 4096 x 4096 = 2^24 is allowed, and
// 16384 x 16384 = 2^28 is not.
bool Surface::SizeAllowed(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

namespace {

void CheckSize(int32_t width, int32_t height) {
  if (!Surface::SizeAllowed(width, height)) {
    throw std::length_error("surface size " + std::to_string(width) + " x " +
                            std::to_string(height) + " is out of range");
  }
}

}  // namespace

Surface::Surface(int32_t width, int32_t height, Colorref fill) {
  CheckSize(width, height);
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill & 0x00FFFFFF);
}

Surface::Surface(int32_t width, int32_t height, std::vector<Colorref> pixels) {
  CheckSize(width, height);
  if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    throw std::length_error("surface pixels do not match its size");
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  for (Colorref& c : pixels_) c &= 0x00FFFFFF;
}

void Surface::Fill(Colorref color) { std::fill(pixels_.begin(), pixels_.end(), color & 0x00FFFFFF); }

void Surface::Draw(const Surface& source, int32_t x, int32_t y) {
  // Work in 64 bits: x + source width may pass the 32-bit range.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // Example: x = -2 and a source of width 5 on a width-10 surface give left 0 and right 3, so
  // source columns 2 to 4 land in columns 0 to 2.
  const int64_t right = std::min<int64_t>(int64_t{x} + source.width_, width_);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + source.height_, height_);
  if (left >= right || top >= bottom) return;
  for (int64_t row = top; row < bottom; ++row) {
    const auto from = source.Row(static_cast<int32_t>(row - y));
    std::copy(from.begin() + (left - x), from.begin() + (right - x),
              Row(static_cast<int32_t>(row)).begin() + left);
  }
}

void Surface::Resize(int32_t width, int32_t height, Colorref fill) {
  CheckSize(width, height);
  // The old pixels are drawn into a new surface, so only the overlap is kept, and *this changes
  // only after that has succeeded.
  Surface resized(width, height, fill);
  resized.Draw(*this, 0, 0);
  *this = std::move(resized);
}

std::span<Colorref> Surface::Row(int32_t y) {
  // Row y starts at Index(0, y), which is y x width.
  return std::span<Colorref>(pixels_).subspan(Index(0, y), static_cast<size_t>(width_));
}

std::span<const Colorref> Surface::Row(int32_t y) const {
  return std::span<const Colorref>(pixels_).subspan(Index(0, y), static_cast<size_t>(width_));
}

}  // namespace fl::gdi
