// Writing a surface as a Windows bitmap file: 24 bits per pixel,
// uncompressed, bottom-up rows, a 40-byte info header and 96 dots per inch.
// A file is written under a temporary name in its folder and renamed over
// the target only when whole, so a failed write leaves an existing file as
// it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"

namespace fl::gdi {

// The file's bytes. An empty surface has no bitmap form: kUnsupported.
PictureResult<std::vector<uint8_t>> EncodeBmp(const Surface& surface);

// Errors: those of EncodeBmp; kIo "<path>: <cause>" when the file cannot be
// written (a folder that does not exist, no permission, a full disk).
PictureStatus WriteBmpFile(const std::filesystem::path& path, const Surface& surface);

}  // namespace fl::gdi
