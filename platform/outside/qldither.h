// QLDither.dll: the forms engine's bitmap plug-in, an outside library that
// the device-data plug-in binds at run time to turn 24-bit pictures into Palm
// bitmaps of 2, 4, 8 and 16 bits per pixel. This header is the binary
// contract between the two: the three exports and the dither object's table
// of virtual operations, whose second entry is the only one called.
//
//   QLDither_New()        -> a new object, or null
//   QLDither_Delete(obj)  -> destroys an object QLDither_New made; null ignored
//   QLDither_GetVersion() -> kQLDitherVersion
//
// Dither(src, width, height, srcStride, targetWidth, targetHeight,
//        targetRowBytes, depth, targetBytes, target):
//   src holds `height` rows of 24-bit pixels (blue, green, red), bottom-up,
//   `srcStride` bytes each (a multiple of 4). It fills `target` with
//   targetHeight rows of targetRowBytes bytes from the top down in the Palm
//   layout of `depth`: 2 and 4 bits grey levels with 0 white, pixels packed
//   from the high bits; 8 bits an index of the handheld's system palette;
//   16 bits RGB 5-6-5, most significant byte first. targetBytes holds the
//   size of `target` and must be at least targetRowBytes x targetHeight.
//   Target pixels outside the source are white; row padding is 0. Returns
//   non-zero on success, 0 for arguments it cannot honour (a depth other
//   than 2, 4, 8, 16, sizes that do not fit, a null buffer).
//
// There is no virtual destructor: the object is destroyed only through
// QLDither_Delete.
#pragma once

#include <cstdint>

inline constexpr uint32_t kQLDitherVersion = 0x100;

class CQLDither {
 public:
  // The first entry of the table; the device-data plug-in never calls it.
  virtual int32_t GetCapabilities() = 0;
  virtual int32_t Dither(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                         int32_t targetWidth, int32_t targetHeight, int32_t targetRowBytes, int32_t depth,
                         uint32_t& targetBytes, uint8_t* target) = 0;

 protected:
  ~CQLDither() = default;
};

using QLDither_NewFn = CQLDither*();
using QLDither_DeleteFn = void(CQLDither*);
using QLDither_GetVersionFn = uint32_t();
