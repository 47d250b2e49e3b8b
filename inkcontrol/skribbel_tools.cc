// The user's side of the ink control: the tools on the pad, the option
// boxes, the colour board and the popup menu.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "inkcontrol/number_text.h"
#include "inkcontrol/skribbel.h"
#include "platform/base/msgbox.h"
#include "platform/base/text_width.h"
#include "platform/gdi/draw.h"

namespace fl::ink {
namespace {

constexpr size_t kOptionTextChars = 2;
constexpr size_t kImgSizeChars = 3;
constexpr char kSaveErrorTitle[] = "Skribbel";

// A pointer position as a pixel, held far from the limits of int32_t.
int32_t Pixel(double v) {
  // NaN fails both tests and becomes -1000000000; any other value rounds half up, so 2.5 gives 3
  // and -2.5 gives -2.
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;
  return static_cast<int32_t>(std::floor(v + 0.5));
}

// What an option box keeps when it loses the focus: its first characters as
// typed, `fallback` for anything that is no whole number, and 1 or `max` for
// a number outside 1..max.
std::string OptionText(std::string_view text, const char* fallback, int max) {
  // Only the first two characters count, so "123" in the width box keeps "12", which is above 10
  // and becomes "10"; "0" becomes "1".
  std::string t(base::FirstChars(text, kOptionTextChars));
  if (!WholeNumber(t)) t = fallback;
  if (*WholeNumber(t) > max) t = std::to_string(max);
  if (*WholeNumber(t) < 1) t = "1";
  return t;
}

}  // namespace

void Skribbel::OpenMenuIfAllowed(int /*button*/) {
  if (runTimeMenu_) menuOpen_ = true;
}

void Skribbel::PlaceEraserCursor(double x, double y) {
  // The square is centred on the pointer: with side 5, x = 10.3 gives left floor(7.8) = 7.
  cursorLeft_ = Pixel(std::floor(x - cursorSide_ / 2.0));
  cursorTop_ = Pixel(std::floor(y - cursorSide_ / 2.0));
  cursorShown_ = true;
}

void Skribbel::EraseUnderCursor() {
  // The corners are inclusive, hence side - 1, and the box sits where the cursor was last placed,
  // not at the point of the press.
  gdi::DrawBox(pad_, cursorLeft_, cursorTop_, cursorLeft_ + cursorSide_ - 1,
               cursorTop_ + cursorSide_ - 1, eraseColor_, true);
}

void Skribbel::OnPadDown(int button, double x, double y) {
  // Only a left press acts, and only while the tool strip is shown; the pencil only records its
  // start, because it draws on moves.
  if (!CanDraw() || button != kLeftButton) return;
  switch (tool_) {
    case InkTool::kLine:
      band_ = {RubberBand::Kind::kLine, x, y, x, y};
      break;
    case InkTool::kPencil:
      startX_ = x;
      startY_ = y;
      break;
    case InkTool::kEraser:
      dataChanged_ = true;
      EraseUnderCursor();
      break;
    case InkTool::kBox:
    case InkTool::kCircle:
      startX_ = curX_ = x;
      startY_ = curY_ = y;
      band_ = {tool_ == InkTool::kBox ? RubberBand::Kind::kBox : RubberBand::Kind::kOval, x, y, 0,
               0};
      break;
  }
}

void Skribbel::OnPadMove(int buttons, double x, double y) {
  if (!CanDraw()) return;
  if (tool_ == InkTool::kEraser) {
    PlaceEraserCursor(x, y);
    // The cursor follows the pointer with or without buttons, but erasing and every other tool
    // need the left button alone.
    if (buttons == kLeftButton) EraseUnderCursor();
    return;
  }
  if (buttons != kLeftButton) return;
  switch (tool_) {
    case InkTool::kLine:
      band_.x1 = x;
      band_.y1 = y;
      break;
    case InkTool::kPencil:
      // Each segment starts where the last one ended, and pencil strokes never set dataChanged_.
      gdi::DrawLine(pad_, Pixel(startX_), Pixel(startY_), Pixel(x), Pixel(y), lineWidth_,
                    drawColor_);
      startX_ = x;
      startY_ = y;
      break;
    case InkTool::kBox:
    case InkTool::kCircle:
      curX_ = x;
      curY_ = y;
      // The band is stored as top-left plus size: start (50, 40) and pointer (30, 60) give left
      // 30, top 40, width 20 and height 20.
      band_.x0 = std::min(startX_, curX_);
      band_.y0 = std::min(startY_, curY_);
      band_.x1 = std::fabs(curX_ - startX_);
      band_.y1 = std::fabs(curY_ - startY_);
      break;
    case InkTool::kEraser:
      break;
  }
}

void Skribbel::OnPadUp(int button, double /*x*/, double /*y*/) {
  // Any other button opens the menu, even when the tools are hidden.
  if (button != kLeftButton) {
    OpenMenuIfAllowed(button);
    return;
  }
  if (!CanDraw()) return;
  switch (tool_) {
    case InkTool::kLine:
      // A line band that OnOption dropped leaves nothing to draw, yet the release still marks the
      // data as changed.
      if (band_.kind == RubberBand::Kind::kLine) {
        gdi::DrawLine(pad_, Pixel(band_.x0), Pixel(band_.y0), Pixel(band_.x1), Pixel(band_.y1),
                      lineWidth_, drawColor_);
      }
      band_ = {};
      dataChanged_ = true;
      break;
    case InkTool::kPencil:
    case InkTool::kEraser:
      break;
    case InkTool::kBox:
      gdi::DrawBox(pad_, Pixel(startX_), Pixel(startY_), Pixel(curX_), Pixel(curY_), drawColor_,
                   fill_);
      band_ = {};
      dataChanged_ = true;
      break;
    case InkTool::kCircle: {
      // Start (10, 10) and end (50, 30) give dx 40, dy 20, radius 20, ratio 0.5 and centre (30,
      // 20); a zero dx skips drawing, because the ratio would divide by zero.
      const double dx = std::fabs(curX_ - startX_);
      const double dy = std::fabs(curY_ - startY_);
      lastRadius_ = std::max(dx, dy) / 2;
      if (curX_ != startX_) {
        const gdi::Colorref fill = drawColor_;
        gdi::DrawEllipse(pad_, (startX_ + curX_) / 2, (startY_ + curY_) / 2, lastRadius_, dy / dx,
                         drawColor_, fill_ ? &fill : nullptr);
      }
      band_ = {};
      dataChanged_ = true;
      break;
    }
  }
}

void Skribbel::OnFrameUp(int button) { OpenMenuIfAllowed(button); }

void Skribbel::OnSurfaceUp(int button) {
  if (button != kLeftButton) OpenMenuIfAllowed(button);
}

void Skribbel::OnSurfaceMove() { cursorShown_ = false; }

void Skribbel::OnOption(InkTool tool) {
  tool_ = tool;
  cursorShown_ = false;
  // Only a line band is dropped; a box or oval band stays until the next release.
  if (band_.kind == RubberBand::Kind::kLine) band_ = {};
}

void Skribbel::OnLineTextLostFocus(std::string_view text) {
  lineText_ = OptionText(text, "1", 10);
  lineWidth_ = static_cast<int16_t>(RoundHalfEven(*WholeNumber(lineText_)));
}

void Skribbel::OnEraserTextLostFocus(std::string_view text) {
  eraserText_ = OptionText(text, "5", 20);
  eraserSize_ = static_cast<int16_t>(RoundHalfEven(*WholeNumber(eraserText_)));
  cursorSide_ = eraserSize_;
}

void Skribbel::SetImgSizeText(int index, std::string_view text) {
  // index & 1 maps any index to one of the two texts, and the pad is not resized until OnApply.
  imgSize_[index & 1] = std::string(base::FirstChars(text, kImgSizeChars));
}

void Skribbel::OnApply() {
  for (std::string& text : imgSize_) {
    double v = LeadingNumber(text);
    // Each side is held to 10..kMaxInkSide and written back, so the boxes show the size that is
    // applied.
    if (v < 10) v = 10;
    if (v > kMaxInkSide) v = kMaxInkSide;
    text = NumberAsText(v);
  }
  ApplyImgSize();
}

void Skribbel::OnBoardMove(int buttons, int32_t x, int32_t y) {
  const gdi::Colorref c = ColorBoard().Pixel(x, y);
  // A position that yields kInvalidColor is ignored, and button combinations other than left alone
  // or right alone change nothing.
  if (c == gdi::kInvalidColor) return;
  if (buttons == kLeftButton) {
    drawColor_ = c;
    foreSample_ = c;
  } else if (buttons == kRightButton) {
    eraseColor_ = c;
    backSample_ = c;
  }
}

void Skribbel::ChooseMenu(MenuItem item) {
  menuOpen_ = false;
  switch (item) {
    case MenuItem::kLoad: {
      // The dialog starts in lastFolder_, and LoadSteps updates that folder only after a
      // successful read.
      const std::string name = dialog_ ? dialog_({lastFolder_, false, {}}) : std::string();
      if (name.empty()) return;
      LoadSteps(name, true);
      return;
    }
    case MenuItem::kSaveAs: {
      const std::string name = dialog_ ? dialog_({lastFolder_, true, "*.bmp"}) : std::string();
      if (name.empty()) return;
      // The folder is remembered before saving, so a failed save still changes it.
      if (auto folder = FolderOfFile(name)) lastFolder_ = *folder;
      if (SaveBitmap(name)) base::ShowMessageBox(kSaveErrorTitle, lastSaveError_, base::kMbOk);
      return;
    }
    case MenuItem::kShowTools:
      // Hiding the tools also hides the colour panel, but showTbox_ keeps its value and no
      // notification is sent.
      mnuShowChecked_ = !mnuShowChecked_;
      resizing_ = true;
      if (mnuShowChecked_) {
        heightTwips_ = kWithToolsHeightTwips;
      } else {
        heightTwips_ = kPadOnlyTwips;
        widthTwips_ = kPadOnlyTwips;
        showPalette_ = false;
      }
      resizing_ = false;
      return;
  }
}

}  // namespace fl::ink
