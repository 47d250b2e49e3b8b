// BMP files: the 14-byte file header ("BM", size, reserved, offset of the
// pixels), then a device-independent bitmap (dib.h).
#include <string>

#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"

namespace fl::gdi {

namespace {
constexpr std::string_view kFormat = "BMP";
constexpr uint64_t kFileHeaderSize = 14;
}  // namespace

PictureResult<Surface> ReadBmp(std::span<const uint8_t> bytes) {
  using namespace detail;
  const auto fail = [](const PictureStatus& s) { return PictureResult<Surface>::Fail(s.kind, s.error); };
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return fail(Failure(PictureErrorKind::kNotAPicture, kFormat, "the file does not begin with \"BM\""));
  }
  uint32_t pixelOffset = 0;
  if (!ReadLe32(bytes, 10, pixelOffset)) {
    return fail(Failure(PictureErrorKind::kMalformed, kFormat, "the file header is cut short"));
  }
  const Bytes dib = bytes.subspan(kFileHeaderSize);
  auto info = ParseDib(dib, kFormat, false);
  if (!info) return PictureResult<Surface>::Fail(info.kind(), info.error());

  // An offset of 0 (some writers leave it so) means: right behind the table.
  const uint64_t start = pixelOffset != 0 ? pixelOffset : kFileHeaderSize + info->tableEnd;
  if (!Fits(bytes, start, 0)) {
    return fail(Failure(PictureErrorKind::kMalformed, kFormat,
                        "the pixel data would start at byte " + std::to_string(start) +
                            ", past the end of the file"));
  }
  const Bytes pixels = bytes.subspan(start);
  const bool rle = info->compression == kBiRle8 || info->compression == kBiRle4;
  return rle ? DecodeDibRle(*info, pixels, kFormat) : DecodeDibRows(*info, pixels, kFormat);
}

}  // namespace fl::gdi
