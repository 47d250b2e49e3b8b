// What the picture readers' fuzz targets check of what a reader gave: a
// picture or an error, never anything else. Every pixel of a picture is
// read, so one that claims more than it holds shows, and each must be a
// colour (0x00BBGGRR); anything else ends the run.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/gdi/picture.h"

namespace fl::gdi::fuzz {

inline void CheckEveryPixel(const PictureResult<Surface>& picture) {
  if (!picture) return;
  for (int32_t y = 0; y < picture->Height(); ++y) {
    for (const auto c : picture->Row(y)) {
      if (c > 0x00FFFFFF) std::abort();
    }
  }
}

}  // namespace fl::gdi::fuzz
