// Drawing on a pixel surface: what the ink pad's tools paint.
//
// Every shape includes the pixels of its end points and corners, and every
// call clips to the surface: nothing is painted outside it and no coordinate,
// however large or negative, makes a call read or write out of bounds. The
// exact pixels of thick lines and ellipses are this file's own; what holds
// for every call is stated beside it.
#pragma once

#include <cstdint>

#include "platform/gdi/surface.h"

namespace fl::gdi {

// A straight line from (x0, y0) to (x1, y1), both end points painted, with a
// square pen `width` pixels wide (below 1 counts as 1) centred on each point
// of the line.
void DrawLine(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t width, Colorref color);

// The rectangle with corners (x0, y0) and (x1, y1) in any order, both
// included: its one-pixel outline, or every pixel of it when `filled`.
void DrawBox(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colorref color,
             bool filled);

// An ellipse centred at (cx, cy) whose larger radius is `radius` and whose
// height is `aspect` times its width: aspect below 1 gives the horizontal
// radius `radius` and the vertical radius radius x aspect, aspect above 1
// the vertical radius `radius` and the horizontal radius radius / aspect.
// The outline is painted in `color`; when `fill` is given the inside is
// painted in it first. The pixels (cx +- rx, cy) and (cx, cy +- ry) are
// on the outline.
void DrawEllipse(Surface& surface, double cx, double cy, double radius, double aspect,
                 Colorref color, const Colorref* fill);

// `source` painted with its top-left corner at (x, y), stretched or shrunk
// to width x height (nearest pixel); what falls outside is cut off.
void DrawStretched(Surface& target, const Surface& source, int32_t x, int32_t y, int32_t width,
                   int32_t height);

}  // namespace fl::gdi
