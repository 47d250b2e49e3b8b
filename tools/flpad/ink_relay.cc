#include "tools/flpad/ink_relay.h"

#include <cmath>
#include <cstdio>

#include "platform/base/json.h"
#include "platform/base/msgbox.h"

namespace fl::flpad {
namespace {

constexpr double kMaxCoordinate = 100000;

void Invert(gdi::Surface& s, int32_t x, int32_t y) {
  const gdi::Colorref c = s.Pixel(x, y);
  if (c != gdi::kInvalidColor) s.SetPixel(x, y, ~c & 0x00FFFFFF);
}

// Every other pixel of a line, inverted.
void DottedLine(gdi::Surface& s, double x0, double y0, double x1, double y1) {
  const double steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int n = static_cast<int>(std::min(steps, 4000.0));
  for (int i = 0; i <= n; i += 2) {
    const double t = n == 0 ? 0 : static_cast<double>(i) / n;
    Invert(s, static_cast<int32_t>(std::lround(x0 + (x1 - x0) * t)),
           static_cast<int32_t>(std::lround(y0 + (y1 - y0) * t)));
  }
}

std::string Hex(gdi::Colorref c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", gdi::RedOf(c), gdi::GreenOf(c), gdi::BlueOf(c));
  return buf;
}

}  // namespace

// The dialog the control's menus show: set up as the control asks, and
// used as the person used the page's dialog.
ink::FileDialog InkRelay::ControlDialog() {
  return [this](const ink::FileDialogRequest& request) {
    synccontrol::FileDialog d;
    if (request.saveMode) d.UnlockText1();
    if (!request.pattern.empty()) d.SetPattern(request.pattern);
    if (!request.folder.empty()) d.SetDirPath(request.folder);
    d.ShowModal(dialog_.User());
    return d.FileName;
  };
}

InkRelay::InkRelay() {
  ink_.InitProperties();
  ink_.SetShowTbox(true);
  ink_.SetFileDialog(ControlDialog());
}

std::string InkRelay::Act(const Params& p) {
  base::ScopedMessageBoxSink sink;
  Do(p);
  messages_.clear();
  for (const base::MessageBoxRecord& box : sink.Shown()) {
    messages_.push_back(box.title + ": " + box.text);
  }
  return State();
}

void InkRelay::ChooseFileMenu(ink::MenuItem item) {
  // The control's request decides where the dialog starts: ask for it with a
  // dialog that answers as cancelled (a cancelled menu changes nothing).
  std::optional<ink::FileDialogRequest> asked;
  ink_.SetFileDialog([&asked](const ink::FileDialogRequest& r) {
    asked = r;
    return std::string();
  });
  ink_.ChooseMenu(item);
  ink_.SetFileDialog(ControlDialog());
  if (!asked) return;
  pending_ = item;
  dialog_.Open(asked->folder, asked->saveMode, asked->pattern);
}

void InkRelay::Do(const Params& p) {
  const std::string& op = Field(p, "op");
  auto x = [&] { return NumberField(p, "x", -kMaxCoordinate, kMaxCoordinate); };
  auto y = [&] { return NumberField(p, "y", -kMaxCoordinate, kMaxCoordinate); };
  auto b = [&] { return IntField(p, "b", 0, 7); };
  if (op == "down") {
    const int button = b();
    ink_.OnPadDown(button, x(), y());
  } else if (op == "move") {
    const int buttons = b();
    ink_.OnPadMove(buttons, x(), y());
  } else if (op == "up") {
    const int button = b();
    ink_.OnPadUp(button, x(), y());
  } else if (op == "frameup") {
    ink_.OnFrameUp(b());
  } else if (op == "boardmove") {
    const int buttons = b();
    const int bx = IntField(p, "x", -1000, 1000);
    ink_.OnBoardMove(buttons, bx, IntField(p, "y", -1000, 1000));
  } else if (op == "tool") {
    ink_.OnOption(static_cast<ink::InkTool>(IntField(p, "t", 1, 5)));
  } else if (op == "fill") {
    ink_.OnFillClick();
  } else if (op == "colorcheck") {
    ink_.OnColorCheckClick();
  } else if (op == "linetext") {
    ink_.OnLineTextLostFocus(Field(p, "text"));
  } else if (op == "erasertext") {
    ink_.OnEraserTextLostFocus(Field(p, "text"));
  } else if (op == "imgsize") {
    const int index = IntField(p, "i", 0, 1);
    ink_.SetImgSizeText(index, Field(p, "text"));
  } else if (op == "apply") {
    ink_.OnApply();
  } else if (op == "colorbutton") {
    ink_.OnColorButton();
  } else if (op == "dismiss") {
    ink_.DismissMenu();
  } else if (op == "menu") {
    const std::string& item = Field(p, "item");
    if (item == "load") {
      ChooseFileMenu(ink::MenuItem::kLoad);
    } else if (item == "save") {
      ChooseFileMenu(ink::MenuItem::kSaveAs);
    } else if (item == "tools") {
      ink_.ChooseMenu(ink::MenuItem::kShowTools);
    } else {
      throw RelayError("unknown menu item: " + item);
    }
  } else if (!dialog_.Handle(op, p, [this] { ink_.ChooseMenu(pending_); })) {
    throw RelayError("unknown action: " + op);
  }
}

std::string InkRelay::State() const {
  const ink::RubberBand& band = ink_.Band();
  base::JsonObject o;
  o.Integer("tool", static_cast<int>(ink_.Tool()))
      .Bool("canDraw", ink_.HeightTwips() >= ink::kDrawingHeightTwips)
      .Bool("toolsShown", ink_.MnuShowChecked())
      .Bool("paletteShown", ink_.ShowPalette())
      .Bool("fill", ink_.FillChecked())
      .Bool("colorChecked", ink_.ColorChecked())
      .Text("lineText", ink_.LineOptionText())
      .Text("eraserText", ink_.EraserOptionText())
      .Text("imgSize0", ink_.ImgSizeText(0))
      .Text("imgSize1", ink_.ImgSizeText(1))
      .Text("foreColor", Hex(ink_.ForeColorSample()))
      .Text("backColor", Hex(ink_.BackColorSample()))
      .Text("drawColor", Hex(ink_.DrawColor()))
      .Text("eraseColor", Hex(ink_.EraseColor()))
      .Bool("menuOpen", ink_.MenuOpen())
      .Bool("dataChanged", ink_.DataChanged())
      .Bool("hourglass", ink_.Hourglass())
      .Bool("banding", band.kind != ink::RubberBand::Kind::kNone)
      .Integer("padWidth", ink_.Pad().Width())
      .Integer("padHeight", ink_.Pad().Height())
      .Texts("messages", messages_)
      .Json("dialog", dialog_.Json());
  return o.Close();
}

gdi::Surface InkRelay::PadPicture() const {
  gdi::Surface s = ink_.Pad();
  const ink::RubberBand& band = ink_.Band();
  switch (band.kind) {
    case ink::RubberBand::Kind::kNone:
      break;
    case ink::RubberBand::Kind::kLine:
      DottedLine(s, band.x0, band.y0, band.x1, band.y1);
      break;
    case ink::RubberBand::Kind::kBox: {
      const double l = band.x0, t = band.y0, r = band.x0 + band.x1, btm = band.y0 + band.y1;
      DottedLine(s, l, t, r, t);
      DottedLine(s, r, t, r, btm);
      DottedLine(s, r, btm, l, btm);
      DottedLine(s, l, btm, l, t);
      break;
    }
    case ink::RubberBand::Kind::kOval: {
      const double cx = band.x0 + band.x1 / 2, cy = band.y0 + band.y1 / 2;
      const double rx = std::min(std::abs(band.x1) / 2, kMaxCoordinate);
      const double ry = std::min(std::abs(band.y1) / 2, kMaxCoordinate);
      const int n = static_cast<int>(std::min(4000.0, 4 * (rx + ry) + 8));
      for (int i = 0; i < n; i += 2) {
        const double a = 2 * M_PI * i / n;
        Invert(s, static_cast<int32_t>(std::lround(cx + rx * std::cos(a))),
               static_cast<int32_t>(std::lround(cy + ry * std::sin(a))));
      }
      break;
    }
  }
  if (ink_.EraserCursorShown()) {
    const double l = ink_.EraserCursorLeft(), t = ink_.EraserCursorTop();
    const double side = ink_.EraserCursorSide() - 1;
    DottedLine(s, l, t, l + side, t);
    DottedLine(s, l + side, t, l + side, t + side);
    DottedLine(s, l + side, t + side, l, t + side);
    DottedLine(s, l, t + side, l, t);
  }
  return s;
}

}  // namespace fl::flpad
