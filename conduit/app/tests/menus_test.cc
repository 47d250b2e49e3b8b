// Menu bars: the MENU record of the forms database, the MBAR resource laid
// out by hand with a fixed-pitch font, the standard edit items, where a
// pull-down goes when it would pass the screen, and bad tags.
#include <gtest/gtest.h>

#include "conduit/app/app_install.h"
#include "conduit/app/app_parts.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"

namespace fl::qlapp {
namespace {

using testing::Be16;
using testing::DudObject;
using testing::DudWriter;
using testing::Hex;
using testing::HexOfText;
using testing::Unhex;

const base::FixedPitchMeasurer kFive(5);

MenuBar FileAndEdit() {
  MenuBar bar;
  bar.id = 1000;
  bar.menus = {Menu{"File", 1, false, {{"New", "N", 100}, {"-", "", 101}, {"Quit", "", 102}}},
               Menu{"Edit", 2, true, {}}};
  return bar;
}

// Five pixels a character: "File" is 30 wide with its margin, its widest
// item "New" with a shortcut 15 + 9 + 36 = 60; "Edit" holds only the eight
// standard items, the widest "Graffiti Help" 65 + 9 + 36 = 110.
TEST(MenuBarResource, GoldenLayout) {
  const auto r = BuildMenuBarResource(FileAndEdit(), kFive);
  const std::string expected =
      // 0: header, 0xFFFF at 20, two menus at 26
      "0000000000000000000000000000000000000000 FFFF 00000000 0002 00000000"
      // 32: File: left 6, top 14, width 60, height 11 + 5 + 11, title at 4, width 30,
      //     height 12, title text at 188, 3 items at 100
      "00000000 0006 000E 003C 001B 00000000 0004 0000 001E 000C 000000BC 0003 00000064"
      // 66: Edit: left 36, width 110, height 7 * 11 + 5, title at 34, text at 204, 8 items at 124
      "00000000 0024 000E 006E 0052 00000000 0022 0000 001E 000C 000000CC 0008 0000007C"
      // 100: the items: id, command character, zero, text offset
      "0064 4E 00 000000C1  0065 00 00 000000C5  0066 00 00 000000C7"
      "012C 55 00 000000D1  012D 58 00 000000D6  012E 43 00 000000DA  012F 50 00 000000DF"
      "0130 53 00 000000E5  0131 00 00 000000F0  0132 4B 00 000000F2  0133 47 00 000000FB"
      // 188: the texts
      + HexOfText(std::string("File\0New\0-\0Quit\0Edit\0Undo\0Cut\0Copy\0Paste\0Select All\0-\0Keyboard\0"
                              "Graffiti Help\0",
                              77));
  EXPECT_EQ(Hex(r), Hex(Unhex(expected)));
  EXPECT_EQ(r.size(), 265u);
}

// x starts at 4 and grows by each title's width + 10; a pull-down that would
// pass 156 is placed at 158 - w, never left of 0.
TEST(MenuBarResource, PullDownsStayOnTheScreen) {
  struct Case {
    std::string title1;  // 5 px a character
    std::string item2;
    uint16_t left2;
  };
  const Case cases[] = {
      {"AB", "x", 26},                       // x = 24: 24 + 14 <= 156
      {std::string(20, 'T'), "ABCDEFGHIJ", 99},  // x = 114: 114 + 59 > 156
      {"AB", std::string(40, 'W'), 0},       // w = 209: 158 - 209 < 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title1);
    MenuBar bar;
    bar.menus = {Menu{c.title1, 1, false, {}}, Menu{"M", 2, false, {{c.item2, "", 1}}}};
    const auto r = BuildMenuBarResource(bar, kFive);
    EXPECT_EQ(Be16(r, 66 + 4), c.left2);
    EXPECT_EQ(Be16(r, 66 + 16), 4 + 5 * c.title1.size() + 10);
  }
}

TEST(MenuBarResource, MenuFontWidths) {
  const auto& font = base::MenuFontMetrics();
  EXPECT_EQ(font.Width(""), 0);
  EXPECT_EQ(font.Width("File"), 7 + 3 + 3 + 6);
  EXPECT_EQ(font.Width("\xC9t\xE9"), 7 + 4 + 6);  // code-page bytes: "Été"
  EXPECT_EQ(font.Width("a\tb"), 6 + 0 + 7);
}

// The MENU record holds the application's own items only; the edit items
// are added to the MBAR resource alone.
TEST(MenuRecord, OwnItemsOnly) {
  DudWriter w(278);
  DudObject o;
  o.id = 0x0101;
  w.MenuBar(1000, 1).Menu("Edit", 5, true, 2).MenuItem("One", "1", 11, o).MenuItem("Two", "", 12, o);
  DudInput in(w.Bytes());
  const MenuCopy copy = CopyMenuBars(in, 278, 1);
  EXPECT_EQ(Hex(copy.record), Hex(Unhex("4D454E55 0002 0000"
                                        "000B 001E 0101" + std::string(48, '0') +
                                        "000C 001E 0101" + std::string(48, '0'))));
  const auto r = BuildMenuBarResource(copy.bars[0], kFive);
  EXPECT_EQ(Be16(r, 32 + 28), 10);
}

TEST(MenuRecord, NoMenuBarsIsEightBytes) {
  DudInput in(std::span<const uint8_t>{});
  EXPECT_EQ(Hex(CopyMenuBars(in, 278, 0).record), "4D454E5500000000");
}

TEST(MenuRecord, WrongTagsEndTheMenuCopy) {
  struct Case {
    const char* bad;
    AppMessage code;
  };
  for (const Case c : {Case{"MBAR", AppMessage::kMenuBarCorrupted}, Case{"MENU", AppMessage::kMenuCorrupted},
                       Case{"MITM", AppMessage::kMenuItemCorrupted}}) {
    SCOPED_TRACE(c.bad);
    const std::string_view bad = c.bad;
    DudWriter w(278);
    w.Tag(bad == "MBAR" ? "MBAX" : "MBAR").U32(1).U16(1);
    w.Tag(bad == "MENU" ? "MENX" : "MENU").Str("M").U32(1).U16(0).U16(1);
    w.Tag(bad == "MITM" ? "MITX" : "MITM").Str("I").Str("").U32(1).Object(DudObject{});
    DudInput in(w.Bytes());
    try {
      CopyMenuBars(in, 278, 1);
      FAIL() << "a wrong tag was taken";
    } catch (const FormFailure& f) {
      EXPECT_EQ(f.code, c.code);
    }
  }
}

}  // namespace
}  // namespace fl::qlapp
