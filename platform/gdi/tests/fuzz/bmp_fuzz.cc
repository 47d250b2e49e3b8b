// Fuzz target: the BMP reader on arbitrary bytes. Every input must give a
// picture or an error, within the reader's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/gdi/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture = fl::gdi::ReadBmp(std::span<const uint8_t>(data, size));
  if (picture) {
    // Every pixel is read, so a picture that claims more than it holds
    // shows, and each must be a colour.
    for (int32_t y = 0; y < picture->Height(); ++y) {
      for (const auto c : picture->Row(y)) {
        if (c > 0x00FFFFFF) std::abort();
      }
    }
  }
  return 0;
}
