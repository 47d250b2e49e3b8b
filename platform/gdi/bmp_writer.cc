/*
 * Builds a 24-bit uncompressed bitmap file in memory from a surface and writes it to disk through
 * an atomic file write. EncodeBmp fills the 14-byte file header and the 40-byte info header. It
 * then copies each surface row into its bottom-up place as blue, green and red bytes, padded out
 * to the row stride. WriteBmpFile encodes first, so an encoding failure never touches the file,
 * and it turns a system error from the write into a kIo status.
 */
#include "platform/gdi/bmp_writer.h"

#include <string>

#include "platform/base/atomic_file.h"
#include "platform/base/le_fields.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/gdi/dib.h"

namespace fl::gdi {

namespace {

// The pixels begin right after both headers, at byte 54, and the same value goes into the
// pixel-offset field at byte 10.
constexpr uint32_t kHeadersSize = 14 + 40;
// 96 dots per inch is 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780.
constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dots per inch

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { base::le::Put16(out.data() + at, v); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { base::le::Put32(out.data() + at, v); }

}  // namespace

PictureResult<std::vector<uint8_t>> EncodeBmp(const Surface& surface) {
  if (surface.Empty()) {
    return PictureResult<std::vector<uint8_t>>::Fail(
        PictureErrorKind::kUnsupported,
        "BMP: a picture of " + std::to_string(surface.Width()) + " x " +
            std::to_string(surface.Height()) + " pixels cannot be written");
  }
  // Example: a width of 3 gives (3 * 24 + 31) / 32 * 4 = 12 bytes per row, which is 9 pixel bytes
  // followed by 3 padding bytes.
  const uint64_t stride = detail::DibStride(surface.Width(), 24);
  const uint64_t imageSize = stride * static_cast<uint64_t>(surface.Height());
  // The zero fill leaves the compression field (0, uncompressed), the colour counts, the reserved
  // bytes and every row's padding at zero without writing them.
  std::vector<uint8_t> out(kHeadersSize + imageSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  Put32(out, 10, kHeadersSize);
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<uint32_t>(surface.Width()));
  Put32(out, 22, static_cast<uint32_t>(surface.Height()));
  Put16(out, 26, 1);   // planes
  Put16(out, 28, 24);  // bits per pixel
  Put32(out, 34, static_cast<uint32_t>(imageSize));
  Put32(out, 38, kPixelsPerMetre);
  Put32(out, 42, kPixelsPerMetre);
  for (int32_t y = 0; y < surface.Height(); ++y) {
    // Surface row y goes to stored row Height - 1 - y because a positive header height means
    // bottom-up rows; with a height of 2, surface row 0 is the second row in the file.
    uint8_t* dst = out.data() + kHeadersSize + static_cast<uint64_t>(surface.Height() - 1 - y) * stride;
    for (const Colorref c : surface.Row(y)) {
      *dst++ = BlueOf(c);
      *dst++ = GreenOf(c);
      *dst++ = RedOf(c);
    }
  }
  return out;
}

PictureStatus WriteBmpFile(const std::filesystem::path& path, const Surface& surface) {
  auto bytes = EncodeBmp(surface);
  if (!bytes) return PictureStatus::Fail(bytes.kind(), bytes.error());
  try {
    base::WriteFileAtomic(path, std::span<const uint8_t>(*bytes));
  } catch (const base::SystemError& e) {
    // The status text takes the form "<path>: <cause>", with the cause taken from the system
    // error's text.
    return PictureStatus::Fail(PictureErrorKind::kIo, path.string() + ": " + e.WinText());
  }
  return PictureStatus::Ok();
}

}  // namespace fl::gdi
