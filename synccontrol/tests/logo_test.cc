// The logo bytes of the Veltrane build, byte for byte: the 16-byte header of
// a 64 x 64, 1-bit Palm bitmap, then 64 rows of 8 bytes from the top, the
// leftmost pixel in bit 0x80, a pixel set when its blue is below 0x70.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/le_fields.h"
#include "synccontrol/logo.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol::testing {
namespace {

using com::Picture;
using ::testing::ElementsAre;

const std::vector<uint8_t> kHeader = {0x00, 0x40, 0x00, 0x40, 0x00, 0x08, 0x00, 0x00,
                                      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The expected bytes: the header, then byteAt(row, column) for the 8 bytes
// of each of the 64 rows.
std::vector<uint8_t> Logo(const std::function<uint8_t(int row, int column)>& byteAt) {
  std::vector<uint8_t> out = kHeader;
  for (int row = 0; row < 64; ++row) {
    for (int column = 0; column < 8; ++column) out.push_back(byteAt(row, column));
  }
  return out;
}

TEST(LogoBytes, PicturesToBytes) {
  constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;
  struct Row {
    const char* what;
    Picture picture;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Row> rows = {
      {"no picture", Picture{}, Logo([](int, int) { return 0; })},
      {"all white", Picture{SolidBmp(64, 64, kWhite)}, Logo([](int, int) { return 0; })},
      {"all black", Picture{SolidBmp(64, 64, kBlack)}, Logo([](int, int) { return 0xFF; })},
      {"pure blue stays clear", Picture{SolidBmp(64, 64, 0xFF0000)}, Logo([](int, int) { return 0; })},
      {"pure red is ink", Picture{SolidBmp(64, 64, 0x0000FF)}, Logo([](int, int) { return 0xFF; })},
      {"yellow is ink", Picture{SolidBmp(64, 64, 0x00FFFF)}, Logo([](int, int) { return 0xFF; })},
      {"blue 0x6F is ink", Picture{SolidBmp(64, 64, 0x6FFFFF)}, Logo([](int, int) { return 0xFF; })},
      {"blue 0x70 is clear", Picture{SolidBmp(64, 64, 0x700000)}, Logo([](int, int) { return 0; })},
      {"one pixel at (9, 3)",
       Picture{Bmp24(64, 64, [](int x, int y) { return x == 9 && y == 3 ? 0u : 0xFFFFFFu; })},
       Logo([](int row, int column) { return row == 3 && column == 1 ? 0x40 : 0; })},
      {"32 x 32 black: the top-left quarter",
       Picture{SolidBmp(32, 32, kBlack)},
       Logo([](int row, int column) { return row < 32 && column < 4 ? 0xFF : 0; })},
      {"100 x 100 black: cut to 64 x 64", Picture{SolidBmp(100, 100, kBlack)},
       Logo([](int, int) { return 0xFF; })},
      {"3 x 2 stripes",
       Picture{Bmp24(3, 2, [](int x, int y) { return (x + y) % 2 == 0 ? 0u : 0xFFFFFFu; })},
       Logo([](int row, int column) {
         if (column != 0 || row > 1) return 0;
         return row == 0 ? 0xA0 : 0x40;
       })},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(IsLogoPicture(row.picture)) << row.what;
    EXPECT_EQ(PictureToBitmapBytes(row.picture), row.bytes) << row.what;
  }
}

TEST(LogoBytes, TopDownPictureReadsTheSame) {
  std::vector<uint8_t> file = Bmp24(5, 3, [](int x, int y) { return x == y ? 0u : 0xFFFFFFu; });
  // The same picture stored top-down: negative height, rows in reverse.
  std::vector<uint8_t> topDown = file;
  const int32_t h = -3;
  base::le::Put32(topDown.data() + 22, static_cast<uint32_t>(h));
  const size_t stride = 16;
  for (int r = 0; r < 3; ++r) {
    std::copy_n(file.begin() + 54 + (2 - r) * stride, stride, topDown.begin() + 54 + r * stride);
  }
  EXPECT_EQ(PictureToBitmapBytes(Picture{topDown}), PictureToBitmapBytes(Picture{file}));
  EXPECT_EQ(PictureToBitmapBytes(Picture{file})[16], 0x80);
  EXPECT_EQ(PictureToBitmapBytes(Picture{file})[24], 0x40);
}

TEST(LogoBytes, UnreadablePicturesAreRefused) {
  std::vector<uint8_t> truncated = SolidBmp(64, 64, 0);
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> eightBit = SolidBmp(4, 4, 0);
  eightBit[28] = 8;
  std::vector<uint8_t> huge = SolidBmp(4, 4, 0);
  huge[21] = 0x7F;  // a width of about two thousand million pixels
  for (const auto& bytes : {std::vector<uint8_t>{'B', 'M'}, truncated, eightBit, huge,
                            std::vector<uint8_t>(100, 0)}) {
    EXPECT_FALSE(IsLogoPicture(Picture{bytes}));
    EXPECT_EQ(PictureToBitmapBytes(Picture{bytes}), Logo([](int, int) { return 0; }));
  }
}

TEST(LogoBytes, StoredBytesAreKeptOnlyWhole) {
  const std::vector<uint8_t> good = PictureToBitmapBytes(Picture{SolidBmp(8, 8, 0)});
  EXPECT_TRUE(IsLogoBitmap(good));
  auto with = [&good](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  EXPECT_FALSE(IsLogoBitmap(with(1, 0x41)));
  EXPECT_FALSE(IsLogoBitmap(with(9, 0x02)));
  EXPECT_TRUE(IsLogoBitmap(with(5, 0x09))) << "only the six header bytes count";
  EXPECT_FALSE(IsLogoBitmap(std::vector<uint8_t>(good.begin(), good.begin() + 10)));
  std::vector<uint8_t> longer = good;
  longer.resize(600);
  EXPECT_FALSE(IsLogoBitmap(longer));
}

// The picture property of the Veltrane build: set at design time it gives
// the notice of its bag key and rebuilds the bytes; at run time it is refused.
TEST_F(ControlTest, LogoPictureSetAtDesignTime) {
  auto control = Make(Build::kVeltrane);
  control->InitProperties();
  const Picture black{SolidBmp(64, 64, 0)};
  site_.userMode = false;
  site_.changed.clear();
  control->Dispatch().Put("HePalmLogo", black);
  EXPECT_THAT(site_.changed, ElementsAre("HePicture"));
  EXPECT_EQ(control->HePalmLogo(), black);
  EXPECT_EQ(control->LogoBytes(), Logo([](int, int) { return 0xFF; }));

  site_.userMode = true;
  site_.changed.clear();
  EXPECT_EQ(ErrorOf([&] { control->Dispatch().Put("HePalmLogo", Picture{}); }).Number(), 382);
  EXPECT_EQ(control->HePalmLogo(), black);
  EXPECT_EQ(control->LogoBytes(), Logo([](int, int) { return 0xFF; }));
  EXPECT_TRUE(site_.changed.empty());
}

}  // namespace
}  // namespace fl::synccontrol::testing
