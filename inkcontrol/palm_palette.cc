/*
 * Builds the ink palette and each entry's blue, green and red parts once, at compile time, and
 * looks colours up in it by exact match.
 */
#include "inkcontrol/palm_palette.h"

namespace fl::ink {

namespace {

constexpr std::array<gdi::Colorref, kPalmPaletteSize> MakePalette() {
  constexpr uint8_t kLevels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  constexpr uint8_t kGreys[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
  std::array<gdi::Colorref, kPalmPaletteSize> table{};
  for (int i = 0; i <= 214; ++i) {
    // For example, index 214 gives red level 11 mod 6 = 5 (00), green 214 mod 6 = 4 (33), and blue
    // 3 x 1 + 35 mod 3 = 5 (00).
    table[i] = gdi::Rgb(kLevels[(i / 18) % 6], kLevels[i % 6], kLevels[3 * (i / 108) + (i / 6) % 3]);
  }
  for (int i = 0; i < 10; ++i) table[215 + i] = gdi::Rgb(kGreys[i], kGreys[i], kGreys[i]);
  table[225] = gdi::Rgb(0xCC, 0xCC, 0xCC);
  table[226] = gdi::Rgb(0x88, 0x00, 0x00);
  table[227] = gdi::Rgb(0x88, 0x00, 0x88);
  table[228] = gdi::Rgb(0x00, 0x88, 0x00);
  table[229] = gdi::Rgb(0x00, 0x88, 0x88);
  for (int i = 230; i < kPalmPaletteSize; ++i) table[i] = gdi::kBlack;
  return table;
}

constexpr std::array<gdi::Colorref, kPalmPaletteSize> kPalette = MakePalette();

constexpr std::array<PaletteComponents, kPalmPaletteSize> MakeComponents() {
  std::array<PaletteComponents, kPalmPaletteSize> parts{};
  for (int i = 0; i < kPalmPaletteSize; ++i) {
    // The parts are stored as blue, green, red, which is the order of the PaletteComponents
    // fields.
    parts[i] = {gdi::BlueOf(kPalette[i]), gdi::GreenOf(kPalette[i]), gdi::RedOf(kPalette[i])};
  }
  return parts;
}

constexpr std::array<PaletteComponents, kPalmPaletteSize> kComponents = MakeComponents();

}  // namespace

const std::array<gdi::Colorref, kPalmPaletteSize>& PalmPalette() { return kPalette; }

const std::array<PaletteComponents, kPalmPaletteSize>& PalmPaletteComponents() { return kComponents; }

uint8_t PalmPaletteIndex(gdi::Colorref color) {
  // The scan is linear, so a colour held more than once is found at its first index, as black is
  // found at 230.
  for (int i = 0; i < kPalmPaletteSize; ++i) {
    if (kPalette[i] == color) return static_cast<uint8_t>(i);
  }
  return 0;
}

}  // namespace fl::ink
