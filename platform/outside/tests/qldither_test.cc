// QLDither.dll through the loader, as the device-data plug-in binds it: its
// exports, the second entry of the object's table, the Palm layout of each
// depth, and the arguments it refuses.
#include "platform/outside/qldither.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/base/loader.h"

namespace fl::outside {
namespace {

namespace fs = std::filesystem;

class QLDitherTest : public ::testing::Test {
 protected:
  QLDitherTest() : lib_(fs::path(FL_BIN_DIR) / "QLDither.dll") {
    destroy_ = lib_.RequireFunction<QLDither_DeleteFn>("QLDither_Delete");
    object_ = lib_.RequireFunction<QLDither_NewFn>("QLDither_New")();
  }
  ~QLDitherTest() override { destroy_(object_); }

  // A 24-bit picture of one colour (0xRRGGBB), rows bottom-up, stride
  // rounded up to 4 bytes.
  static std::vector<uint8_t> Flat(int width, int height, uint32_t rgb, int* stride) {
    *stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(*stride * height), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = bits.data() + y * *stride + 3 * x;
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
      }
    }
    return bits;
  }

  base::Library lib_;
  QLDither_DeleteFn* destroy_ = nullptr;
  CQLDither* object_ = nullptr;
};

TEST_F(QLDitherTest, ExportsTheCurrentVersion) {
  EXPECT_EQ(lib_.RequireFunction<QLDither_GetVersionFn>("QLDither_GetVersion")(), 0x100u);
  ASSERT_NE(object_, nullptr);
  destroy_(nullptr);
}

TEST_F(QLDitherTest, EachDepthInItsPalmLayout) {
  struct Case {
    int depth;
    uint32_t rgb;
    int rowBytes;
    std::vector<uint8_t> firstRow;  // target row 0, padding included
  };
  // 3 x 2 pictures; a target of 4 x 3: the fourth column and the third row
  // lie outside the picture and are white.
  const std::vector<Case> cases = {
      {2, 0x000000, 2, {0xFC, 0x00}},        // black is level 3, white 0
      {4, 0x000000, 2, {0xFF, 0xF0}},
      {8, 0xFFFFFF, 4, {0, 0, 0, 0}},        // white is index 0
      {8, 0x000000, 4, {230, 230, 230, 0}},  // black is index 230
      {16, 0xFF0000, 8, {0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    int stride = 0;
    const std::vector<uint8_t> src = Flat(3, 2, c.rgb, &stride);
    std::vector<uint8_t> target(static_cast<size_t>(c.rowBytes * 3), 0xAA);
    uint32_t size = static_cast<uint32_t>(target.size());
    ASSERT_NE(object_->Dither(src.data(), 3, 2, stride, 4, 3, c.rowBytes, c.depth, size, target.data()), 0)
        << c.depth;
    EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.begin() + c.rowBytes), c.firstRow) << c.depth;
    // The row past the picture is white.
    const std::vector<uint8_t> last(target.end() - c.rowBytes, target.end());
    if (c.depth == 16) {
      EXPECT_EQ(last, std::vector<uint8_t>(8, 0xFF));
    } else {
      EXPECT_EQ(last, std::vector<uint8_t>(static_cast<size_t>(c.rowBytes), 0)) << c.depth;
    }
  }
}

TEST_F(QLDitherTest, RefusesWhatItCannotHonour) {
  int stride = 0;
  const std::vector<uint8_t> src = Flat(4, 4, 0x808080, &stride);
  std::vector<uint8_t> target(64, 0);
  uint32_t size = 64;
  EXPECT_EQ(object_->Dither(src.data(), 4, 4, stride, 4, 4, 2, 3, size, target.data()), 0);   // depth
  EXPECT_EQ(object_->Dither(src.data(), 4, 4, stride, 4, 4, 1, 4, size, target.data()), 0);   // row too short
  uint32_t small = 7;
  EXPECT_EQ(object_->Dither(src.data(), 4, 4, stride, 4, 4, 2, 4, small, target.data()), 0);  // buffer
  EXPECT_EQ(object_->Dither(nullptr, 4, 4, stride, 4, 4, 2, 4, size, target.data()), 0);
  EXPECT_EQ(object_->Dither(src.data(), 4, 4, 2, 4, 4, 2, 4, size, target.data()), 0);        // stride
}

}  // namespace
}  // namespace fl::outside
