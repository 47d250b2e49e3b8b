/*
 * Tests the drawing routines on fresh surfaces: lines of several pen widths, outlined and filled
 * boxes, ellipses given by a centre, a radius and an aspect, and one surface stretched onto
 * another. Each test draws onto a new surface, whose untouched pixels the tests expect to be
 * kWhite. It then checks chosen pixels, or counts inked pixels with CountOf. The line test also
 * measures each inked pixel's distance from the ideal segment. Bad or far-off coordinates must
 * leave a surface equal to a fresh one.
 */
#include "platform/gdi/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fl::gdi {
namespace {

constexpr Colorref kInk = Rgb(200, 0, 0);
constexpr Colorref kPaint = Rgb(0, 0, 200);

// Counts the pixels exactly equal to `c` by visiting every row and column, so coverage can be
// compared between surfaces.
int CountOf(const Surface& s, Colorref c) {
  int n = 0;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) n += s.Pixel(x, y) == c ? 1 : 0;
  return n;
}

TEST(DrawLine, CoversBothEndPointsAndStaysNearTheLine) {
  struct Case {
    int x0, y0, x1, y1, width;
  };
  // The cases are a diagonal, the same diagonal drawn backwards with a wider pen, a vertical line,
  // a 10-wide horizontal line and a zero-length segment at (7, 7).
  for (const Case& c : {Case{2, 3, 50, 40, 1}, Case{50, 40, 2, 3, 3}, Case{10, 10, 10, 60, 4},
                        Case{5, 30, 70, 30, 10}, Case{7, 7, 7, 7, 2}}) {
    Surface s(80, 80);
    DrawLine(s, c.x0, c.y0, c.x1, c.y1, c.width, kInk);
    EXPECT_EQ(s.Pixel(c.x0, c.y0), kInk);
    EXPECT_EQ(s.Pixel(c.x1, c.y1), kInk);
    // Every painted pixel lies within the pen's reach of the segment.
    const double len = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (s.Pixel(x, y) != kInk) continue;
        // `t` is the pixel's projection onto the segment, as a fraction of its length. For the
        // zero-length case `t` stays 0, so the distance is measured to the single point.
        double t = len == 0 ? 0
                            : ((x - c.x0) * (c.x1 - c.x0) + (y - c.y0) * (c.y1 - c.y0)) /
                                  (len * len);
        // Clamping to 0..1 measures pixels beyond either end against that end point, so round pen
        // ends are allowed.
        t = std::clamp(t, 0.0, 1.0);
        const double d =
            std::hypot(x - (c.x0 + t * (c.x1 - c.x0)), y - (c.y0 + t * (c.y1 - c.y0)));
        // The allowance is a little over half the pen plus a pixel for rounding: width 10 allows
        // 8.5, width 1 allows 1.75.
        EXPECT_LE(d, c.width * 0.75 + 1) << x << "," << y;
      }
    }
  }
}

TEST(DrawLine, WiderPenCoversMore) {
  Surface thin(60, 60);
  Surface thick(60, 60);
  DrawLine(thin, 10, 10, 50, 30, 1, kInk);
  DrawLine(thick, 10, 10, 50, 30, 3, kInk);
  // Width 3 must paint at least twice as many pixels as width 1 along the same segment.
  EXPECT_GE(CountOf(thick, kInk), 2 * CountOf(thin, kInk));
  // A width-3 pen covers the pixels beside its end points.
  EXPECT_EQ(thick.Pixel(9, 10), kInk);
  EXPECT_EQ(thick.Pixel(51, 30), kInk);
}

TEST(DrawLine, FarOutsideCoordinatesNeitherCrashNorPaintOutside) {
  Surface s(20, 20);
  const int big = std::numeric_limits<int32_t>::max();
  // End points near the most negative int32 must not overflow the line stepping, and they paint
  // nothing on a 20 x 20 surface.
  DrawLine(s, -big, -big, -big + 5, -big + 3, 10, kInk);
  EXPECT_EQ(CountOf(s, kInk), 0);
  DrawLine(s, -5, 10, 30, 10, 1, kInk);
  // The line from x -5 to 30 on row 10 is cut to the surface's 20 columns, so exactly 20 pixels
  // are inked.
  EXPECT_EQ(CountOf(s, kInk), 20);
}

TEST(DrawBox, OutlineAndFillSpanTheCornersInAnyOrder) {
  Surface outline(60, 60);
  // The corners are given bottom-right first. The box still spans x 20..50 and y 10..40, both ends
  // included, which makes 31 pixels on each side.
  DrawBox(outline, 50, 40, 20, 10, kInk, false);
  for (auto [x, y] : {std::pair{20, 10}, {50, 10}, {20, 40}, {50, 40}, {35, 10}, {20, 25}}) {
    EXPECT_EQ(outline.Pixel(x, y), kInk) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{35, 25}, {21, 11}, {49, 39}, {19, 10}, {51, 40}, {20, 41}}) {
    EXPECT_EQ(outline.Pixel(x, y), kWhite) << x << "," << y;
  }
  // Two rows of 31 plus two columns of 29 without the corners, 120 pixels, so no corner is painted
  // twice or missed.
  EXPECT_EQ(CountOf(outline, kInk), 2 * 31 + 2 * 29);

  Surface filled(60, 60);
  DrawBox(filled, 50, 40, 20, 10, kInk, true);
  // The filled box covers every pixel of the 31 x 31 area: 961.
  EXPECT_EQ(CountOf(filled, kInk), 31 * 31);
  EXPECT_EQ(filled.Pixel(35, 25), kInk);
  EXPECT_EQ(filled.Pixel(19, 25), kWhite);
}

TEST(DrawEllipse, TouchesTheFourExtremesAndStaysInside) {
  // Centre (30, 20), horizontal radius 20, vertical radius 10.
  Surface s(70, 50);
  // An aspect of 0.5 halves the vertical radius to 10, which puts the extremes at x 10 and 50 on
  // row 20, and at y 10 and 30 on column 30.
  DrawEllipse(s, 30, 20, 20, 0.5, kInk, nullptr);
  for (auto [x, y] : {std::pair{10, 20}, {50, 20}, {30, 10}, {30, 30}}) {
    EXPECT_EQ(s.Pixel(x, y), kInk) << x << "," << y;
  }
  EXPECT_EQ(s.Pixel(30, 20), kWhite);  // outline only
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 70; ++x) {
      const double u = (x - 30) / 20.0;
      const double v = (y - 20) / 10.0;
      // The 1.0001 lets pixels exactly on the curve pass. Anything beyond it must stay white.
      if (u * u + v * v > 1.0001) {
        EXPECT_EQ(s.Pixel(x, y), kWhite) << x << "," << y;
      }
    }
  }
}

TEST(DrawEllipse, AspectAboveOneMakesTheVerticalRadiusTheLarger) {
  Surface s(50, 50);
  const Colorref fill = kPaint;
  // With aspect 2 the given radius 20 is the vertical one and the horizontal radius is 10. That
  // gives (25, 5) and (25, 45) on the outline, but (14, 25) outside it.
  DrawEllipse(s, 25, 25, 20, 2.0, kInk, &fill);
  EXPECT_EQ(s.Pixel(25, 5), kInk);
  EXPECT_EQ(s.Pixel(25, 45), kInk);
  EXPECT_EQ(s.Pixel(15, 25), kInk);
  EXPECT_EQ(s.Pixel(35, 25), kInk);
  EXPECT_EQ(s.Pixel(14, 25), kWhite);
  // The centre takes the fill colour, while the outline keeps the ink.
  EXPECT_EQ(s.Pixel(25, 25), kPaint);
}

TEST(DrawEllipse, FlatAndBadValuesStaySafe) {
  Surface s(40, 40);
  // Aspect 0 gives a vertical radius of 0, so only row 20 from x 10 to 30 is inked.
  DrawEllipse(s, 20, 20, 10, 0, kInk, nullptr);  // a flat drag: one row
  EXPECT_EQ(s.Pixel(10, 20), kInk);
  EXPECT_EQ(s.Pixel(30, 20), kInk);
  EXPECT_EQ(s.Pixel(20, 19), kWhite);
  Surface untouched(40, 40);
  // A NaN centre, values too large for any pixel coordinate and a negative radius must each draw
  // nothing.
  DrawEllipse(untouched, std::nan(""), 1, 1, 1, kInk, nullptr);
  DrawEllipse(untouched, 1e300, 1e300, 1e300, 1, kInk, nullptr);
  DrawEllipse(untouched, 1, 1, -3, 1, kInk, nullptr);
  EXPECT_EQ(untouched, Surface(40, 40));
}

TEST(DrawStretched, ScalesCornersToCornersAndCuts) {
  Surface src(4, 2);
  src.SetPixel(0, 0, kInk);
  src.SetPixel(3, 1, kPaint);
  Surface dst(10, 3);
  // The 4 x 2 source becomes 8 x 4, each source pixel a 2 x 2 block. Source (3, 1) lands on x
  // 6..7, y 2..3, and only row 2 of that fits the 3-row destination.
  DrawStretched(dst, src, 0, 0, 8, 4);  // twice as big, cut at row 3
  EXPECT_EQ(dst.Pixel(0, 0), kInk);
  EXPECT_EQ(dst.Pixel(1, 1), kInk);
  EXPECT_EQ(dst.Pixel(2, 0), kWhite);
  EXPECT_EQ(dst.Pixel(7, 2), kPaint);
  EXPECT_EQ(dst.Pixel(8, 0), kWhite);  // right of the stretched picture
  Surface small(2, 1);
  // Shrinking a solid 200 x 100 picture to 2 x 1 must keep the single colour.
  DrawStretched(small, Surface(200, 100, kInk), 0, 0, 2, 1);
  EXPECT_EQ(small, Surface(2, 1, kInk));
}

}  // namespace
}  // namespace fl::gdi
