// The handheld logo as bitmap bytes: a 64 x 64, 1-bit Palm bitmap (see
// palm_bitmap.h) of exactly 528 bytes, the 16-byte header
// 00 40 00 40 00 08 00 00 01 01 00 00 00 00 00 00 followed by 64 rows of 8
// bytes.
//
// The logo is the picture drawn unscaled at the top-left corner of a
// 64 x 64 white surface: of a larger picture only the top-left 64 x 64
// pixels count, a smaller one leaves the rest white, and no picture at all
// (an empty surface) gives the blank logo, the header and 512 zero bytes.
// A pixel is black on the handheld when its blue is below 0x70 (IsInk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"

namespace fl::ink {

inline constexpr int32_t kLogoSide = 64;
inline constexpr size_t kLogoBitmapSize = 528;

// The 64 x 64 white surface with the picture drawn at its top-left corner.
gdi::Surface LogoSurface(const gdi::Surface& picture);

// The 528 logo bytes of a picture (an empty surface: the blank logo).
std::vector<uint8_t> PictureToBitmapBytes(const gdi::Surface& picture);

// The logo bytes of a picture file of any kind the picture readers know;
// their error when the file cannot be read.
gdi::PictureResult<std::vector<uint8_t>> PictureFileToBitmapBytes(const std::filesystem::path& path);

// Whether stored bytes begin like a logo: bytes 0 to 3 are 00 40 00 40
// (64 x 64) and bytes 8 and 9 are 01 01 (1 bit, version 1). Only these six
// bytes are looked at; the length is the caller's to check.
bool HasLogoBitmapHeader(std::span<const uint8_t> bytes);

}  // namespace fl::ink
