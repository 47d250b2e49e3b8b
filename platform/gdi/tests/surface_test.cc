/*
 * Checks Surface's pixel rules. Positions outside read as kInvalidColor and ignore writes, and
 * only the 24 colour bits are kept. Draw copies without scaling and clips at every edge without
 * overflowing, and Resize keeps the top-left corner. Sizes beyond kMaxSide or kMaxPixels throw
 * std::length_error and leave the surface unchanged.
 */
#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace fl::gdi {
namespace {

TEST(Surface, PositionsOutsideReadInvalidAndIgnoreWrites) {
  Surface s(3, 2, Rgb(1, 2, 3));
  EXPECT_EQ(s.Pixel(2, 1), Rgb(1, 2, 3));
  // One step past each of the four edges.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) {
    EXPECT_EQ(s.Pixel(x, y), kInvalidColor) << x << "," << y;
    s.SetPixel(x, y, kBlack);
  }
  EXPECT_EQ(s, Surface(3, 2, Rgb(1, 2, 3)));
  EXPECT_EQ(Surface().Pixel(0, 0), kInvalidColor);
}

TEST(Surface, StoresOnlyTheColourBits) {
  Surface s(1, 1);
  s.SetPixel(0, 0, 0xFF123456);
  EXPECT_EQ(s.Pixel(0, 0), 0x00123456u);
  s.Fill(kInvalidColor);
  EXPECT_EQ(s.Pixel(0, 0), kWhite);
}

TEST(Surface, DrawCopiesUnscaledAndCutsAtTheEdges) {
  Surface source(3, 3, kBlack);
  source.SetPixel(0, 0, Rgb(9, 9, 9));
  Surface target(4, 4, kWhite);
  // Placed at x 2, source columns 0-1 fill target columns 2-3 and column 2 is cut; source row 0,
  // which holds the grey pixel, lies above the top, so only black arrives.
  target.Draw(source, 2, -1);  // rows 1-2 of the source land at rows 0-1
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const Colorref want = (x >= 2 && y <= 1) ? kBlack : kWhite;
      EXPECT_EQ(target.Pixel(x, y), want) << x << "," << y;
    }
  }
  target.Draw(source, -3, 0);       // wholly outside: nothing
  // Offsets at the int32 limits must clip to nothing without overflowing.
  target.Draw(source, 2147483647, 0);
  target.Draw(source, -2147483647 - 1, -2147483647 - 1);
  EXPECT_EQ(target.Pixel(0, 0), kWhite);
}

TEST(Surface, ResizeKeepsTheTopLeftAndFillsNewArea) {
  Surface s(2, 2, kBlack);
  // The old top row survives in columns 0-1, and the new column 2 takes the fill colour.
  s.Resize(3, 1, kWhite);
  EXPECT_EQ(s.Width(), 3);
  EXPECT_EQ(s.Height(), 1);
  EXPECT_EQ(s.Pixel(0, 0), kBlack);
  EXPECT_EQ(s.Pixel(1, 0), kBlack);
  EXPECT_EQ(s.Pixel(2, 0), kWhite);
  s.Resize(0, 0);
  EXPECT_TRUE(s.Empty());
}

TEST(Surface, SizesBeyondTheLimitsAreRefused) {
  EXPECT_TRUE(Surface::SizeAllowed(Surface::kMaxSide, Surface::kMaxPixels / Surface::kMaxSide));
  EXPECT_FALSE(Surface::SizeAllowed(Surface::kMaxSide + 1, 1));
  // kMaxSide squared exceeds kMaxPixels even though each side alone is allowed.
  EXPECT_FALSE(Surface::SizeAllowed(Surface::kMaxSide, Surface::kMaxSide));
  EXPECT_FALSE(Surface::SizeAllowed(-1, 1));
  EXPECT_THROW(Surface(-1, 1), std::length_error);
  EXPECT_THROW(Surface(1, Surface::kMaxSide + 1), std::length_error);
  EXPECT_THROW(Surface(2, 2, std::vector<Colorref>(3)), std::length_error);
  Surface s(1, 1);
  EXPECT_THROW(s.Resize(Surface::kMaxSide, Surface::kMaxSide), std::length_error);
  // A refused Resize leaves the old size.
  EXPECT_EQ(s.Width(), 1);
}

}  // namespace
}  // namespace fl::gdi
