/*
 * Tests the 256-entry Palm colour table. An independently built table is compared entry for entry,
 * and then with spot checks. The red, green and blue components are checked against the packed
 * entries, and the lowest-index lookup is checked, including colours not in the table.
 */
#include "inkcontrol/palm_palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace fl::ink {
namespace {

using gdi::Colorref;
using gdi::Rgb;

// The table written out another way: the cube walked as nested loops
// (upper blue half, red, lower blue third, green), then the tail as listed.
std::vector<Colorref> IndependentTable() {
  // The six cube levels, from brightest to darkest; green changes fastest and the upper blue half
  // slowest.
  const uint8_t levels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  std::vector<Colorref> table;
  // Walking the cube gives 2 × 6 × 3 × 6 = 216 entries, with black last.
  for (int blueHalf = 0; blueHalf < 2; ++blueHalf) {
    for (int red = 0; red < 6; ++red) {
      for (int blueThird = 0; blueThird < 3; ++blueThird) {
        for (int green = 0; green < 6; ++green) {
          table.push_back(Rgb(levels[red], levels[green], levels[3 * blueHalf + blueThird]));
        }
      }
    }
  }
  table.resize(215);  // the cube's last entry, black, is not in the table
  for (uint8_t g : {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE}) {
    table.push_back(Rgb(g, g, g));
  }
  table.push_back(0xCCCCCC);  // 225
  table.push_back(0x000088);  // 226: red 88
  table.push_back(0x880088);  // 227: red 88, blue 88
  table.push_back(0x008800);  // 228: green 88
  table.push_back(0x888800);  // 229: green 88, blue 88
  // Entries 230 to 255 are all black.
  table.resize(256, 0x000000);
  return table;
}

TEST(PalmPalette, MatchesTheTableEntryForEntry) {
  const std::vector<Colorref> want = IndependentTable();
  const auto& palette = PalmPalette();
  for (int i = 0; i < kPalmPaletteSize; ++i) {
    EXPECT_EQ(palette[i], want[i]) << "entry " << i;
  }
  struct Spot {
    int index;
    Colorref color;
  };
  // Entry 1 differs from white only in its green byte, entry 6 only in its blue byte and entry 18
  // only in its red byte, which matches the loop order.
  for (const Spot s : {Spot{0, 0xFFFFFF}, {1, Rgb(0xFF, 0xCC, 0xFF)}, {6, Rgb(0xFF, 0xFF, 0xCC)},
                       {18, Rgb(0xCC, 0xFF, 0xFF)}, {25, 0xCCCCCC}, {108, Rgb(0xFF, 0xFF, 0x66)},
                       {214, Rgb(0x00, 0x33, 0x00)}, {215, 0x111111}, {224, 0xEEEEEE},
                       {225, 0xCCCCCC}, {229, Rgb(0x00, 0x88, 0x88)}, {230, 0}, {255, 0}}) {
    EXPECT_EQ(palette[s.index], s.color) << "entry " << s.index;
  }
}

TEST(PalmPalette, ComponentsAreTheEntriesTakenApart) {
  const auto& palette = PalmPalette();
  const auto& parts = PalmPaletteComponents();
  for (int i = 0; i < kPalmPaletteSize; ++i) {
    // A Colorref keeps red in the low byte, green in the middle byte and blue in the next byte up.
    EXPECT_EQ(parts[i].red, static_cast<int16_t>(palette[i] & 0xFF)) << i;
    EXPECT_EQ(parts[i].green, static_cast<int16_t>((palette[i] >> 8) & 0xFF)) << i;
    EXPECT_EQ(parts[i].blue, static_cast<int16_t>((palette[i] >> 16) & 0xFF)) << i;
  }
}

TEST(PalmPalette, IndexIsTheLowestExactMatch) {
  struct Case {
    Colorref color;
    uint8_t index;
  };
  // Black first appears at 230 and grey CC at 25. Colours not in the table, such as 0x123456 and
  // 0x808080, give 0, the same as white.
  for (const Case c : {Case{0xFFFFFF, 0}, {0x000000, 230}, {0xCCCCCC, 25}, {0x0000FF, 125},
                       {0x000088, 226}, {0x888800, 229}, {0x111111, 215}, {0x123456, 0},
                       {0x808080, 0}}) {
    EXPECT_EQ(PalmPaletteIndex(c.color), c.index) << std::hex << c.color;
  }
}

}  // namespace
}  // namespace fl::ink
