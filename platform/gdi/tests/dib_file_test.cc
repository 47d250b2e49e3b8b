// Bitmap files loaded as device-independent bits: the depth as stored, rows
// bottom-up with their 4-byte stride whichever way the file stored them, and
// the files that cannot be loaded so.
#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"
#include "platform/gdi/dib_file.h"
#include "platform/gdi/tests/fixtures.h"

namespace fl::gdi {
namespace {

using testing::Bytes;
using testing::Dib;

// Ten 1-bit pixels need two bytes, so each row is padded to a 4-byte stride: 3 rows make 12 bytes.
Dib OneBit(bool topDown) {
  Dib d;
  d.width = 10;
  d.height = 3;
  d.bits = 1;
  d.topDown = topDown;
  d.palette = {kBlack, kWhite};
  d.rows = {{0xFF, 0xC0}, {0x80, 0x40}, {0x00, 0x00}};
  return d;
}

TEST(DeviceBitmap, OneBitRowsBottomUpWithTheirStride) {
  // Both layouts must load as the same bottom-up bits.
  for (const bool topDown : {false, true}) {
    const auto bitmap = DecodeDeviceBitmap(testing::BmpFile(OneBit(topDown)));
    ASSERT_TRUE(bitmap) << bitmap.error();
    EXPECT_EQ(bitmap->bitCount, 1);
    EXPECT_EQ(bitmap->width, 10);
    EXPECT_EQ(bitmap->height, 3);
    EXPECT_EQ(bitmap->stride, 4u);
    ASSERT_EQ(bitmap->bits.size(), 12u);
    // The stored order is bottom-up: the picture's last row first.
    EXPECT_EQ(bitmap->bits, (Bytes{0x00, 0x00, 0, 0, 0x80, 0x40, 0, 0, 0xFF, 0xC0, 0, 0})) << topDown;
    // PictureRow(0) is the picture's top row, 0xFF, even though it is stored last.
    EXPECT_EQ(bitmap->PictureRow(0)[0], 0xFF);
    EXPECT_EQ(bitmap->palette.size(), 2u);
  }
}

TEST(DeviceBitmap, TwentyFourBitRowsKeepTheirBytes) {
  Dib d;
  d.width = 3;
  d.height = 2;
  d.bits = 24;
  d.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  const auto bitmap = DecodeDeviceBitmap(testing::BmpFile(d));
  ASSERT_TRUE(bitmap) << bitmap.error();
  EXPECT_EQ(bitmap->bitCount, 24);
  EXPECT_EQ(bitmap->stride, 12u);
  // Each 9-byte row gains 3 bytes of padding to reach the 12-byte stride, and the rows appear in
  // reverse order.
  EXPECT_EQ(bitmap->bits, (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

TEST(DeviceBitmap, FilesThatAreNotLoaded) {
  Dib rle;
  rle.width = 2;
  rle.height = 1;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {kBlack};
  // Two pixels of index 0, then the end-of-bitmap code: a well-formed run-length file that is
  // expected to be refused as unsupported.
  rle.rle = {2, 0, 0, 1};
  // The file ends with the top row's two pixel bytes and two padding bytes. Cutting 5 removes that
  // whole row and one more byte, while cutting 2 drops only the padding.
  const Bytes file = testing::BmpFile(OneBit(false));
  struct Case {
    const char* what;
    Bytes bytes;
    PictureErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"run-length", testing::BmpFile(rle), PictureErrorKind::kUnsupported},
      {"cut short", testing::Cut(file, file.size() - 5), PictureErrorKind::kMalformed},
      {"not a bitmap", Bytes{'G', 'I', 'F', '8'}, PictureErrorKind::kNotAPicture},
      {"empty", Bytes{}, PictureErrorKind::kNotAPicture},
  };
  for (const Case& c : cases) {
    const auto bitmap = DecodeDeviceBitmap(c.bytes);
    ASSERT_FALSE(bitmap) << c.what;
    EXPECT_EQ(bitmap.kind(), c.kind) << c.what;
  }

  // The last row may end at its last pixel byte.
  EXPECT_TRUE(DecodeDeviceBitmap(testing::Cut(file, file.size() - 2)));

  // The fresh temporary folder gives a path known not to exist.
  base::ScopedTempDir dir("gdi-dib-");
  const auto missing = LoadDeviceBitmapFile(dir.Path() / "none.bmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.kind(), PictureErrorKind::kIo);
  // A directory exists but is not a file, and it is also kIo.
  EXPECT_EQ(LoadDeviceBitmapFile(dir.Path()).kind(), PictureErrorKind::kIo);
}

}  // namespace
}  // namespace fl::gdi
