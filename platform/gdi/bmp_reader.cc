// BMP files: the 14-byte file header ("BM", size, reserved, offset of the
// pixels), then a device-independent bitmap (dib.h).
#include <string>
#include <utility>

#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"

namespace fl::gdi {

namespace {
constexpr std::string_view kFormat = "BMP";
constexpr uint64_t kFileHeaderSize = 14;
}  // namespace

namespace detail {

// Checks the "BM" signature, reads the pixel offset at byte 10 and parses the bitmap header that
// follows the 14-byte file header. When the offset field is 0, the pixels are taken to start right
// after the colour table: for an 8-bit picture with a 40-byte header and no colour count, that is
// 14 + 40 + 256 * 4 = 1078.
PictureResult<BmpLayout> ParseBmpFile(Bytes bytes) {
  const auto fail = [](const PictureStatus& s) { return PictureResult<BmpLayout>::Fail(s.kind, s.error); };
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return fail(Failure(PictureErrorKind::kNotAPicture, kFormat, "the file does not begin with \"BM\""));
  }
  uint32_t pixelOffset = 0;
  // The offset field occupies bytes 10 to 13, so a file shorter than the full file header fails
  // here before its bitmap header is read.
  if (!ReadLe32(bytes, 10, pixelOffset)) {
    return fail(Failure(PictureErrorKind::kMalformed, kFormat, "the file header is cut short"));
  }
  // Passing false means this is not an icon, so a 12-byte core header is accepted and a negative
  // height marks top-down rows.
  auto info = ParseDib(bytes.subspan(kFileHeaderSize), kFormat, false);
  if (!info) return PictureResult<BmpLayout>::Fail(info.kind(), info.error());
  BmpLayout layout;
  layout.pixelStart = pixelOffset != 0 ? pixelOffset : kFileHeaderSize + info->tableEnd;
  layout.info = std::move(*info);
  return layout;
}

}  // namespace detail

PictureResult<Surface> ReadBmp(std::span<const uint8_t> bytes) {
  using namespace detail;
  const auto fail = [](const PictureStatus& s) { return PictureResult<Surface>::Fail(s.kind, s.error); };
  auto layout = ParseBmpFile(bytes);
  if (!layout) return PictureResult<Surface>::Fail(layout.kind(), layout.error());
  const DibInfo& info = layout->info;
  const uint64_t start = layout->pixelStart;
  // A zero-length fit only rejects a start past the end of the file; whether enough pixel bytes
  // follow is checked by the decoders.
  if (!Fits(bytes, start, 0)) {
    return fail(Failure(PictureErrorKind::kMalformed, kFormat,
                        "the pixel data would start at byte " + std::to_string(start) +
                            ", past the end of the file"));
  }
  const Bytes pixels = bytes.subspan(start);
  // Run-length pictures are decoded by walking their codes, and every other compression is read as
  // fixed-stride rows.
  const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
  return rle ? DecodeDibRle(info, pixels, kFormat) : DecodeDibRows(info, pixels, kFormat);
}

}  // namespace fl::gdi
