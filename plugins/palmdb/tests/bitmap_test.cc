// Bitmap fields: the Palm bitmap family of a black-and-white file and its
// colour companions, with the QLDither.dll of the build, and each way a
// file or the plug-in can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/tests/pdb_test_support.h"
#include "platform/base/msgbox.h"
#include "plugins/palmdb/bitmap_family.h"
#include "plugins/palmdb/tests/palmdb_test_support.h"

namespace fl::plugins::palmdb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace fl::plugins::palmdb::testing;

// A 20 x 10 picture: a black frame, white inside.
std::vector<std::string> Frame() {
  // Each row is 20 pixels with black only at both ends; the top and bottom rows are then made all
  // black.
  std::vector<std::string> rows(10, "#" + std::string(18, '.') + "#");
  rows.front() = rows.back() = std::string(20, '#');
  return rows;
}

class BitmapTest : public ::testing::Test {
 protected:
  // CapturedLog is one static list shared by every test, so lines left by an earlier test would
  // break the ElementsAre checks here.
  void SetUp() override { CapturedLog().clear(); }

  // The family of the file, or nothing.
  std::optional<std::vector<uint8_t>> Convert(const fs::path& file, const fs::path& library = FL_QLDITHER,
                                              const BitmapTargetSize* target = nullptr) {
    CBitmapConverter converter(library);
    // The non-null pointer and the size of 99 only change if ConvertBitmaps writes them, so the
    // checks below see that a failure itself sets nullptr and 0.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 99;
    converter.ConvertBitmaps(file.c_str(), target, data, size, CaptureLog);
    if (data == nullptr) {
      EXPECT_EQ(size, 0u);
      return std::nullopt;
    }
    std::vector<uint8_t> out(data, data + size);
    // The test takes the family's buffer and frees it with delete[].
    delete[] data;
    return out;
  }
  fs::path Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(dir_.Path() / name, bytes);
    return dir_.Path() / name;
  }

  base::ScopedTempDir dir_{"palmdb-bitmap-"};
  base::ScopedMessageBoxSink boxes_;
};

TEST_F(BitmapTest, BlackAndWhiteAloneIsOneBitmap) {
  const auto file = Put("logo.bmp", MonochromeBmp(Frame()));
  const auto family = Convert(file);
  ASSERT_TRUE(family);
  ASSERT_EQ(family->size(), 56u);
  // 20 pixels take 3 bytes, rounded up to 4; 16 + 4 x 10 = 56; the last
  // bitmap's next-depth offset is 0.
  EXPECT_EQ(Hex(std::vector<uint8_t>(family->begin(), family->begin() + 16)),
            "00 14 00 0A 00 04 00 00 01 01 00 00 00 00 00 00");
  // Rows from the top, inverted: the frame's edge rows are black, the
  // fourth byte (the file's row padding, inverted) is FF.
  EXPECT_EQ(Hex(std::vector<uint8_t>(family->begin() + 16, family->begin() + 24)), "FF FF FF FF 80 00 1F FF");
  // The bottom row is all black, and its inverted padding is FF too. In the second row above, byte
  // three holds white pixels 16 to 18, black pixel 19 and four padding bits, giving 0001 1111 =
  // 1F.
  EXPECT_EQ(Hex(std::vector<uint8_t>(family->end() - 4, family->end())), "FF FF FF FF");
  EXPECT_TRUE(CapturedLog().empty());

  // A file stored top-down gives the same bitmap.
  const auto topDown = Put("top.bmp", MonochromeBmp(Frame(), true));
  // The optionals compare equal only if both hold identical bytes.
  EXPECT_EQ(Convert(topDown), family);
}

TEST_F(BitmapTest, AnIndependentReaderSeesTheSamePicture) {
  // netpbm reads the black-and-white bitmap as its source file shows.
  std::vector<std::string> rows = Frame();
  // Row 3 gets an uneven pattern, so a reader that flipped or shifted rows would show a
  // difference.
  rows[3] = "#..##....#.....#..##";
  const auto file = Put("logo.bmp", MonochromeBmp(rows));
  const auto family = Convert(file);
  ASSERT_TRUE(family);
  const auto palm = Put("logo.palm", *family);
  const auto fromPalm = base::testing::RunProgram({"palmtopnm", "-plain", palm.string()});
  const auto fromBmp = base::testing::RunProgram({"bmptopnm", "-plain", file.string()});
  // A failing tool stops the test here instead of comparing empty output.
  ASSERT_EQ(fromPalm.status, 0) << "palmtopnm (netpbm) is required: " << fromPalm.out << fromPalm.err;
  ASSERT_EQ(fromBmp.status, 0) << "bmptopnm (netpbm) is required: " << fromBmp.out << fromBmp.err;
  // The plain bitmap: "P1", the size, then the rows.
  const auto picture = [](const std::string& out) { return out.substr(out.find("P1")); };
  EXPECT_EQ(picture(fromPalm.out), picture(fromBmp.out));
  // In plain PBM 1 is black, so "#..##....#.....#..##" reads as 10011000010000010011.
  EXPECT_NE(picture(fromPalm.out).find("10011000010000010011"), std::string::npos);

  // A black companion of two bits: the second rendition, black throughout.
  Put("logo-2.bmp", FlatBmp(20, 10, 24, 0x000000));
  const auto withGrey = Convert(file);
  ASSERT_TRUE(withGrey);
  const auto greyPalm = Put("grey.palm", *withGrey);
  const auto grey = base::testing::RunProgram({"palmtopnm", "-plain", "-rendition", "2", greyPalm.string()});
  ASSERT_EQ(grey.status, 0) << grey.out << grey.err;
  // The header "P2\n20 10\n3\n" is 11 characters long, and its maximum value of 3 is the top of
  // two bits.
  const std::string levels = grey.out.substr(grey.out.find("P2\n20 10\n3\n") + 11);
  // 20 x 10 = 200 pixels, each at level 0, which is black in PGM.
  EXPECT_EQ(std::count(levels.begin(), levels.end(), '0'), 200) << grey.out;
  EXPECT_EQ(levels.find_first_not_of("0 \n"), std::string::npos) << grey.out;
}

TEST_F(BitmapTest, CompanionsMakeTheWholeFamily) {
  const auto file = Put("logo.bmp", MonochromeBmp(Frame()));
  Put("logo-2.bmp", FlatBmp(20, 10, 24, 0x000000));
  Put("logo-4.bmp", FlatBmp(20, 10, 24, 0xFFFFFF));
  Put("logo-8.bmp", FlatBmp(20, 10, 24, 0xFF0000));
  Put("logo-16.bmp", FlatBmp(20, 10, 24, 0xFF0000));
  const auto family = Convert(file);
  ASSERT_TRUE(family);
  struct Expect {
    int depth;
    uint32_t rowBytes;
  };
  // Rows are rounded up to an even byte count: at 2 bits, 20 pixels make 40 bits, or 5 bytes,
  // which becomes 6.
  const std::vector<Expect> expected = {{1, 4}, {2, 6}, {4, 10}, {8, 20}, {16, 40}};
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LE(at + 16, family->size());
    const uint8_t* h = family->data() + at;
    // Each bitmap is padded to a multiple of 4 bytes. At depth 2, 16 + 6 x 10 = 76.
    const uint32_t size = (16 + expected[i].rowBytes * 10 + 3) / 4 * 4;
    EXPECT_EQ((h[4] << 8) | h[5], static_cast<int>(expected[i].rowBytes)) << expected[i].depth;
    EXPECT_EQ(h[8], expected[i].depth);
    EXPECT_EQ(h[9], 1);
    // Bytes 10 and 11 give the distance to the next bitmap in 4-byte units, for example 76 / 4 =
    // 19, and 0 on the last bitmap.
    EXPECT_EQ((h[10] << 8) | h[11], i + 1 < expected.size() ? static_cast<int>(size / 4) : 0) << expected[i].depth;
    // The first pixels of each colour depth: black at 2 bits is level 3,
    // white at 4 bits level 0, pure red the palette's red and 5-6-5 F800.
    switch (expected[i].depth) {
      case 2: EXPECT_EQ(h[16], 0xFF); break;
      case 4: EXPECT_EQ(h[16], 0x00); break;
      case 8: EXPECT_EQ(h[16], 125); break;
      case 16: EXPECT_EQ((h[16] << 8) | h[17], 0xF800); break;
    }
    // The next header starts right after this bitmap's padded size.
    at += size;
  }
  // The family ends exactly at the last bitmap, with nothing after it.
  EXPECT_EQ(at, family->size());
  EXPECT_TRUE(CapturedLog().empty());
}

TEST_F(BitmapTest, BadCompanionsOnlyDropTheirDepth) {
  const auto file = Put("logo.bmp", MonochromeBmp(Frame()));
  // An 8-bit companion where 24 bits are required, and a width of 21 where 20 are required, are
  // each dropped with a warning.
  Put("logo-4.bmp", FlatBmp(20, 10, 8, 0x00FF00));
  Put("logo-8.bmp", FlatBmp(21, 10, 24, 0x00FF00));
  Put("logo-16.bmp", FlatBmp(20, 10, 24, 0x00FF00));
  const auto family = Convert(file);
  ASSERT_TRUE(family);
  // Depths 1 and 16 remain: 56 + (16 + 400).
  EXPECT_EQ(family->size(), 56u + 416);
  EXPECT_EQ((*family)[56 + 8], 16);
  const std::string four = (dir_.Path() / "logo-4.bmp").string();
  const std::string eight = (dir_.Path() / "logo-8.bmp").string();
  // One warning per dropped companion, in order of depth. No line appears for the absent depth 2.
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Warning: The bitmap file \"" + four +
                              "\" is not \"24-bit Bitmap\" format. This bitmap will notbe included in table.",
                          "Warning: The dimension of the bitmap in \"" + eight +
                              "\" must be the same as the corresponding black and white bitmap image [W:20 x H:10]."
                              "\n\nThis bitmap will not be included in table."));
}

TEST_F(BitmapTest, BadBlackAndWhiteBuildsNothing) {
  // An 8-bit file in the black-and-white place is refused, followed by a second line saying no
  // bitmap is left.
  const auto colour = Put("colour.bmp", FlatBmp(4, 4, 8, 0));
  EXPECT_FALSE(Convert(colour));
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Unable to process bitmap.\n\nBitmap file \"" + colour.string() +
                              "\" must be black and white (\"Monochrome Bitmap\" format).",
                          "Unable to process bitmap.\n\nNone of the bitmap specified is valid."));
  CapturedLog().clear();
  const auto missing = dir_.Path() / "missing.bmp";
  EXPECT_FALSE(Convert(missing));
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Unable to process bitmaps.\n\nB&W bitmap file \"" + missing.string() + "\" is missing.",
                          "Unable to process bitmap.\n\nNone of the bitmap specified is valid."));
}

TEST_F(BitmapTest, WithoutTheCurrentDitherPluginNothingIsBuilt) {
  const auto file = Put("logo.bmp", MonochromeBmp(Frame()));
  // This path names a library that was never built in the temporary directory.
  const auto none = dir_.Path() / "Bin" / "QLDither.dll";
  EXPECT_FALSE(Convert(file, none));
  // The log below expects this library to report version 0x101 against the expected 0x100.
  const fs::path old = fs::path(FL_BIN_DIR) / "libfl_qldither_v101.so";
  EXPECT_FALSE(Convert(file, old));
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Unable to convert bitmaps.\n\nThere is no QLDither Plug-in at \"" + none.string() + "\".",
                          "Unable to convert bitmaps.\n\nThe QLDither Plug-in \"" + old.string() +
                              "\" is not current version. Quillet Designer expects version 0x100, but the plugin "
                              "is version 0x101."));
}

TEST_F(BitmapTest, MessagesAreTextNeverFormats) {
  // The name contains printf conversions, and the file does not exist.
  const auto file = dir_.Path() / "%n%s%n.bmp";
  EXPECT_FALSE(Convert(file));
  ASSERT_FALSE(CapturedLog().empty());
  // The name appears as written, so it reached the message as text rather than as a format.
  EXPECT_THAT(CapturedLog()[0], HasSubstr("%n%s%n.bmp\" is missing."));

  // Without a log function each message is a box.
  CBitmapConverter converter(FL_QLDITHER);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  converter.ConvertBitmaps(file.c_str(), nullptr, data, size, nullptr);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(boxes_.Shown().size(), 2u);
  EXPECT_THAT(boxes_.Shown()[0].text, HasSubstr("%n%s%n.bmp\" is missing."));
}

TEST_F(BitmapTest, TargetSizeCutsOrPadsRows) {
  const auto file = Put("logo.bmp", MonochromeBmp(Frame()));
  const BitmapTargetSize target{8, 12};
  const auto family = Convert(file, FL_QLDITHER, &target);
  ASSERT_TRUE(family);
  // 8 pixels: 1 byte, rounded to 2; 12 rows: 16 + 24 = 40.
  ASSERT_EQ(family->size(), 40u);
  // The top row is FF FF and the next row 80 00, so the second byte of each row matches the
  // source's pixels 8 to 15 (black in the top row, white in the next).
  EXPECT_EQ(Hex(std::vector<uint8_t>(family->begin() + 16, family->begin() + 20)), "FF FF 80 00");
  // Rows past the picture are 0.
  EXPECT_EQ(Hex(std::vector<uint8_t>(family->end() - 4, family->end())), "00 00 00 00");
}

}  // namespace
}  // namespace fl::plugins::palmdb
