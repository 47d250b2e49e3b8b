// Fuzz target: the Palm bitmap decoder on arbitrary bytes, and the encoder
// on what it decoded (which must give a bitmap the decoder reads back to the
// same picture at 8 bits, since decoded colours are all palette colours).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inkcontrol/palm_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fl::ink;
  const auto decoded = DecodePalmBitmap(std::span<const uint8_t>(data, size));
  if (decoded.outcome != PalmDecodeOutcome::kDecoded) return 0;
  if (decoded.picture.Width() != decoded.width || decoded.picture.Height() != decoded.height) std::abort();
  const auto again = DecodePalmBitmap(EncodePalmBitmap(decoded.picture, InkDepth::kColor));
  if (again.outcome != PalmDecodeOutcome::kDecoded || !(again.picture == decoded.picture)) std::abort();
  return 0;
}
