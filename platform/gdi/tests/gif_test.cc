/*
 * Checks the GIF reader against files made by GifFile. A table of good files lists the exact
 * surface each must give, covering interlacing, transparency, local colour tables and images
 * placed on or beyond their screen. A second table of damaged files lists the error kind and
 * message text each must be refused with. Refusals go through ExpectRefused, and the offsets the
 * damaged files patch are worked out from the layout of the file made from Simple.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/tests/fixtures.h"
#include "platform/gdi/tests/test_util.h"

namespace fl::gdi {
namespace {

using namespace fl::gdi::testing;


// A 3 x 2 image using all four global colours. The second row's indexes 3, 0, 1 read as black,
// red, green.
Gif Simple() {
  Gif g;
  g.screenWidth = 3;
  g.screenHeight = 2;
  g.width = 3;
  g.height = 2;
  g.globalColors = {R, G, B, K};
  g.indexes = {0, 1, 2, 3, 0, 1};
  return g;
}

TEST(GifReader, DecodesTheFirstImageOnItsScreen) {
  Gif interlaced;
  // One pixel wide and 10 tall, with row r coloured r % 4, so a row put in the wrong interlace
  // pass shows as a wrong colour.
  interlaced.screenWidth = interlaced.width = 1;
  interlaced.screenHeight = interlaced.height = 10;
  interlaced.interlace = true;
  interlaced.globalColors = {R, G, B, K};
  std::vector<std::vector<Colorref>> tenRows;
  for (int r = 0; r < 10; ++r) {
    interlaced.indexes.push_back(static_cast<uint8_t>(r % 4));
    tenRows.push_back({interlaced.globalColors[r % 4]});
  }
  Gif transparent = Simple();
  // Index 1 is green in the table, and its pixels are expected as white.
  transparent.transparent = 1;
  Gif local = Simple();
  // The local table reverses the global one, so index 0 must read black.
  local.localColors = {K, B, G, R};
  Gif placed = Simple();
  placed.screenWidth = 4;
  placed.screenHeight = 3;
  placed.left = 1;
  placed.top = 1;
  placed.width = 2;
  placed.height = 1;
  placed.indexes = {2, 3};
  // The 2 x 1 image at (1, 1) does not fit a 2 x 1 screen. The picture is expected to grow to 3 x
  // 2, the image's right and bottom edges.
  Gif beyond = placed;
  beyond.screenWidth = 2;
  beyond.screenHeight = 1;

  struct Case {
    std::string name;
    Gif gif;
    Surface want;
  };
  const std::vector<Case> cases = {
      {"global colours", Simple(), FromRows({{R, G, B}, {K, R, G}})},
      {"interlaced rows", interlaced, FromRows(tenRows)},
      {"transparent index shows white", transparent, FromRows({{R, W, B}, {K, R, W}})},
      {"local colours win", local, FromRows({{K, B, G}, {R, K, B}})},
      {"image inside a larger screen", placed, FromRows({{W, W, W, W}, {W, B, K, W}, {W, W, W, W}})},
      {"screen grown to hold the image", beyond, FromRows({{W, W, W}, {W, B, K}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = ReadExact(ReadGif, GifFile(c.gif));
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(*picture, c.want) << Describe(*picture) << "\nwanted " << Describe(c.want);
  }
}

TEST(GifReader, RefusesBadFilesWithAClearError) {
  const Bytes good = GifFile(Simple());
  // Header 6, screen 7, 4 colours of 3 bytes, then the image descriptor:
  // 0x2C, left, top, width, height (2 bytes each), flags.
  const size_t image = 6 + 7 + 12;
  // Guards the offsets below, which assume the 4-colour table Simple gives.
  ASSERT_EQ(good.at(image), 0x2C);
  // The same file without its global colour table (flag bit 0x80 of byte 10).
  Bytes noTable(good.begin(), good.begin() + 13);
  // Clearing bit 7 of the packed screen byte drops the global table, and the image is copied on
  // from its descriptor.
  noTable[10] &= 0x7F;
  noTable.insert(noTable.end(), good.begin() + image, good.end());
  Bytes noImage(good.begin(), good.begin() + image);
  // Header, screen and table, then the trailer byte with no image between.
  noImage.push_back(0x3B);

  // In "another version" bytes 4 and 5 become 'x' and 'a'. A 20-byte file holds only part of the
  // 12-byte table. Width sits at image + 5 and height at image + 7. A left edge of 65000 needs a
  // 65000 + 3 = 65003 wide picture.
  const std::vector<RefusedFile> cases = {
      {"empty", {}, PictureErrorKind::kNotAPicture, "GIF89a"},
      {"another version", Patched16(good, 4, 'x' | ('a' << 8)), PictureErrorKind::kNotAPicture, "GIF89a"},
      {"screen cut", Cut(good, 9), PictureErrorKind::kMalformed, "screen description is cut short"},
      {"colour table cut", Cut(good, 20), PictureErrorKind::kMalformed, "screen description is cut short"},
      {"image data cut", Cut(good, good.size() - 4), PictureErrorKind::kMalformed, ""},
      {"descriptor cut", Cut(good, image + 4), PictureErrorKind::kMalformed, "cut short"},
      {"no image", noImage, PictureErrorKind::kMalformed, "no image"},
      {"no colour table", noTable, PictureErrorKind::kMalformed, "no colour table"},
      {"image width 0", Patched16(good, image + 5, 0), PictureErrorKind::kMalformed, "0 x 2 pixels"},
      {"image height 0", Patched16(good, image + 7, 0), PictureErrorKind::kMalformed, "3 x 0 pixels"},
      {"hostile screen", Patched16(Patched16(good, 6, 65535), 8, 65535), PictureErrorKind::kTooLarge,
       "65535 x 65535"},
      {"image far outside the screen", Patched16(good, image + 1, 65000), PictureErrorKind::kTooLarge,
       "65003 x 2"},
  };
  ExpectRefused(ReadGif, "GIF", cases);
}

}  // namespace
}  // namespace fl::gdi
