/*
 * Turns BMP bytes into a DeviceBitmap that keeps the stored depth and row padding. ParseBmpFile
 * supplies the header, the palette and the pixel offset. The length of the pixel rows is then
 * checked against the file, and only after that are the bits allocated and copied row by row into
 * bottom-up order. LoadDeviceBitmapFile reads the file through ReadPictureBytes and puts the path
 * in front of any decoding error.
 */
#include "platform/gdi/dib_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/dib.h"

namespace fl::gdi {

namespace {
constexpr std::string_view kDibFormat = "BMP";

PictureResult<DeviceBitmap> Fail(const PictureStatus& s) { return PictureResult<DeviceBitmap>::Fail(s.kind, s.error); }
}  // namespace

PictureResult<DeviceBitmap> DecodeDeviceBitmap(std::span<const uint8_t> bytes) {
  using namespace detail;
  auto layout = ParseBmpFile(bytes);
  if (!layout) return PictureResult<DeviceBitmap>::Fail(layout.kind(), layout.error());
  DibInfo& info = layout->info;
  // Run-length rows have no fixed stride, so they cannot be handed over as rows of bits; they are
  // refused as unsupported rather than as malformed.
  if (info.compression == kBiRle8 || info.compression == kBiRle4) {
    return Fail(Failure(PictureErrorKind::kUnsupported, kDibFormat, "a run-length bitmap is not loaded as bits"));
  }
  const uint64_t start = layout->pixelStart;
  const uint64_t stride = DibStride(info.width, info.bitCount);
  const uint64_t height = static_cast<uint64_t>(info.height);
  // The last row may end at its last pixel byte, without its padding.
  const uint64_t lastRow = (static_cast<uint64_t>(info.width) * info.bitCount + 7) / 8;
  // Example: width 3 at 24 bits gives stride 12 and lastRow 9, so a 2-row picture needs 21 bytes
  // from start, not 24.
  if (!Fits(bytes, start, stride * (height - 1) + lastRow)) {
    return Fail(Failure(PictureErrorKind::kMalformed, kDibFormat, "the pixel data is cut short"));
  }

  DeviceBitmap out;
  out.width = info.width;
  out.height = info.height;
  out.bitCount = info.bitCount;
  out.stride = static_cast<uint32_t>(stride);
  out.palette = std::move(info.palette);
  // The buffer is zero-filled, so the padding of a last row that the file cuts short reads as
  // zero.
  out.bits.assign(stride * height, 0);
  const uint8_t* pixels = bytes.data() + start;
  const uint64_t available = bytes.size() - start;
  for (uint64_t r = 0; r < height; ++r) {
    const uint64_t from = r * stride;
    // Only the last row can be shorter than stride, because the check above puts every earlier row
    // whole inside the file.
    const uint64_t n = std::min(stride, available - from);
    // Stored rows bottom-up: a top-down file's first row is the picture's top.
    const uint64_t to = (info.topDown ? height - 1 - r : r) * stride;
    std::memcpy(out.bits.data() + to, pixels + from, n);
  }
  return out;
}

PictureResult<DeviceBitmap> LoadDeviceBitmapFile(const std::filesystem::path& path) {
  auto bytes = detail::ReadPictureBytes(path);
  if (!bytes) return PictureResult<DeviceBitmap>::Fail(bytes.kind(), bytes.error());
  auto bitmap = DecodeDeviceBitmap(*bytes);
  if (!bitmap) return PictureResult<DeviceBitmap>::Fail(bitmap.kind(), path.string() + ": " + bitmap.error());
  return bitmap;
}

}  // namespace fl::gdi
