// The logo surface and its bitmap bytes come from the picture readers
// (platform/gdi) and the Palm bitmap codec (inkcontrol): this file only ties
// them to the picture the control holds.
#include "synccontrol/logo.h"

#include <optional>

#include "inkcontrol/logo_bitmap.h"
#include "platform/gdi/picture.h"

namespace fl::synccontrol {

namespace {

// The picture's pixels; an empty surface for no picture, nothing for a
// file the readers cannot read.
std::optional<gdi::Surface> Decode(const com::Picture& picture) {
  if (picture.fileBytes.empty()) return gdi::Surface();
  gdi::PictureResult<gdi::Surface> surface = gdi::ReadPicture(picture.fileBytes);
  if (!surface) return std::nullopt;
  return std::move(*surface);
}

}  // namespace

std::vector<uint8_t> DefaultLogoBytes() {
  // Width 64, height 64, row bytes 8, flags 0, pixel size 1, version 1.
  std::vector<uint8_t> bytes(kLogoBytesSize, 0);
  bytes[1] = 0x40;
  bytes[3] = 0x40;
  bytes[5] = 0x08;
  bytes[8] = 1;
  bytes[9] = 1;
  return bytes;
}

bool IsLogoPicture(const com::Picture& picture) { return Decode(picture).has_value(); }

std::vector<uint8_t> PictureToBitmapBytes(const com::Picture& picture) {
  return ink::PictureToBitmapBytes(Decode(picture).value_or(gdi::Surface()));
}

bool IsLogoBitmap(std::span<const uint8_t> bytes) {
  return bytes.size() == kLogoBytesSize && ink::HasLogoBitmapHeader(bytes);
}

}  // namespace fl::synccontrol
