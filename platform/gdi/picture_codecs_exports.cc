// The two exports of libfl_gdi_codecs.so (picture_codecs.h).
#include "platform/gdi/picture_codecs.h"

extern "C" {

// extern "C" with default visibility keeps the plain name that the loader looks up. The result
// comes back through out, which must point to a live result because it is assigned to.
[[gnu::visibility("default")]] void FlGdiDecodeGif(const uint8_t* data, size_t size,
                                                   fl::gdi::PictureResult<fl::gdi::Surface>* out) {
  *out = fl::gdi::codecs::DecodeGif(std::span<const uint8_t>(data, size));
}

[[gnu::visibility("default")]] void FlGdiDecodeJpeg(const uint8_t* data, size_t size,
                                                    fl::gdi::PictureResult<fl::gdi::Surface>* out) {
  *out = fl::gdi::codecs::DecodeJpeg(std::span<const uint8_t>(data, size));
}

}  // extern "C"
