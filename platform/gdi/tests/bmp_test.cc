/*
 * Checks ReadBmp against BMP files that the BmpFile fixture builds from Dib descriptions. One
 * table pairs each depth, header size, layout and compression with the surface it must give.
 * Another takes a good file, patches a field or cuts it short, and expects a given error kind and
 * a fragment of the error text. Pack24 and Pack16 lay out the raw row bytes for the 24- and 16-bit
 * cases.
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

constexpr Colorref X = Rgb(0x80, 0x40, 0x20);
const std::vector<Colorref> kSixColours = {W, K, R, G, B, X};

// Writes each colour as blue, green, red, the byte order of a 24-bit row; no row padding is added
// here.
Bytes Pack24(const std::vector<Colorref>& row) {
  Bytes out;
  for (Colorref c : row) out.insert(out.end(), {BlueOf(c), GreenOf(c), RedOf(c)});
  return out;
}

// Little-endian, low byte first.
Bytes Pack16(const std::vector<uint16_t>& row) {
  Bytes out;
  for (uint16_t v : row) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return out;
}

Dib Picture24(uint32_t headerSize = 40, bool topDown = false) {
  Dib d;
  d.width = 3;
  d.height = 2;
  d.bits = 24;
  d.headerSize = headerSize;
  d.topDown = topDown;
  // Rows are given top first, and the top-down and bottom-up cases expect the same surface from
  // them.
  d.rows = {Pack24({R, G, B}), Pack24({W, K, X})};
  return d;
}

struct DecodeCase {
  std::string name;
  Dib dib;
  Surface want;
};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  const Surface rgbwkx = FromRows({{R, G, B}, {W, K, X}});
  cases.push_back({"24 bits", Picture24(), rgbwkx});
  cases.push_back({"24 bits top-down", Picture24(40, true), rgbwkx});
  cases.push_back({"24 bits core header", Picture24(12), rgbwkx});
  cases.push_back({"24 bits 124-byte header", Picture24(124), rgbwkx});
  {
    Dib d;
    d.width = 10;
    d.height = 2;
    d.bits = 1;
    const Colorref a = Rgb(10, 20, 30), b = Rgb(200, 100, 50);
    d.palette = {a, b};
    // 0xB0 0x40 are the bits 1011 0000 01, so the first row reads b a b b a a a a a b; the rest of
    // the second byte is padding.
    d.rows = {{0xB0, 0x40}, {0xFF, 0xC0}};
    cases.push_back({"1 bit", d,
                     FromRows({{b, a, b, b, a, a, a, a, a, b}, {b, b, b, b, b, b, b, b, b, b}})});
  }
  {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.bits = 4;
    d.palette = kSixColours;
    d.colorsUsed = 6;
    // One index per nibble, high nibble first: 0x23 0x40 gives 2, 3, 4 (R, G, B) and 0x01 0x50
    // gives 0, 1, 5 (W, K, X); the last low nibble is padding.
    d.rows = {{0x23, 0x40}, {0x01, 0x50}};
    cases.push_back({"4 bits", d, rgbwkx});
  }
  {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.bits = 8;
    d.palette = kSixColours;
    d.colorsUsed = 6;
    d.rows = {{2, 3, 4}, {0, 1, 5}};
    cases.push_back({"8 bits", d, rgbwkx});
    d.headerSize = 12;
    d.palette.resize(256, Rgb(1, 1, 1));  // the core header always has 2^bits entries
    cases.push_back({"8 bits core header", d, rgbwkx});
    d.headerSize = 40;
    d.palette = kSixColours;
    d.rows = {{2, 3, 4}, {0, 1, 9}};  // 9 lies past the six entries
    // Index 9 is expected to read as black.
    cases.push_back({"8 bits index past the table", d, FromRows({{R, G, B}, {W, K, K}})});
  }
  {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.bits = 16;
    d.rows = {Pack16({0x7C00, 0x03E0, 0x001F}), Pack16({0x7FFF, 0, 0x4210})};
    // 0x4210 holds 16 in each 5-bit field, which must come out as 132.
    cases.push_back({"16 bits 5-5-5", d, FromRows({{R, G, B}, {W, K, Rgb(132, 132, 132)}})});
    // Compression 3 means bit fields, with the masks stored after the 40-byte header; the 108-byte
    // header case then carries them inside the header.
    d.compression = 3;
    d.masks = {0xF800, 0x07E0, 0x001F};
    d.rows = {Pack16({0xF800, 0x07E0, 0x001F}), Pack16({0xFFFF, 0, 0x8410})};
    // 0x8410 under the 5-6-5 masks is red 16 of 31, green 32 of 63 and blue 16 of 31, expected as
    // 132, 130, 132.
    const Surface want565 = FromRows({{R, G, B}, {W, K, Rgb(132, 130, 132)}});
    cases.push_back({"16 bits 5-6-5 masks behind the header", d, want565});
    d.headerSize = 108;
    cases.push_back({"16 bits 5-6-5 masks in a 108-byte header", d, want565});
  }
  {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.bits = 32;
    for (const auto& colours : {std::vector<Colorref>{R, G, B}, std::vector<Colorref>{W, K, X}}) {
      Bytes row;
      for (Colorref c : colours) row.insert(row.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0xAB});
      d.rows.push_back(row);
    }
    cases.push_back({"32 bits, fourth byte ignored", d, rgbwkx});
    d.compression = 3;
    // Red sits in the low byte, so these rows are stored as red, green, blue, then a zero byte.
    d.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    d.rows.clear();
    for (const auto& colours : {std::vector<Colorref>{R, G, B}, std::vector<Colorref>{W, K, X}}) {
      Bytes row;
      for (Colorref c : colours) row.insert(row.end(), {RedOf(c), GreenOf(c), BlueOf(c), 0});
      d.rows.push_back(row);
    }
    cases.push_back({"32 bits with masks in another order", d, rgbwkx});
  }
  {
    // Bottom row first: 3 red, end of line; move 1 right, 2 black, end of
    // line; a literal run of 3 (padded to an even count), end of bitmap.
    Dib d;
    d.width = 4;
    d.height = 3;
    d.bits = 8;
    d.compression = 1;
    d.palette = {W, K, R};
    d.rle = {3, 2, 0, 0, 0, 2, 1, 0, 2, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
    // Column 3 of every row and the first cell of the middle row are never written, so they must
    // stay white.
    cases.push_back({"8-bit run lengths", d, FromRows({{W, K, R, W}, {W, K, K, W}, {R, R, R, W}})});
  }
  {
    Dib d;
    d.width = 4;
    d.height = 2;
    d.bits = 4;
    d.compression = 2;
    d.palette = {W, K, R};
    d.rle = {4, 0x12, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
    // From the bottom: 4 pixels alternating indices 1 and 2 give K R K R. Then a literal run of
    // three nibbles, 0, 1 and 2, held in two bytes, gives W K R, and the last pixel stays white.
    cases.push_back({"4-bit run lengths", d, FromRows({{W, K, R, W}, {K, R, K, R}})});
  }
  {
    // The codes fill every row and stop without an end code: whole.
    Dib d;
    d.width = 2;
    d.height = 1;
    d.bits = 8;
    d.compression = 1;
    d.palette = {W, K};
    // The trailing 0, 0 is an end-of-line code, not the end-of-bitmap code 0, 1.
    d.rle = {2, 1, 0, 0};
    cases.push_back({"run lengths that fill every row", d, FromRows({{K, K}})});
  }
  return cases;
}

TEST(BmpReader, DecodesEveryDepthAndLayout) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const auto picture = ReadExact(ReadBmp, BmpFile(c.dib));
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(*picture, c.want) << Describe(*picture) << "\nwanted " << Describe(c.want);
  }
}

TEST(BmpReader, PixelOffsetOfZeroMeansRightBehindTheTable) {
  Bytes file = BmpFile(Picture24());
  // Bytes 10 to 13 of the file header hold the offset of the pixel data.
  PutLe32(file, 10, 0);
  const auto picture = ReadExact(ReadBmp, file);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->Pixel(0, 0), R);
}

TEST(BmpReader, RefusesBadFilesWithAClearError) {
  const Bytes good = BmpFile(Picture24());  // 14 + 40 + 2 rows of 12 bytes
  Dib rle;
  rle.width = 4;
  rle.height = 3;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {W, K};
  rle.rle = {3, 1, 0, 0};  // one row, then nothing
  Dib literal = rle;
  literal.rle = {0, 5, 1, 1};  // a literal run of 5 with only 2 bytes
  Dib rleTopDown = rle;
  rleTopDown.topDown = true;
  // An end-of-bitmap code alone in a top-down file; the expected text shows that run lengths are
  // refused for top-down files.
  rleTopDown.rle = {0, 1};
  Dib indexed;
  indexed.width = 1;
  indexed.height = 1;
  indexed.bits = 8;
  indexed.colorsUsed = 200;
  indexed.palette = std::vector<Colorref>(200, W);
  indexed.rows = {{0}};
  // The colour table starts after the 14-byte file header and the 40-byte info header. Cutting 100
  // bytes in leaves 25 of the 200 four-byte entries, and cutting 6 in leaves one and a half of the
  // three masks.
  const size_t tableAt = 14 + 40;

  // Patched offsets: 10 is the pixel offset, 14 the header size, 18 the width, 22 the height, 28
  // the bit count and 30 the compression. Patched writes 32 bits, as the masks case shows by
  // setting the bit count and compression at once. Dropping 4 bytes of the 78-byte good file
  // removes the last row's 3 padding bytes and one pixel byte. 4096 x 4096 is within the limits,
  // so that file must fail on its short data, not on its size.
  const std::vector<RefusedFile> cases = {
      {"empty", {}, PictureErrorKind::kNotAPicture, "\"BM\""},
      {"another kind", {'G', 'I', 'F', '8', '9', 'a'}, PictureErrorKind::kNotAPicture, "\"BM\""},
      {"file header cut", Cut(good, 12), PictureErrorKind::kMalformed, "file header"},
      {"info header cut", Cut(good, 30), PictureErrorKind::kMalformed, "bitmap header"},
      {"unknown header size", Patched(good, 14, 99), PictureErrorKind::kUnsupported, "99 bytes"},
      {"width 0", Patched(good, 18, 0), PictureErrorKind::kMalformed, "0 x 2 pixels"},
      {"height 0", Patched(good, 22, 0), PictureErrorKind::kMalformed, "3 x 0 pixels"},
      {"negative width", Patched(good, 18, static_cast<uint32_t>(-3)), PictureErrorKind::kMalformed,
       "-3 x 2"},
      {"width past the side limit", Patched(good, 18, 16385), PictureErrorKind::kTooLarge, "16385 x 2"},
      {"pixels past the total limit", Patched(Patched(good, 18, 16384), 22, 16384),
       PictureErrorKind::kTooLarge, "16384 x 16384"},
      {"height of -2^31", Patched(good, 22, 0x80000000u), PictureErrorKind::kTooLarge, "2147483648"},
      {"large picture, small file", Patched(Patched(good, 18, 4096), 22, 4096),
       PictureErrorKind::kMalformed, "pixel data is cut short"},
      {"7 bits per pixel", Patched(good, 28, 7), PictureErrorKind::kMalformed, "7 bits"},
      {"JPEG compression", Patched(good, 30, 4), PictureErrorKind::kUnsupported, "compression 4"},
      {"8-bit codes in 24 bits", Patched(good, 30, 1), PictureErrorKind::kMalformed, "run-length"},
      {"bit fields in 24 bits", Patched(good, 30, 3), PictureErrorKind::kMalformed, "bit fields"},
      {"pixels past the end", Patched(good, 10, 1000), PictureErrorKind::kMalformed, "byte 1000"},
      {"last pixel cut", Cut(good, good.size() - 4), PictureErrorKind::kMalformed,
       "pixel data is cut short"},
      {"colour table cut", Cut(BmpFile(indexed), tableAt + 100), PictureErrorKind::kMalformed,
       "colour table"},
      {"masks cut", Cut(Patched(good, 28, 16 | (3u << 16)), tableAt + 6),
       PictureErrorKind::kMalformed, "masks"},
      {"run lengths without an end code", BmpFile(rle), PictureErrorKind::kMalformed, "end code"},
      {"literal run past the end", BmpFile(literal), PictureErrorKind::kMalformed, "literal run"},
      {"run lengths top-down", BmpFile(rleTopDown), PictureErrorKind::kMalformed, "top-down"},
  };
  ExpectRefused(ReadBmp, "BMP", cases);
}

}  // namespace
}  // namespace fl::gdi
