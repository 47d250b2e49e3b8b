// Picture files read into pixel surfaces: what a control's picture loader
// accepts (BMP, ICO, GIF and JPEG), told apart by their content, never by the
// file's name.
//
// Every reader takes the whole file as bytes, checks every offset and length
// before it reads, refuses a picture that is larger than a Surface may be
// before it allocates for it, and reports each failure as a PictureResult
// with a kind and a text that names the format and the cause ("BMP: the
// pixel data is cut short"). No input makes a reader crash, read outside its
// bytes or allocate without bound.
//
// What is read:
//  - BMP: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with bit
//    fields, or run-length encoded (8 and 4 bits); bottom-up and top-down;
//    the core (12-byte) and the 40- to 124-byte info headers. Alpha is not
//    used. Pixels that a run-length picture skips stay white.
//  - ICO: the first image of the icon that is a bitmap (uncompressed, of any
//    depth above, with a 40- to 124-byte header); transparent pixels are
//    blended over white: the alpha of a 32-bit image whose alpha is not all
//    zero, else the 1-bit mask that must follow the pixels. Images stored
//    as PNG are passed over.
//  - GIF: the first image of the file, placed on its logical screen (grown to
//    hold the image if needed); the rest of the screen and transparent
//    pixels are white; an index past the colour table is black.
//  - JPEG: grey, YCbCr and RGB images (baseline and progressive); CMYK is
//    refused. A stream that ends before the image does is an error.
// A colour index past a bitmap's colour table reads as black.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"
#include "platform/gdi/surface.h"

namespace fl::gdi {

enum class PictureKind { kUnknown, kBmp, kIco, kGif, kJpeg };

// "BMP", "ICO", "GIF", "JPEG", "unknown".
std::string_view PictureKindName(PictureKind kind);

// The kind the bytes begin like: "BM"; 00 00 01 00 with at least one image;
// "GIF87a" or "GIF89a"; FF D8 FF. Anything else is kUnknown.
PictureKind DetectPictureKind(std::span<const uint8_t> bytes);

enum class PictureErrorKind {
  kNone,
  kIo,           // the file cannot be read
  kNotAPicture,  // the content is none of the kinds read here
  kMalformed,    // the content is cut short or contradicts itself
  kUnsupported,  // a well-formed variant that is not read (CMYK, PNG icons)
  kTooLarge,     // larger than a Surface may be
};

// A value or a clear error; success or a clear error.
template <class T>
using PictureResult = fl::base::Result<T, PictureErrorKind>;
using PictureStatus = fl::base::Status<PictureErrorKind>;

// A picture file larger than this is refused (kTooLarge) without reading it.
inline constexpr uint64_t kMaxPictureFileBytes = uint64_t{256} << 20;

// The picture in `bytes`, of whichever kind its content shows.
PictureResult<Surface> ReadPicture(std::span<const uint8_t> bytes);
// The same for a file; errors are "<path>: <cause>".
PictureResult<Surface> ReadPictureFile(const std::filesystem::path& path);

// One reader per kind, for callers (and fuzzers) that know the kind.
PictureResult<Surface> ReadBmp(std::span<const uint8_t> bytes);
PictureResult<Surface> ReadIco(std::span<const uint8_t> bytes);
PictureResult<Surface> ReadGif(std::span<const uint8_t> bytes);
PictureResult<Surface> ReadJpeg(std::span<const uint8_t> bytes);

}  // namespace fl::gdi
