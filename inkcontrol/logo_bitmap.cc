/*
 * Turns a picture into the handheld logo bytes and checks stored bytes for the logo header. The
 * picture is cropped or padded onto a white 64 x 64 surface, which the Palm encoder then writes at
 * 1 bit per pixel.
 */
#include "inkcontrol/logo_bitmap.h"

#include "inkcontrol/palm_bitmap.h"

namespace fl::ink {

gdi::Surface LogoSurface(const gdi::Surface& picture) {
  gdi::Surface logo(kLogoSide, kLogoSide, gdi::kWhite);
  logo.Draw(picture, 0, 0);
  return logo;
}

std::vector<uint8_t> PictureToBitmapBytes(const gdi::Surface& picture) {
  return EncodePalmBitmap(LogoSurface(picture), InkDepth::kMono);
}

gdi::PictureResult<std::vector<uint8_t>> PictureFileToBitmapBytes(const std::filesystem::path& path) {
  auto picture = gdi::ReadPictureFile(path);
  if (!picture) {
    return gdi::PictureResult<std::vector<uint8_t>>::Fail(picture.kind(), picture.error());
  }
  return PictureToBitmapBytes(*picture);
}

// Bytes 4 to 7 (rowBytes and flags) are not checked, so they may hold anything.
bool HasLogoBitmapHeader(std::span<const uint8_t> bytes) {
  return bytes.size() >= 10 && bytes[0] == 0x00 && bytes[1] == 0x40 && bytes[2] == 0x00 &&
         bytes[3] == 0x40 && bytes[8] == 0x01 && bytes[9] == 0x01;
}

}  // namespace fl::ink
