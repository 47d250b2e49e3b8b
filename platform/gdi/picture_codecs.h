// The GIF and JPEG decoders, giflib's and libjpeg's, in a library of their
// own (libfl_gdi_codecs.so) beside libfl_gdi.so: a program loads giflib and
// libjpeg only when it reads its first GIF or JPEG, never merely because it
// links the picture readers (a host that places only a sync control reads
// none). ReadGif and ReadJpeg (picture.h) load the library from the folder
// libfl_gdi.so itself was loaded from, through the library loader, once per
// process, and call its two exports; when it cannot be loaded, every GIF and
// JPEG is refused as kUnsupported with the loader's cause. The decoders
// promise what picture.h says of the readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/picture.h"

namespace fl::gdi::codecs {

inline constexpr char kLibraryFile[] = "libfl_gdi_codecs.so";

// The library's exports, by these plain names: each decodes `size` bytes at
// `data` into *out.
using DecodeExport = void(const uint8_t* data, size_t size, PictureResult<Surface>* out);
inline constexpr char kGifExport[] = "FlGdiDecodeGif";
inline constexpr char kJpegExport[] = "FlGdiDecodeJpeg";

// The decoders themselves, inside the library.
PictureResult<Surface> DecodeGif(std::span<const uint8_t> bytes);
PictureResult<Surface> DecodeJpeg(std::span<const uint8_t> bytes);

}  // namespace fl::gdi::codecs
