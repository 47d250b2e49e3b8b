// The ink palette: the 256 colours of the handheld's 8-bit system palette,
// in its order, as COLORREF values. An 8-bit Palm bitmap stores one index
// into this table per pixel.
//
// Entries 0 to 214 are a 6 x 6 x 6 cube of the levels FF, CC, 99, 66, 33, 00
// (index i: red level (i / 18) mod 6, green level i mod 6, blue level
// 3 x (i / 108) + (i / 6) mod 3); 215 to 224 are the greys 11, 22, 44, 55,
// 77, 88, AA, BB, DD, EE; 225 is the grey CC again; 226 to 229 are
// (88, 00, 00), (88, 00, 88), (00, 88, 00), (00, 88, 88); 230 to 255 are
// black. Black is not in 0 to 229 (the cube's black corner is the grey 11 at
// 215), so black is found at 230. The table never changes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi/surface.h"

namespace fl::ink {

inline constexpr int kPalmPaletteSize = 256;

// An entry's colour taken apart, as the colour reduction compares them.
struct PaletteComponents {
  int16_t blue = 0;
  int16_t green = 0;
  int16_t red = 0;
};

const std::array<gdi::Colorref, kPalmPaletteSize>& PalmPalette();
const std::array<PaletteComponents, kPalmPaletteSize>& PalmPaletteComponents();

// The lowest index whose colour equals `color` exactly; 0 (white) when no
// entry does.
uint8_t PalmPaletteIndex(gdi::Colorref color);

}  // namespace fl::ink
