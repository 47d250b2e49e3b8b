/*
 * Drives the drawing tools, popup menu, option boxes, size apply, colour board and file menu
 * through the control's mouse, focus and menu handlers. The Pad helper shows the tool strip first,
 * because the cases expect drawing only then. Its Drag sends a press, a move to the midpoint, a
 * move to the end and a release. The menu fixture replaces the file dialog with a callback that
 * records each request and returns a fixed name. It also clears recorded message boxes before each
 * test, so counts start at zero.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inkcontrol/palm_palette.h"
#include "inkcontrol/skribbel.h"
#include "inkcontrol/tests/skribbel_test_support.h"
#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"

namespace fl::ink {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSkribbel;

// The colour the tools are expected to draw with; the drawing colour starts black, as the colour
// board test confirms.
constexpr gdi::Colorref kInk = gdi::kBlack;

// Counts pixels exactly equal to c over the whole surface.
int PixelsOf(const gdi::Surface& s, gdi::Colorref c) {
  int n = 0;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) n += s.Pixel(x, y) == c ? 1 : 0;
  return n;
}

// A control with its tool strip shown, so the tools act.
struct Pad : RecordingSkribbel {
  Pad() { control.SetShowTbox(true); }
  // Selects the tool, then presses, moves to the midpoint, moves to the end and releases, all with
  // the left button.
  void Drag(InkTool tool, double x0, double y0, double x1, double y1) {
    control.OnOption(tool);
    control.OnPadDown(kLeftButton, x0, y0);
    control.OnPadMove(kLeftButton, (x0 + x1) / 2, (y0 + y1) / 2);
    control.OnPadMove(kLeftButton, x1, y1);
    control.OnPadUp(kLeftButton, x1, y1);
  }
};

// With the tool strip hidden, no tool draws, DataChanged stays false, and the left-button release
// opens no menu.
TEST(SkribbelTools, NothingIsDrawnWithThePadAlone) {
  RecordingSkribbel r;
  for (InkTool tool : {InkTool::kLine, InkTool::kPencil, InkTool::kEraser, InkTool::kBox,
                       InkTool::kCircle}) {
    r.control.OnOption(tool);
    r.control.OnPadDown(kLeftButton, 10, 10);
    r.control.OnPadMove(kLeftButton, 50, 40);
    r.control.OnPadUp(kLeftButton, 50, 40);
  }
  EXPECT_EQ(r.control.Pad(), gdi::Surface(160, 160));
  EXPECT_FALSE(r.control.DataChanged());
  EXPECT_FALSE(r.control.MenuOpen());
}

// Cases shown: on the pad, a right release opens the menu only with RunTimeMenu on, a left release
// with the tools shown does not, and a middle release does. On the frame, a left release opens it,
// and a right release with RunTimeMenu off does not. On the surface, a right release opens it and
// a left release does not.
TEST(SkribbelTools, WhichReleasesOpenThePopupMenu) {
  struct Case {
    const char* where;
    int button;
    bool runTimeMenu;
    bool tools;
    bool opens;
  };
  const Case cases[] = {
      {"pad", kRightButton, true, false, true},   {"pad", kRightButton, false, false, false},
      {"pad", kLeftButton, true, true, false},    {"pad", kMiddleButton, true, true, true},
      {"frame", kLeftButton, true, false, true},  {"frame", kRightButton, false, true, false},
      {"surface", kLeftButton, true, true, false}, {"surface", kRightButton, true, true, true},
  };
  for (const Case& c : cases) {
    RecordingSkribbel r;
    if (c.tools) r.control.SetShowTbox(true);
    r.control.SetRunTimeMenu(c.runTimeMenu);
    const std::string where = c.where;
    if (where == "pad") r.control.OnPadUp(c.button, 5, 5);
    if (where == "frame") r.control.OnFrameUp(c.button);
    if (where == "surface") r.control.OnSurfaceUp(c.button);
    EXPECT_EQ(r.control.MenuOpen(), c.opens) << c.where << " " << c.button;
  }
}

TEST(SkribbelTools, BoxOutlinesOrFillsTheDraggedRectangle) {
  Pad p;
  // The drag runs from bottom-right to top-left, yet the box spans 20..50 by 10..40 with both
  // edges drawn.
  p.Drag(InkTool::kBox, 50, 40, 20, 10);
  const gdi::Surface& pad = p.control.Pad();
  for (auto [x, y] : {std::pair{20, 10}, {50, 40}, {50, 10}, {20, 40}}) {
    EXPECT_EQ(pad.Pixel(x, y), kInk) << x << "," << y;
  }
  EXPECT_EQ(pad.Pixel(35, 25), gdi::kWhite);
  EXPECT_EQ(pad.Pixel(19, 10), gdi::kWhite);
  EXPECT_EQ(pad.Pixel(51, 40), gdi::kWhite);
  EXPECT_TRUE(p.control.DataChanged());

  Pad filled;
  filled.control.OnFillClick();
  filled.Drag(InkTool::kBox, 50, 40, 20, 10);
  // A filled box covers every pixel of 20..50 by 10..40 inclusive: 31 by 31 = 961.
  EXPECT_EQ(PixelsOf(filled.control.Pad(), kInk), 31 * 31);
}

// OnFillClick toggles fill, so the second click turns it off again before the box is drawn.
TEST(SkribbelTools, ABoxAfterAFilledCircleIsAnOutline) {
  Pad p;
  p.control.OnFillClick();
  p.Drag(InkTool::kCircle, 100, 100, 140, 140);
  EXPECT_EQ(p.control.Pad().Pixel(120, 120), kInk);
  p.control.OnFillClick();
  p.Drag(InkTool::kBox, 10, 10, 40, 40);
  EXPECT_EQ(p.control.Pad().Pixel(25, 25), gdi::kWhite);
  EXPECT_EQ(p.control.Pad().Pixel(10, 25), kInk);
}

// Dragging 10,10 to 50,30 gives an ellipse centred at 30,20 with radii 20 and 10. The loop checks
// that nothing outside it, beyond a small tolerance, is inked.
TEST(SkribbelTools, CircleIsInscribedInTheDrag) {
  Pad p;
  p.Drag(InkTool::kCircle, 10, 10, 50, 30);
  const gdi::Surface& pad = p.control.Pad();
  for (auto [x, y] : {std::pair{10, 20}, {50, 20}, {30, 10}, {30, 30}}) {
    EXPECT_EQ(pad.Pixel(x, y), kInk) << x << "," << y;
  }
  EXPECT_EQ(pad.Pixel(30, 20), gdi::kWhite);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      const double u = (x - 30) / 20.0, v = (y - 20) / 10.0;
      if (u * u + v * v > 1.0001) {
        ASSERT_EQ(pad.Pixel(x, y), gdi::kWhite) << x << "," << y;
      }
    }
  }
  // A drag of no width draws nothing, but still sets DataChanged.
  Pad straight;
  straight.Drag(InkTool::kCircle, 40, 10, 40, 70);
  EXPECT_EQ(straight.control.Pad(), gdi::Surface(160, 160));
  EXPECT_TRUE(straight.control.DataChanged());
}

TEST(SkribbelTools, LineCoversItsEndsWithItsWidthAndPencilLeavesDataChanged) {
  Pad p;
  // Typing 3 into the line box sets the width, so pixels one step beyond each end are inked too.
  p.control.OnLineTextLostFocus("3");
  p.Drag(InkTool::kLine, 20, 30, 90, 70);
  const gdi::Surface& pad = p.control.Pad();
  for (auto [x, y] : {std::pair{20, 30}, {90, 70}, {19, 30}, {91, 70}, {20, 29}, {90, 71}}) {
    EXPECT_EQ(pad.Pixel(x, y), kInk) << x << "," << y;
  }
  EXPECT_TRUE(p.control.DataChanged());

  // Ten moves trace a stroke from 5,5 to 55,35. The pencil draws both ends, but unlike the line it
  // leaves DataChanged false.
  Pad pencil;
  pencil.control.OnOption(InkTool::kPencil);
  pencil.control.OnPadDown(kLeftButton, 5, 5);
  for (int i = 1; i <= 10; ++i) pencil.control.OnPadMove(kLeftButton, 5 + 5 * i, 5 + 3 * i);
  pencil.control.OnPadUp(kLeftButton, 55, 35);
  EXPECT_EQ(pencil.control.Pad().Pixel(5, 5), kInk);
  EXPECT_EQ(pencil.control.Pad().Pixel(55, 35), kInk);
  EXPECT_FALSE(pencil.control.DataChanged());
  // Moves without the left button alone draw nothing.
  pencil.control.OnPadMove(kLeftButton | kRightButton, 150, 150);
  EXPECT_EQ(pencil.control.Pad().Pixel(150, 150), gdi::kWhite);
}

// While a press is held and moved, each tool's rubber band is live, and the stored value must stay
// equal to before. Choosing the line between tools starts the next tool afresh.
TEST(SkribbelTools, RubberBandsNeverChangeThePicture) {
  Pad p;
  const com::Variant before = p.control.GetSkribbel();
  for (InkTool tool : {InkTool::kLine, InkTool::kBox, InkTool::kCircle}) {
    p.control.OnOption(tool);
    p.control.OnPadDown(kLeftButton, 50, 40);
    p.control.OnPadMove(kLeftButton, 20, 10);
    EXPECT_NE(p.control.Band().kind, RubberBand::Kind::kNone);
    EXPECT_EQ(p.control.GetSkribbel(), before);
    p.control.OnOption(InkTool::kLine);
  }
  p.control.OnOption(InkTool::kBox);
  p.control.OnPadDown(kLeftButton, 50, 40);
  p.control.OnPadMove(kLeftButton, 20, 10);
  // A box band from 50,40 to 20,10 keeps the top-left corner 20,10 in x0,y0 and stores width 30
  // and height 30 in x1,y1.
  const RubberBand& band = p.control.Band();
  EXPECT_EQ(band.kind, RubberBand::Kind::kBox);
  EXPECT_EQ(band.x0, 20);
  EXPECT_EQ(band.y0, 10);
  EXPECT_EQ(band.x1, 30);  // width
  EXPECT_EQ(band.y1, 30);  // height
}

TEST(SkribbelTools, EraserPaintsItsSquareInTheEraseColour) {
  Pad p;
  p.control.QuantizeToPalette(gdi::Surface(160, 160, gdi::kBlack));
  // 25 is clamped to 20, and both the box text and the cursor side follow.
  p.control.OnEraserTextLostFocus("25");
  EXPECT_EQ(p.control.EraserOptionText(), "20");
  EXPECT_EQ(p.control.EraserCursorSide(), 20);
  p.control.OnOption(InkTool::kEraser);
  // A move with no button only shows the eraser cursor.
  p.control.OnPadMove(0, 80, 80);
  EXPECT_TRUE(p.control.EraserCursorShown());
  EXPECT_EQ(p.control.Pad(), gdi::Surface(160, 160, gdi::kBlack));  // the cursor alone erases nothing
  EXPECT_FALSE(p.control.DataChanged());
  // The press erases a 20-pixel square centred on 80,80, from 70 to 89 each way, in the erase
  // colour (white by default), and sets DataChanged.
  p.control.OnPadDown(kLeftButton, 80, 80);
  EXPECT_TRUE(p.control.DataChanged());
  EXPECT_EQ(PixelsOf(p.control.Pad(), gdi::kWhite), 20 * 20);
  EXPECT_EQ(p.control.Pad().Pixel(70, 70), gdi::kWhite);
  EXPECT_EQ(p.control.Pad().Pixel(89, 89), gdi::kWhite);
  EXPECT_EQ(p.control.Pad().Pixel(90, 90), gdi::kBlack);
  // Moving over the surface outside the pad hides the eraser cursor.
  p.control.OnSurfaceMove();
  EXPECT_FALSE(p.control.EraserCursorShown());
}

// The line width is clamped to 1..10, and a non-number gives 1. The eraser is clamped to 1..20,
// and a non-number gives 5. "2.5" keeps its leading "2." as text and 2 as the value.
TEST(SkribbelTools, OptionTextsAreCheckedWhenTheyLoseTheFocus) {
  struct Case {
    bool line;
    const char* typed;
    const char* shown;
    int value;
  };
  for (const Case& c : {Case{true, "0", "1", 1}, Case{true, "15", "10", 10}, Case{true, "x", "1", 1},
                        Case{true, "", "1", 1}, Case{true, "7", "7", 7}, Case{true, "-3", "1", 1},
                        Case{true, "2.5", "2.", 2}, Case{false, "25", "20", 20},
                        Case{false, "x", "5", 5}, Case{false, "0", "1", 1},
                        Case{false, "12", "12", 12}}) {
    Skribbel s;
    if (c.line) {
      s.OnLineTextLostFocus(c.typed);
      EXPECT_EQ(s.LineOptionText(), c.shown) << c.typed;
      EXPECT_EQ(s.LineWidth(), c.value) << c.typed;
    } else {
      s.OnEraserTextLostFocus(c.typed);
      EXPECT_EQ(s.EraserOptionText(), c.shown) << c.typed;
      EXPECT_EQ(s.EraserSize(), c.value) << c.typed;
    }
  }
}

// Each size takes its leading number, clamped to 10..160. "12abc" gives 12, "1e2" gives 100, " 33"
// gives 33 and "-5" gives 10. The pad takes the shown sizes, and DataChanged stays false.
TEST(SkribbelTools, ApplyTakesTheLeadingNumberWithinTenTo160) {
  struct Case {
    const char* w;
    const char* h;
    const char* shownW;
    const char* shownH;
  };
  for (const Case& c : {Case{"5", "999", "10", "160"}, Case{"abc", "40", "10", "40"},
                        Case{"12abc", "1e2", "12", "100"}, Case{"-5", " 33", "10", "33"}}) {
    RecordingSkribbel r;
    r.control.SetImgSizeText(0, c.w);
    r.control.SetImgSizeText(1, c.h);
    r.control.OnApply();
    EXPECT_EQ(r.control.ImgSizeText(0), c.shownW) << c.w;
    EXPECT_EQ(r.control.ImgSizeText(1), c.shownH) << c.h;
    EXPECT_EQ(r.control.Pad().Width(), std::stoi(c.shownW));
    EXPECT_EQ(r.control.Pad().Height(), std::stoi(c.shownH));
    EXPECT_FALSE(r.control.DataChanged());
  }
}

// The board lays the 256 entries out in 18 columns of 8-pixel cells, with 3 pixels in being a
// cell's inside. 18*8 less one is 143 wide, and 15 rows (14*18+4=256 entries) less one is 119
// high. Every pixel, grid lines and cells past entry 255 included, must be a palette colour.
TEST(SkribbelTools, TheColourBoardOffersPaletteColoursOnly) {
  const gdi::Surface& board = ColorBoard();
  ASSERT_EQ(board.Width(), 143);
  ASSERT_EQ(board.Height(), 119);
  const auto& palette = PalmPalette();
  for (int y = 0; y < board.Height(); ++y)
    for (int x = 0; x < board.Width(); ++x)
      ASSERT_EQ(palette[PalmPaletteIndex(board.Pixel(x, y))], board.Pixel(x, y)) << x << "," << y;
  for (int k : {0, 17, 18, 229, 255}) {
    EXPECT_EQ(board.Pixel((k % 18) * 8 + 3, (k / 18) * 8 + 3), palette[k]) << k;
  }
  EXPECT_EQ(board.Pixel(7, 3), gdi::kWhite);    // a grid line
  EXPECT_EQ(board.Pixel(142, 118), gdi::kWhite);  // a cell past the palette

  Skribbel s;
  // A right-button move at x 137 lies in column 17 of row 0: entry 17 becomes the erase colour and
  // the background sample.
  s.OnBoardMove(kRightButton, 17 * 8 + 1, 1);
  EXPECT_EQ(s.EraseColor(), palette[17]);
  EXPECT_EQ(s.BackColorSample(), palette[17]);
  EXPECT_EQ(s.DrawColor(), gdi::kBlack);
  // A left-button move at 9,9 lies in column 1 of row 1: entry 18+1=19 becomes the drawing colour.
  s.OnBoardMove(kLeftButton, 8 + 1, 8 + 1);
  EXPECT_EQ(s.DrawColor(), palette[19]);
  EXPECT_EQ(s.ForeColorSample(), palette[19]);
  // A move at x 143 is off the board, and a move with both buttons is ignored: neither colour
  // changes.
  s.OnBoardMove(kLeftButton, 143, 5);  // outside the board
  s.OnBoardMove(kLeftButton | kRightButton, 1, 1);
  EXPECT_EQ(s.DrawColor(), palette[19]);
  EXPECT_EQ(s.EraseColor(), palette[17]);
}

class SkribbelMenu : public ::testing::Test {
 protected:
  void SetUp() override { base::ClearShownMessageBoxes(); }
  base::ScopedTempDir dir_;
  std::vector<FileDialogRequest> asked_;
  // The dialog callback records the request and answers with name, where an empty name stands for
  // a cancel.
  void Answer(Skribbel& s, std::string name) {
    s.SetFileDialog([this, name](const FileDialogRequest& r) {
      asked_.push_back(r);
      return name;
    });
  }
};

// A cancelled load changes nothing. The dialog opens in the last folder, not in save mode, with no
// pattern.
TEST_F(SkribbelMenu, LoadCancelledChangesNothingAndAFailedLoadOnlyDataChanged) {
  RecordingSkribbel r;
  Answer(r.control, "");
  r.control.ChooseMenu(MenuItem::kLoad);
  EXPECT_FALSE(r.control.DataChanged());
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].folder, "/lib/folder");
  EXPECT_FALSE(asked_[0].saveMode);
  EXPECT_TRUE(asked_[0].pattern.empty());

  // A missing file sets DataChanged but keeps the folder and shows no message box.
  Answer(r.control, (dir_.Path() / "missing.bmp").string());
  r.control.ChooseMenu(MenuItem::kLoad);
  EXPECT_TRUE(r.control.DataChanged());
  EXPECT_EQ(r.control.LastFolder(), "/lib/folder");
  EXPECT_TRUE(base::ShownMessageBoxes().empty());
}

// A load remembers the chosen file's folder. Save As then opens there in save mode with "*.bmp",
// and remembers its own target's folder.
TEST_F(SkribbelMenu, LoadAndSaveAsRememberTheFolder) {
  RecordingSkribbel r;
  const fs::path sub = dir_.Path() / "a";
  fs::create_directory(sub);
  testing::WriteBmp(sub / "c.bmp", gdi::Surface(10, 10, gdi::kBlack));
  Answer(r.control, (sub / "c.bmp").string());
  r.control.ChooseMenu(MenuItem::kLoad);
  EXPECT_EQ(r.control.LastFolder(), sub.string());
  EXPECT_EQ(r.control.Pad().Pixel(9, 9), gdi::kBlack);
  EXPECT_FALSE(r.control.Hourglass());

  Answer(r.control, (dir_.Path() / "out.bmp").string());
  r.control.ChooseMenu(MenuItem::kSaveAs);
  EXPECT_EQ(asked_.back().folder, sub.string());
  EXPECT_TRUE(asked_.back().saveMode);
  EXPECT_EQ(asked_.back().pattern, "*.bmp");
  EXPECT_EQ(r.control.LastFolder(), dir_.Path().string());
  EXPECT_EQ(testing::PillowPixels(dir_.Path() / "out.bmp"),
            testing::SurfacePixels(r.control.Pad()));
  EXPECT_TRUE(base::ShownMessageBoxes().empty());
}

// The failed save shows exactly one box, OK only, whose text is LastSaveError, and no folder is
// created.
TEST_F(SkribbelMenu, SaveAsIntoAFolderThatCannotBeWrittenShowsOneBox) {
  RecordingSkribbel r;
  Answer(r.control, (dir_.Path() / "gone" / "x.bmp").string());
  r.control.ChooseMenu(MenuItem::kSaveAs);
  const auto boxes = base::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, r.control.LastSaveError());
  EXPECT_EQ(boxes[0].style & base::kMbButtonMask, base::kMbOk);
  EXPECT_FALSE(fs::exists(dir_.Path() / "gone"));
}

// With the palette on, the menu mark is checked, so choosing Show Tools clears both panels back to
// 2505 square. Choosing it again gives the 3585 height, yet ShowTbox stays false. Neither choice
// notifies.
TEST_F(SkribbelMenu, ShowToolsTogglesTheStripWithoutNotifying) {
  RecordingSkribbel r;
  r.control.SetShowPalette(true);
  r.notes.clear();
  r.control.ChooseMenu(MenuItem::kShowTools);  // checked by the palette: now unchecked
  EXPECT_EQ(r.control.WidthTwips(), 2505);
  EXPECT_EQ(r.control.HeightTwips(), 2505);
  EXPECT_FALSE(r.control.ShowPalette());
  EXPECT_FALSE(r.control.MnuShowChecked());
  r.control.ChooseMenu(MenuItem::kShowTools);
  EXPECT_EQ(r.control.HeightTwips(), 3585);
  EXPECT_FALSE(r.control.ShowTbox());
  EXPECT_TRUE(r.notes.empty());
}

// Either separator splits. A file in the root keeps "/", and a name with no separator has no
// folder.
TEST(FolderOfFile, SplitsAtTheLastSeparator) {
  EXPECT_EQ(FolderOfFile("/a/b/c.bmp"), "/a/b");
  EXPECT_EQ(FolderOfFile("C:\\x\\y.bmp"), "C:\\x");
  EXPECT_EQ(FolderOfFile("/c.bmp"), "/");
  EXPECT_EQ(FolderOfFile("c.bmp"), std::nullopt);
}

}  // namespace
}  // namespace fl::ink
