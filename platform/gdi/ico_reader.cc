// Icon files: a 6-byte directory header (0, type 1, count), one 16-byte
// entry per image (size, colours, planes, depth, length, offset), then the
// images. A bitmap image is a device-independent bitmap (dib.h) whose height
// field is doubled, followed by its 1-bit transparency mask; an image may
// instead be a PNG file, which is not read here.
#include <algorithm>
#include <string>

#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"

namespace fl::gdi {

namespace {

constexpr std::string_view kIcoFormat = "ICO";
constexpr uint64_t kDirectorySize = 6;
constexpr uint64_t kEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Composites one colour channel over white with rounding. Value 0 at alpha 128 gives (0 + 255 x
// 127 + 127) / 255 = 127, and alpha 255 leaves the value unchanged.
uint8_t Blend(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

PictureResult<Surface> ReadIco(std::span<const uint8_t> bytes) {
  using namespace detail;
  const auto fail = [](const PictureStatus& s) { return PictureResult<Surface>::Fail(s.kind, s.error); };
  uint16_t reserved = 0, type = 0, count = 0;
  // Both header fields must be readable and must match before the directory is trusted.
  if (!ReadLe16(bytes, 0, reserved) || !ReadLe16(bytes, 2, type) || reserved != 0 || type != 1) {
    return fail(Failure(PictureErrorKind::kNotAPicture, kIcoFormat, "the file does not begin like an icon"));
  }
  if (!ReadLe16(bytes, 4, count) || count == 0) {
    return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat, "the icon holds no image"));
  }
  // count x 16 is computed in 64 bits; passing this check puts every directory entry inside the
  // file.
  if (!Fits(bytes, kDirectorySize, count * kEntrySize)) {
    return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat, "the image directory is cut short"));
  }

  // The first image that is a bitmap.
  Bytes image;
  // Stops at the first image that is neither PNG nor empty. An entry before it that lies out of
  // range or is empty fails the whole icon, even if a later image is whole.
  for (uint32_t i = 0; i < count && image.empty(); ++i) {
    const uint64_t entry = kDirectorySize + i * kEntrySize;
    uint32_t length = 0, offset = 0;
    // These reads cannot fail, because the directory check above put every entry inside the file.
    ReadLe32(bytes, entry + 8, length);
    ReadLe32(bytes, entry + 12, offset);
    if (!Fits(bytes, offset, length)) {
      return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat,
                          "image " + std::to_string(i + 1) + " lies past the end of the file"));
    }
    const Bytes candidate = bytes.subspan(offset, length);
    if (candidate.size() >= sizeof kPngSignature &&
        std::equal(std::begin(kPngSignature), std::end(kPngSignature), candidate.begin())) {
      // PNG images are skipped rather than refused, so an icon that also holds a bitmap still
      // loads.
      continue;
    }
    if (candidate.empty()) {
      return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat,
                          "image " + std::to_string(i + 1) + " is empty"));
    }
    image = candidate;
  }
  if (image.empty()) {
    return fail(Failure(PictureErrorKind::kUnsupported, kIcoFormat,
                        "every image of the icon is a PNG image, which is not read"));
  }

  auto info = ParseDib(image, kIcoFormat, true);
  if (!info) return PictureResult<Surface>::Fail(info.kind(), info.error());
  // Only tableEnd <= image size is checked here, which keeps the subspan below in range; whether
  // the rows are whole is left to DecodeDibRows.
  if (!Fits(image, info->tableEnd, 0)) {
    return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat, "the colour table is cut short"));
  }
  const Bytes pixels = image.subspan(info->tableEnd);
  std::vector<uint8_t> alpha;
  auto decoded = DecodeDibRows(*info, pixels, kIcoFormat, &alpha);
  if (!decoded) return decoded;
  Surface& picture = *decoded;

  const int32_t width = info->width;
  const int32_t height = info->height;
  // A 32-bit image whose fourth bytes are all zero carries no alpha and falls through to the 1-bit
  // mask. Any nonzero byte makes the alpha channel the only transparency used.
  const bool useAlpha = std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 0; });
  if (useAlpha) {
    for (int32_t y = 0; y < height; ++y) {
      const auto row = picture.Row(y);
      for (int32_t x = 0; x < width; ++x) {
        const Colorref c = row[static_cast<size_t>(x)];
        // alpha runs from the top row, like the picture's rows, with width bytes per row.
        const uint8_t a = alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        row[static_cast<size_t>(x)] = Rgb(Blend(RedOf(c), a), Blend(GreenOf(c), a), Blend(BlueOf(c), a));
      }
    }
    return decoded;
  }

  // The mask: 1 bit per pixel, rows bottom-up on 4-byte boundaries; a set
  // bit lets the background (white) show.
  const uint64_t colourBytes = DibStride(width, info->bitCount) * static_cast<uint64_t>(height);
  const uint64_t maskStride = DibStride(width, 1);
  if (!Fits(pixels, colourBytes, maskStride * static_cast<uint64_t>(height))) {
    return fail(Failure(PictureErrorKind::kMalformed, kIcoFormat, "the transparency mask is cut short"));
  }
  const Bytes mask = pixels.subspan(colourBytes);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* bits = mask.data() + static_cast<uint64_t>(r) * maskStride;
    // Mask rows are stored bottom-up, so stored row r is picture row height - 1 - r.
    const auto row = picture.Row(height - 1 - r);
    for (int32_t x = 0; x < width; ++x) {
      // Bits run from the most significant bit down; pixel 10 is bit 5 of byte 1.
      if (((bits[x >> 3] >> (7 - (x & 7))) & 1) != 0) row[static_cast<size_t>(x)] = kWhite;
    }
  }
  return decoded;
}

}  // namespace fl::gdi
