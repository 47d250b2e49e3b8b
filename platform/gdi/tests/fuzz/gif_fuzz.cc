// Fuzz target: the GIF reader on arbitrary bytes. Every input must give a
// picture or an error, within the reader's limits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/tests/fuzz/every_pixel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fl::gdi::fuzz::CheckEveryPixel(fl::gdi::ReadGif(std::span<const uint8_t>(data, size)));
  return 0;
}
