// Bitmap fields: a Palm bitmap family made from a black-and-white bitmap file
// and its colour companions, for the "HSBM" values of the table writer.
//
// The family is the bitmaps of depths 1, 2, 4, 8 and 16 that could be made,
// back to back, each a version-1 Palm bitmap (16-byte big-endian header,
// pixel rows from the top, padded to 4 bytes) whose next-depth offset counts
// its size in 4-byte units (0 on the last). Depth 1 comes from the file
// itself (a 1-bit bitmap, its bytes inverted); depth d from the companion
// "<base>-<d><ext>" beside it (a 24-bit bitmap of the same size), dithered
// by the outside library QLDither.dll (platform/outside/qldither.h). A
// missing companion drops its depth silently; a companion of another depth
// or size drops it with a warning.
//
// Every message goes to the log function as plain text (always through a
// "%s", never as a format), or, without one, to an OK message box.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "plugins/palmdb/qddi_messages.h"

namespace fl::plugins::palmdb {

struct BitmapTargetSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The bytes of one Palm bitmap row: width x depth bits rounded up to whole
// bytes, then to an even count (width x 2 at 16 bits).
uint32_t PalmRowBytes(int32_t width, int32_t depth);

class CBitmapConverter {
 public:
  // `ditherLibrary`: the full path of QLDither.dll.
  explicit CBitmapConverter(std::filesystem::path ditherLibrary) : dither_(std::move(ditherLibrary)) {}
  virtual ~CBitmapConverter() = default;

  // Builds the family of the black-and-white file at `path`, at the target
  // size when one is given, else at the file's own size. On return `data`
  // holds a new buffer (the caller frees it with delete[]) of `size` bytes,
  // or null and 0 when nothing was built.
  void ConvertBitmaps(const char* path, const BitmapTargetSize* target, uint8_t*& data, uint32_t& size,
                      QddiLogFn log);

 private:
  std::filesystem::path dither_;
};

}  // namespace fl::plugins::palmdb
