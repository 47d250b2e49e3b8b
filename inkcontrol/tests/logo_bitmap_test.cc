/*
 * Tests that turn a picture into the fixed-size 1-bit logo bitmap. The logo keeps only the
 * top-left 64 × 64 pixels at 8 bytes a row behind a 16-byte header. A pixel's bit is set for ink
 * colours (black, red, green, yellow) and clear for white and light blue. Logo and At build the
 * expected bytes that each result is compared against. A picture file can be used as the source,
 * and the header check accepts or rejects byte strings.
 */
#include "inkcontrol/logo_bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/gdi/bmp_writer.h"

namespace fl::ink {
namespace {

using Bytes = std::vector<uint8_t>;
using gdi::Colorref;
using gdi::kBlack;
using gdi::kWhite;
using gdi::Surface;

const Bytes kLogoHeader = {0x00, 0x40, 0x00, 0x40, 0x00, 0x08, 0x00, 0x00,
                           0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Builds the expected header followed by every pixel byte set to fill, padded out to
// kLogoBitmapSize.
Bytes Logo(uint8_t fill) {
  Bytes out = kLogoHeader;
  out.resize(kLogoBitmapSize, fill);
  return out;
}

// The byte that holds pixel (x, y) of the logo.
size_t At(int x, int y) { return 16 + 8 * static_cast<size_t>(y) + static_cast<size_t>(x) / 8; }

TEST(LogoBitmap, BlankAndSolidLogos) {
  // A default Surface with no pixels gives the same all-clear logo as a white one.
  EXPECT_EQ(PictureToBitmapBytes(Surface()), Logo(0x00));  // no picture: the blank logo
  EXPECT_EQ(PictureToBitmapBytes(Surface(64, 64, kWhite)), Logo(0x00));
  EXPECT_EQ(PictureToBitmapBytes(Surface(64, 64, kBlack)), Logo(0xFF));
  // Light blue keeps its bit clear like white; red, green and yellow set it.
  EXPECT_EQ(PictureToBitmapBytes(Surface(64, 64, 0xFFC080)), Logo(0x00));
  EXPECT_EQ(PictureToBitmapBytes(Surface(64, 64, 0x00FFFF)), Logo(0xFF));
}

// Red (0x0000FF) and yellow have little blue, so their bits are set; pure blue (0xFF0000) leaves
// (2, 2) clear. Pixels 0 and 8 are the top bit of their bytes, hence 0x80.
TEST(LogoBitmap, SmallPictureByteForByte) {
  // 10 x 3: black at (0, 0), red at (9, 1), pure blue at (2, 2), yellow at
  // (8, 2); the surface around it is white, so no fill bits are set.
  Surface picture(10, 3, kWhite);
  picture.SetPixel(0, 0, kBlack);
  picture.SetPixel(9, 1, 0x0000FF);
  picture.SetPixel(2, 2, 0xFF0000);
  picture.SetPixel(8, 2, 0x00FFFF);
  Bytes want = Logo(0x00);
  want[At(0, 0)] = 0x80;
  want[At(9, 1)] = 0x40;
  want[At(8, 2)] = 0x80;
  EXPECT_EQ(PictureToBitmapBytes(picture), want);
}

TEST(LogoBitmap, OnlyTheTopLeft64By64Count) {
  Bytes small = Logo(0x00);
  for (int y = 0; y < 32; ++y) {
    // A 32 × 32 black picture sets the first 4 bytes of each of rows 0 to 31, and the logo beyond
    // them stays clear.
    for (int x = 0; x < 32; x += 8) small[At(x, y)] = 0xFF;
  }
  EXPECT_EQ(PictureToBitmapBytes(Surface(32, 32, kBlack)), small);

  Surface large(100, 70, kBlack);
  large.SetPixel(63, 63, kWhite);
  large.SetPixel(64, 0, kWhite);  // outside the logo
  Bytes want = Logo(0xFF);
  // White at (63, 63) clears the lowest bit of the last byte: 0xFF becomes 0xFE. The white pixel
  // at (64, 0) changes nothing.
  want[At(63, 63)] = 0xFE;
  EXPECT_EQ(PictureToBitmapBytes(large), want);
  // LogoSurface crops to 64 columns as well, keeping the pixel at (63, 63).
  EXPECT_EQ(LogoSurface(large).Width(), 64);
  EXPECT_EQ(LogoSurface(large).Pixel(63, 63), kWhite);
}

TEST(LogoBitmap, FromAPictureFile) {
  base::ScopedTempDir dir;
  const auto file = dir.Path() / "logo.bmp";
  Surface picture(2, 1, kWhite);
  picture.SetPixel(1, 0, kBlack);
  ASSERT_TRUE(gdi::WriteBmpFile(file, picture).ok());
  const auto bytes = PictureFileToBitmapBytes(file);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  Bytes want = Logo(0x00);
  // Black at x = 1 is the second bit of the first pixel byte: 0x40.
  want[16] = 0x40;
  EXPECT_EQ(*bytes, want);

  const auto missing = PictureFileToBitmapBytes(dir.Path() / "none.gif");
  ASSERT_FALSE(missing.ok());
  // A missing file gives an I/O error whose text names the file.
  EXPECT_EQ(missing.kind(), gdi::PictureErrorKind::kIo);
  EXPECT_NE(missing.error().find("none.gif"), std::string::npos);
}

// Changing byte 5 still gives a logo, but changing byte 0, 1, 3, 8 or 9 does not. Ten bytes are
// enough because the last byte checked is at index 9, and nine bytes are too few.
TEST(LogoBitmap, HeaderCheckLooksAtSixBytes) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool logo;
  };
  auto with = [](size_t at, uint8_t value) {
    Bytes b = Logo(0);
    b[at] = value;
    return b;
  };
  const std::vector<Case> cases = {
      {"whole logo", Logo(0), true},
      {"other flags and row bytes", with(5, 0x10), true},
      {"ten bytes", Bytes(kLogoHeader.begin(), kLogoHeader.begin() + 10), true},
      {"nine bytes", Bytes(kLogoHeader.begin(), kLogoHeader.begin() + 9), false},
      {"width 65", with(1, 0x41), false},
      {"height 65", with(3, 0x41), false},
      {"width's high byte", with(0, 0x01), false},
      {"8 bits", with(8, 0x08), false},
      {"version 2", with(9, 0x02), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasLogoBitmapHeader(c.bytes), c.logo) << c.name;
  }
}

}  // namespace
}  // namespace fl::ink
