/*
 * Checks the icon reader on files made by IcoFile and DibBytes. Images of 1, 8 and 32 bits are
 * checked with their transparency masks or alpha, and a PNG entry before a bitmap must be passed
 * over. A second table of damaged or unsupported files lists the error kind and message text each
 * must be refused with. The damaged files patch the directory entry at 6 and the image's info
 * header at 22.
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

// A colour unlike any of the shared test colours.
constexpr Colorref A = Rgb(1, 2, 3);
// The PNG signature followed by the length of its first chunk, enough for the reader to tell a PNG
// image.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};

// A 4 x 2 picture at 1 bit with palette A, B. 0xA0 reads B, A, B, A and 0x50 reads A, B, A, B.
Dib OneBit() {
  Dib d;
  d.width = 4;
  d.height = 2;
  d.bits = 1;
  d.palette = {A, B};
  d.rows = {{0xA0}, {0x50}};
  return d;
}

// Packs each pixel as blue, green, red and the given alpha byte.
Bytes Pixels32(const std::vector<std::pair<Colorref, uint8_t>>& row) {
  Bytes out;
  for (auto [c, a] : row) out.insert(out.end(), {BlueOf(c), GreenOf(c), RedOf(c), a});
  return out;
}

TEST(IcoReader, DecodesImagesWithTheirTransparency) {
  const Colorref orange = Rgb(200, 100, 0);
  Dib alpha;
  alpha.width = 3;
  alpha.height = 1;
  alpha.bits = 32;
  alpha.rows = {Pixels32({{orange, 255}, {orange, 0}, {orange, 128}})};
  Dib opaque32 = alpha;
  opaque32.rows = {Pixels32({{orange, 0}, {orange, 0}, {K, 0}})};
  Dib eight;
  eight.width = 3;
  eight.height = 2;
  eight.bits = 8;
  eight.palette = {W, K, B};
  eight.rows = {{2, 1, 0}, {1, 1, 1}};

  struct Case {
    std::string name;
    Bytes file;
    Surface want;
  };
  // A set mask bit shows white: 0x80 blanks the first pixel, and in the 32-bit case without alpha
  // 0x40 blanks the second. With any alpha present, 0 shows white, 255 the colour, and 0xFF in the
  // mask changes nothing.
  const std::vector<Case> cases = {
      {"1 bit, mask bit shows white", IcoFile({DibBytes(OneBit(), true, {{0x80}, {0x00}})}),
       FromRows({{W, A, B, A}, {A, B, A, B}})},
      {"8 bits, no mask bit", IcoFile({DibBytes(eight, true, {{0}, {0}})}),
       FromRows({{B, K, W}, {K, K, K}})},
      // Alpha 128 over white: (200 * 128 + 255 * 127 + 127) / 255 = 227, and so on.
      {"32 bits with alpha, the mask not used", IcoFile({DibBytes(alpha, true, {{0xFF}})}),
       FromRows({{orange, W, Rgb(227, 177, 127)}})},
      {"32 bits without alpha use the mask", IcoFile({DibBytes(opaque32, true, {{0x40}})}),
       FromRows({{orange, W, K}})},
      {"a PNG image first is passed over",
       IcoFile({kPng, DibBytes(OneBit(), true, {{0}, {0}})}), FromRows({{B, A, B, A}, {A, B, A, B}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = ReadExact(ReadIco, c.file);
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(*picture, c.want) << Describe(*picture) << "\nwanted " << Describe(c.want);
  }
}

TEST(IcoReader, RefusesBadFilesWithAClearError) {
  const Bytes good = IcoFile({DibBytes(OneBit(), true, {{0}, {0}})});
  const size_t image = 6 + 16;  // the image's info header
  Dib core = OneBit();
  core.headerSize = 12;
  Dib rle;
  rle.width = 2;
  rle.height = 1;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {W};
  rle.rle = {2, 0, 0, 1};

  // "a cursor" writes type 2, and "no image" writes a count of 0. The directory ends at 22, so 14
  // bytes cut it. "height field 1" halves to 0 rows, and 4000 x 8000 becomes a 4000 x 4000 picture
  // with far too few bytes. The cut files patch the entry's size to match, so only the table or
  // mask is short.
  const std::vector<RefusedFile> cases = {
      {"empty", {}, PictureErrorKind::kNotAPicture, "icon"},
      {"a cursor", Patched(good, 0, 0x00020000), PictureErrorKind::kNotAPicture, "icon"},
      {"no image", Cut(Patched(good, 4, 0), 6), PictureErrorKind::kMalformed, "no image"},
      {"directory cut", Cut(good, 14), PictureErrorKind::kMalformed, "directory"},
      {"image past the end", Patched(good, 6 + 8, 100000), PictureErrorKind::kMalformed,
       "image 1 lies past"},
      {"offset past the end", Patched(good, 6 + 12, 0xFFFFFFF0u), PictureErrorKind::kMalformed,
       "image 1 lies past"},
      {"empty image", Patched(good, 6 + 8, 0), PictureErrorKind::kMalformed, "image 1 is empty"},
      {"only PNG images", IcoFile({kPng, kPng}), PictureErrorKind::kUnsupported, "PNG"},
      {"core header", IcoFile({DibBytes(core, true)}), PictureErrorKind::kUnsupported, "12 bytes"},
      {"run lengths", IcoFile({DibBytes(rle, true)}), PictureErrorKind::kUnsupported, "compression 1"},
      {"height field 0", Patched(good, image + 8, 0), PictureErrorKind::kMalformed, "4 x 0 pixels"},
      {"height field 1", Patched(good, image + 8, 1), PictureErrorKind::kMalformed, "4 x 0 pixels"},
      {"negative height", Patched(good, image + 8, static_cast<uint32_t>(-4)),
       PictureErrorKind::kMalformed, "negative height"},
      {"width 0", Patched(good, image + 4, 0), PictureErrorKind::kMalformed, "0 x 2 pixels"},
      {"hostile width", Patched(good, image + 4, 0x7FFFFFFF), PictureErrorKind::kTooLarge,
       "2147483647 x 2"},
      {"large picture, small image", Patched(Patched(good, image + 4, 4000), image + 8, 8000),
       PictureErrorKind::kMalformed, "pixel data is cut short"},
      {"colour table cut", Patched(Cut(good, image + 44), 6 + 8, 44), PictureErrorKind::kMalformed,
       "colour table"},
      {"mask cut", Patched(Cut(good, good.size() - 1), 6 + 8, static_cast<uint32_t>(good.size() - 1 - image)),
       PictureErrorKind::kMalformed, "transparency mask"},
  };
  ExpectRefused(ReadIco, "ICO", cases);
}

}  // namespace
}  // namespace fl::gdi
