// Feeds outside bytes to the worksheet reader of the Excel driver, and
// writes back what it read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/jet/biff3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const fl::jet::biff::Sheet sheet = fl::jet::biff::DecodeSheet(std::span<const uint8_t>(data, size));
    (void)fl::jet::biff::EncodeSheet(sheet);
  } catch (const fl::jet::biff::BiffError&) {
  }
  return 0;
}
