// Fuzz target: a bitmap file loaded as device-independent bits. Every input
// gives bits that hold all their rows, or an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/gdi/dib_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bitmap = fl::gdi::DecodeDeviceBitmap(std::span<const uint8_t>(data, size));
  if (bitmap) {
    if (bitmap->stride % 4 != 0) std::abort();
    if (bitmap->bits.size() != static_cast<size_t>(bitmap->stride) * static_cast<size_t>(bitmap->height)) std::abort();
    unsigned sum = 0;
    for (int32_t r = 0; r < bitmap->height; ++r) sum += bitmap->StoredRow(r)[0];
    (void)sum;
  }
  return 0;
}
