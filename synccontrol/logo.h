// The handheld logo of the Veltrane build: the picture a host gives the
// control and the 528 bytes that travel to the handheld in "FerroSet.Fss".
//
// The bytes are a 64 x 64, 1-bit Palm bitmap: the 16-byte header
// 00 40 00 40 00 08 00 00 01 01 00 00 00 00 00 00, then 64 rows of 8 bytes
// from the top, the leftmost pixel of each byte in its bit 0x80. They are made
// from the logo surface: 64 x 64 pixels, white, with the picture drawn on it
// unscaled at its top-left corner, so a smaller picture leaves the rest clear
// and of a larger one only the top-left 64 x 64 pixels count. A pixel is black
// on the handheld (its bit set) when its colour, as a COLORREF 0x00BBGGRR
// taken as a signed 32-bit number, is below 0x700000, that is when its blue
// is below 0x70 whatever its red and green; a pixel that cannot be read
// counts as black. No picture at all gives the blank logo: the header and
// 512 zero bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/variant.h"

namespace fl::synccontrol {

inline constexpr size_t kLogoBytesSize = 528;

// True when the picture can be drawn on the logo surface: no picture, or a
// picture file the picture readers understand.
bool IsLogoPicture(const com::Picture& picture);

// The logo bytes of a picture (a picture that cannot be read gives the blank
// logo; the control never holds one, see IsLogoPicture).
std::vector<uint8_t> PictureToBitmapBytes(const com::Picture& picture);

// The default logo: the header of a 64 x 64 1-bit Palm bitmap and a blank
// picture.
std::vector<uint8_t> DefaultLogoBytes();

// Whether stored bytes are logo bytes: exactly 528 of them, bytes 0 to 3
// 00 40 00 40 (64 x 64) and bytes 8 and 9 01 01 (1 bit per pixel, version 1).
bool IsLogoBitmap(std::span<const uint8_t> bytes);

}  // namespace fl::synccontrol
