/*
 * Paints lines, boxes, ellipses and stretched copies onto a Surface one pixel at a time. Each call
 * works in 64-bit coordinates and narrows its ranges to the surface through Clip before any pixel
 * is set. FillClipped is the shared rectangle filler behind both the pen stamp and the box sides.
 */
#include "platform/gdi/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fl::gdi {
namespace {

// The part of [lo, hi] that lies in [0, size), as a half-open range.
struct Span {
  int64_t begin;
  int64_t end;
};
// hi is inclusive, so it is moved one past before clipping; e.g. lo -3, hi 2, size 10 gives [0,
// 3). A range with begin >= end paints nothing.
Span Clip(int64_t lo, int64_t hi, int32_t size) {
  return {std::max<int64_t>(lo, 0), std::min<int64_t>(hi + 1, size)};
}

void FillClipped(Surface& surface, int64_t left, int64_t top, int64_t right, int64_t bottom,
                 Colorref color) {
  const Span xs = Clip(left, right, surface.Width());
  const Span ys = Clip(top, bottom, surface.Height());
  for (int64_t y = ys.begin; y < ys.end; ++y) {
    for (int64_t x = xs.begin; x < xs.end; ++x) {
      surface.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), color);
    }
  }
}

void Stamp(Surface& surface, int64_t x, int64_t y, int32_t width, Colorref color) {
  // The square starts (width - 1) / 2 pixels before the point: width 3 covers x - 1 to x + 1, and
  // width 4 covers x - 1 to x + 2.
  const int64_t before = (width - 1) / 2;
  FillClipped(surface, x - before, y - before, x - before + width - 1, y - before + width - 1,
              color);
}

}  // namespace

void DrawLine(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
              Colorref color) {
  width = std::clamp(width, 1, Surface::kMaxSide);
  int64_t x = x0;
  int64_t y = y0;
  const int64_t dx = std::llabs(int64_t{x1} - x0);
  const int64_t dy = -std::llabs(int64_t{y1} - y0);
  const int64_t sx = x0 < x1 ? 1 : -1;
  const int64_t sy = y0 < y1 ? 1 : -1;
  // Points of the line far outside the surface are stepped over unpainted.
  const int64_t margin = width;
  // This is Bresenham's error term with dy negative. Each step moves x, y or both, and the loop
  // stops exactly at (x1, y1).
  int64_t err = dx + dy;
  for (;;) {
    if (x >= -margin && y >= -margin && x < surface.Width() + margin &&
        y < surface.Height() + margin) {
      Stamp(surface, x, y, width, color);
    }
    if (x == x1 && y == y1) break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawBox(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colorref color,
             bool filled) {
  const int64_t left = std::min(x0, x1);
  const int64_t right = std::max(x0, x1);
  const int64_t top = std::min(y0, y1);
  const int64_t bottom = std::max(y0, y1);
  if (filled) {
    FillClipped(surface, left, top, right, bottom, color);
    return;
  }
  // Each side is a one-pixel rectangle, so the corners are painted twice, and a box of zero width
  // or height collapses to a line.
  FillClipped(surface, left, top, right, top, color);
  FillClipped(surface, left, bottom, right, bottom, color);
  FillClipped(surface, left, top, left, bottom, color);
  FillClipped(surface, right, top, right, bottom, color);
}

void DrawEllipse(Surface& surface, double cx, double cy, double radius, double aspect,
                 Colorref color, const Colorref* fill) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) ||
      !std::isfinite(aspect) || radius < 0 || aspect < 0) {
    return;
  }
  double rx = radius;
  double ry = radius * aspect;
  if (aspect > 1) {
    rx = radius / aspect;
    ry = radius;
  }
  // A radius below half a pixel still covers its centre line.
  const double ex = std::max(rx, 0.5);
  const double ey = std::max(ry, 0.5);
  auto inside = [&](double x, double y) {
    const double u = (x - cx) / ex;
    const double v = (y - cy) / ey;
    // The small tolerance keeps points exactly on the boundary, such as (cx + rx, cy), inside
    // despite rounding.
    return u * u + v * v <= 1.0 + 1e-9;
  };
  // The bounding box, held to the surface before it becomes integers.
  auto bound = [](double v, int32_t size) {
    // Clamping to [-1, size] before the cast keeps a huge coordinate from overflowing int64.
    return static_cast<int64_t>(std::clamp(v, -1.0, static_cast<double>(size)));
  };
  const Span xs = Clip(bound(std::floor(cx - ex), surface.Width()),
                       bound(std::ceil(cx + ex), surface.Width()), surface.Width());
  const Span ys = Clip(bound(std::floor(cy - ey), surface.Height()),
                       bound(std::ceil(cy + ey), surface.Height()), surface.Height());
  for (int64_t y = ys.begin; y < ys.end; ++y) {
    for (int64_t x = xs.begin; x < xs.end; ++x) {
      const double px = static_cast<double>(x);
      const double py = static_cast<double>(y);
      if (!inside(px, py)) continue;
      // A pixel is on the outline when any of its four neighbours lies outside the ellipse; the
      // others are interior and take the fill, if one is given.
      const bool edge = !inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) ||
                        !inside(px, py + 1);
      if (edge) {
        surface.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), color);
      } else if (fill != nullptr) {
        surface.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), *fill);
      }
    }
  }
}

void DrawStretched(Surface& target, const Surface& source, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
  if (source.Empty() || width <= 0 || height <= 0) return;
  const Span xs = Clip(int64_t{x}, int64_t{x} + width - 1, target.Width());
  const Span ys = Clip(int64_t{y}, int64_t{y} + height - 1, target.Height());
  for (int64_t ty = ys.begin; ty < ys.end; ++ty) {
    // Each target row samples the source at its centre. Example: a source 2 rows high stretched to
    // 4 maps rows 0 to 3 to 2/8=0, 6/8=0, 10/8=1 and 14/8=1. The offsets come from the unclipped
    // (x, y), so cutting off part of the target does not shift the picture.
    const int64_t sy = ((ty - y) * 2 + 1) * source.Height() / (int64_t{height} * 2);
    for (int64_t tx = xs.begin; tx < xs.end; ++tx) {
      const int64_t sx = ((tx - x) * 2 + 1) * source.Width() / (int64_t{width} * 2);
      target.SetPixel(static_cast<int32_t>(tx), static_cast<int32_t>(ty),
                      source.Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
    }
  }
}

}  // namespace fl::gdi
