/*
 * Checks the JPEG reader on files made by JpegFile. A 16 x 16 four-colour picture encoded in
 * colour, progressive and grey must decode with each square's centre near the expected colour.
 * Damaged, oversized and CMYK files must be refused with a given error kind and message. Oversized
 * files come from a good file whose frame header gets new dimensions from WithSize.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/tests/fixtures.h"
#include "platform/gdi/tests/test_util.h"

namespace fl::gdi {
namespace {

using namespace fl::gdi::testing;


// 16 x 16 in four 8 x 8 squares: red, green / blue, white.
Surface Quadrants() {
  Surface s(16, 16);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) s.SetPixel(x, y, y < 8 ? (x < 8 ? R : G) : (x < 8 ? B : W));
  }
  return s;
}

bool Near(Colorref a, Colorref b) {
  // Compares red, green and blue separately, each within the tolerance.
  constexpr int kTolerance = 12;  // what the compression may move a channel
  return std::abs(RedOf(a) - RedOf(b)) <= kTolerance && std::abs(GreenOf(a) - GreenOf(b)) <= kTolerance &&
         std::abs(BlueOf(a) - BlueOf(b)) <= kTolerance;
}

TEST(JpegReader, DecodesColourGreyAndProgressivePictures) {
  struct Case {
    std::string name;
    JpegOptions options;
    Colorref want[4];  // the centre of each square
  };
  const std::vector<Case> cases = {
      {"colour", {.quality = 100}, {R, G, B, W}},
      {"progressive", {.quality = 100, .progressive = true}, {R, G, B, W}},
      // The grey file keeps the red channel: 255 where red is full, else 0.
      {"grey", {.quality = 100, .grey = true}, {W, K, K, W}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = ReadExact(ReadJpeg, JpegFile(Quadrants(), c.options));
    ASSERT_TRUE(picture.ok()) << picture.error();
    ASSERT_EQ(picture->Width(), 16);
    ASSERT_EQ(picture->Height(), 16);
    // Each square's centre, the pixel farthest from the edges between squares.
    const int32_t centres[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
    for (int i = 0; i < 4; ++i) {
      const Colorref got = picture->Pixel(centres[i][0], centres[i][1]);
      EXPECT_TRUE(Near(got, c.want[i])) << i << ": " << std::hex << got;
    }
  }
}

// The offset of the first frame header (SOF0 or SOF2): FF C0/C2, length,
// precision, then height and width, big-endian.
size_t FrameHeader(const Bytes& file) {
  // The search starts past the 2-byte start marker. `i + 9 < size` makes sure the bytes through i
  // + 8 exist. A result of 0 means no frame header, which the refusal test asserts against.
  for (size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) return i;
  }
  return 0;
}

Bytes WithSize(Bytes file, uint16_t width, uint16_t height) {
  const size_t at = FrameHeader(file);
  // Marker 2 bytes, length 2, precision 1: height is at +5..6 and width at +7..8, high byte first.
  // at() makes a missing header a thrown error.
  file.at(at + 5) = static_cast<uint8_t>(height >> 8);
  file.at(at + 6) = static_cast<uint8_t>(height);
  file.at(at + 7) = static_cast<uint8_t>(width >> 8);
  file.at(at + 8) = static_cast<uint8_t>(width);
  return file;
}

TEST(JpegReader, RefusesBadFilesWithAClearError) {
  const Bytes good = JpegFile(Quadrants());
  const Bytes progressive = JpegFile(Quadrants(), {.progressive = true});
  ASSERT_NE(FrameHeader(good), 0u);
  // Every case but the last passes ReadJpeg a file built from the same quadrant picture. 30000 x
  // 16 exceeds the side limit alone, and 10000 x 10000 the pixel count. 65535 is above libjpeg's
  // 65500 limit. 4000 x 4000 is within the limits but runs out of data.
  const std::vector<RefusedFile> cases = {
      {"empty", {}, PictureErrorKind::kNotAPicture, "start marker"},
      {"start marker only", {0xFF, 0xD8, 0xFF}, PictureErrorKind::kMalformed, ""},
      {"cut before the frame", Cut(good, FrameHeader(good)), PictureErrorKind::kMalformed, "cut short"},
      {"cut in the image data", Cut(good, good.size() / 2 + 200), PictureErrorKind::kMalformed,
       "cut short"},
      {"progressive, cut", Cut(progressive, progressive.size() - 40), PictureErrorKind::kMalformed,
       "cut short"},
      {"width 0", WithSize(good, 0, 16), PictureErrorKind::kMalformed, ""},
      {"past the side limit", WithSize(good, 30000, 16), PictureErrorKind::kTooLarge, "30000 x 16"},
      {"past the pixel limit", WithSize(good, 10000, 10000), PictureErrorKind::kTooLarge, "10000 x 10000"},
      {"past the library's limit", WithSize(good, 65535, 65535), PictureErrorKind::kMalformed, "65500"},
      {"large picture, small file", WithSize(good, 4000, 4000), PictureErrorKind::kMalformed, "cut short"},
      {"CMYK", JpegFile(Quadrants(), {.cmyk = true}), PictureErrorKind::kUnsupported, "CMYK"},
  };
  ExpectRefused(ReadJpeg, "JPEG", cases);
}

}  // namespace
}  // namespace fl::gdi
