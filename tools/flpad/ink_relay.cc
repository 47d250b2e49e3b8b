/*
 * Turns the page's actions into calls on one ink control made by name, and builds the state and
 * the picture the page shows. Act runs each action under a message box sink: the control's
 * overwrite question gets the page's answer, and every other box is answered with its default and
 * collected into the messages before State() is returned as JSON. Load and Save As run the
 * control's menu twice. ChooseFileMenu first runs it with a dialog that cancels, to learn where
 * the dialog starts, and opens the page's dialog. RunFileMenu, handed to dialog_.Handle, then runs
 * the menu again through ControlDialog, which answers with the person's choice.
 */
#include "tools/flpad/ink_relay.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/base/json.h"
#include "platform/base/msgbox.h"
#include "platform/com/class_registry.h"
#include "synccontrol/file_dialog.h"

namespace fl::flpad {
namespace {

// The limit on pointer coordinates the page may send, which also caps the oval's radii.
constexpr double kMaxCoordinate = 100000;

// Flips the pixel's red, green and blue and keeps the top byte zero, for example 0x00FF0000 to
// 0x0000FFFF; a pixel the surface reports as kInvalidColor is left unchanged.
void Invert(gdi::Surface& s, int32_t x, int32_t y) {
  const gdi::Colorref c = s.Pixel(x, y);
  if (c != gdi::kInvalidColor) s.SetPixel(x, y, ~c & 0x00FFFFFF);
}

// Every other pixel of a line, inverted.
void DottedLine(gdi::Surface& s, double x0, double y0, double x1, double y1) {
  // Takes one sample per pixel along the longer axis, capped at 4000 so that far-off endpoints
  // cost bounded work. Stepping i by 2 makes the line dotted. From (0,0) to (10,3), n is 10 and
  // six pixels are inverted; when n is 0, only the start point is inverted.
  const double steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int n = static_cast<int>(std::min(steps, 4000.0));
  for (int i = 0; i <= n; i += 2) {
    const double t = n == 0 ? 0 : static_cast<double>(i) / n;
    Invert(s, static_cast<int32_t>(std::lround(x0 + (x1 - x0) * t)),
           static_cast<int32_t>(std::lround(y0 + (y1 - y0) * t)));
  }
}

// The overwrite question is recognised by the file dialog's caption together with the "OverWrite "
// prefix of its text.
bool IsOverwriteQuestion(const base::MessageBoxRecord& box) {
  return box.title == synccontrol::kFileDialogCaption && box.text.starts_with("OverWrite ");
}

std::string Hex(gdi::Colorref c) {
  // Eight bytes hold "#rrggbb" and its terminating NUL.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", gdi::RedOf(c), gdi::GreenOf(c), gdi::BlueOf(c));
  return buf;
}

}  // namespace

// The dialog the control's menus show: set up as the control asks, and
// used as the person used the page's dialog.
ink::FileDialog InkRelay::ControlDialog() {
  // The control calls this during a menu. The dialog is shown with the person's input from the
  // page's dialog (dialog_.User()), and the returned name is kept in chosen_ so that RunFileMenu
  // can tell whether anything was chosen.
  return [this](const ink::FileDialogRequest& request) {
    synccontrol::FileDialog d;
    // In save mode, the file name text is unlocked so that a new name can be typed.
    if (request.saveMode) d.UnlockText1();
    if (!request.pattern.empty()) d.SetPattern(request.pattern);
    if (!request.folder.empty()) d.SetDirPath(request.folder);
    d.ShowModal(dialog_.User());
    chosen_ = d.FileName;
    return d.FileName;
  };
}

// Per the header, a failure to make the control throws out of the constructor. Properties are
// initialised before the tool strip is shown and the dialog is installed.
InkRelay::InkRelay() : ink_(com::CreateInstanceAs<ink::ISkribbel>(ink::kSkribbelProgId)) {
  ink_->InitProperties();
  ink_->Dispatch().Put("ShowTbox", com::Variant(true));
  ink_->Face().SetFileDialog(ControlDialog());
}

std::string InkRelay::Act(const Params& p) {
  // The control's own question ("OverWrite NAME") gets the person's answer
  // from the page, Cancel when they gave none; any other box is shown in
  // the messages after its default answer.
  base::ScopedMessageBoxSink sink({}, [this](const base::MessageBoxRecord& box) {
    return IsOverwriteQuestion(box) ? dialog_.OverwriteAnswer() : base::DefaultAnswer(box.style);
  });
  // Messages are cleared on every action, so the state lists only what this action produced.
  messages_.clear();
  Do(p);
  // Overwrite questions were answered by the page itself, so only the other boxes become messages.
  for (const base::MessageBoxRecord& box : sink.Shown()) {
    if (!IsOverwriteQuestion(box)) messages_.push_back(box.title + ": " + box.text);
  }
  return State();
}

void InkRelay::ChooseFileMenu(ink::MenuItem item) {
  // The control's request decides where the dialog starts: ask for it with a
  // dialog that answers as cancelled (a cancelled menu changes nothing).
  ink::SkribbelFace& face = ink_->Face();
  // The probe dialog records the control's request and returns an empty name, which the control
  // takes as a cancel. ControlDialog is restored right after the menu.
  std::optional<ink::FileDialogRequest> asked;
  face.SetFileDialog([&asked](const ink::FileDialogRequest& r) {
    asked = r;
    return std::string();
  });
  face.ChooseMenu(item);
  face.SetFileDialog(ControlDialog());
  // A menu that never asked for a file leaves nothing pending and opens no dialog.
  if (!asked) return;
  // Remembers which menu to run again once the page's dialog is finished.
  pending_ = item;
  dialog_.Open(asked->folder, asked->saveMode, asked->pattern);
}

// The menu again, now with the person's choice; what came of it goes to the
// messages.
void InkRelay::RunFileMenu() {
  ink::SkribbelFace& face = ink_->Face();
  // Cleared so that a name from an earlier menu is not taken as this one's choice.
  chosen_.clear();
  face.ChooseMenu(pending_);
  if (chosen_.empty()) {
    messages_.push_back("Nothing was loaded or saved.");
  } else if (pending_ == ink::MenuItem::kLoad && !face.LastLoadError().empty()) {
    messages_.push_back("The picture cannot be loaded: " + face.LastLoadError());
  } else if (pending_ == ink::MenuItem::kSaveAs && face.LastSaveError().empty()) {
    messages_.push_back("Saved " + chosen_);
  }
}

void InkRelay::Do(const Params& p) {
  ink::SkribbelFace& face = ink_->Face();
  const std::string& op = Field(p, "op");
  // The fields are read only when an op needs them, so each op requires just its own fields; b is
  // limited to 0 through 7.
  auto x = [&] { return NumberField(p, "x", -kMaxCoordinate, kMaxCoordinate); };
  auto y = [&] { return NumberField(p, "y", -kMaxCoordinate, kMaxCoordinate); };
  auto b = [&] { return IntField(p, "b", 0, 7); };
  if (op == "down") {
    // Reading b into a local first fixes the order in which the fields are checked, because the
    // order in which a call's arguments are evaluated is unspecified. The same holds for bx below.
    const int button = b();
    face.OnPadDown(button, x(), y());
  } else if (op == "move") {
    const int buttons = b();
    face.OnPadMove(buttons, x(), y());
  } else if (op == "up") {
    const int button = b();
    face.OnPadUp(button, x(), y());
  } else if (op == "frameup") {
    face.OnFrameUp(b());
  } else if (op == "boardmove") {
    const int buttons = b();
    // Board coordinates have their own, narrower range of -1000 to 1000.
    const int bx = IntField(p, "x", -1000, 1000);
    face.OnBoardMove(buttons, bx, IntField(p, "y", -1000, 1000));
  } else if (op == "tool") {
    // Only 1 through 5 pass the range check before the cast to a tool.
    face.OnOption(static_cast<ink::InkTool>(IntField(p, "t", 1, 5)));
  } else if (op == "fill") {
    face.OnFillClick();
  } else if (op == "colorcheck") {
    face.OnColorCheckClick();
  } else if (op == "linetext") {
    face.OnLineTextLostFocus(Field(p, "text"));
  } else if (op == "erasertext") {
    face.OnEraserTextLostFocus(Field(p, "text"));
  } else if (op == "imgsize") {
    const int index = IntField(p, "i", 0, 1);
    face.SetImgSizeText(index, Field(p, "text"));
  } else if (op == "apply") {
    face.OnApply();
  } else if (op == "colorbutton") {
    face.OnColorButton();
  } else if (op == "erase") {
    ink_->Dispatch().Call("EraseInk", {});
  } else if (op == "dismiss") {
    face.DismissMenu();
  } else if (op == "menu") {
    const std::string& item = Field(p, "item");
    if (item == "load") {
      ChooseFileMenu(ink::MenuItem::kLoad);
    } else if (item == "save") {
      ChooseFileMenu(ink::MenuItem::kSaveAs);
    } else if (item == "tools") {
      face.ChooseMenu(ink::MenuItem::kShowTools);
    } else {
      throw RelayError("unknown menu item: " + item);
    }
  } else if (!dialog_.Handle(op, p, [this] { RunFileMenu(); })) {
    throw RelayError("unknown action: " + op);
  }
}

std::string InkRelay::State() const {
  const ink::SkribbelFace& face = ink_->Face();
  com::Dispatch& members = ink_->Dispatch();
  const ink::RubberBand& band = face.Band();
  base::JsonObject o;
  // canDraw is true only while the control is at least kDrawingHeightTwips tall; banding is true
  // while any rubber band is active.
  o.Integer("tool", static_cast<int>(face.Tool()))
      .Bool("canDraw", face.HeightTwips() >= ink::kDrawingHeightTwips)
      .Bool("toolsShown", face.MnuShowChecked())
      .Bool("paletteShown", members.Get("ShowPalette").ToBool())
      .Bool("fill", face.FillChecked())
      .Bool("colorChecked", face.ColorChecked())
      .Text("lineText", face.LineOptionText())
      .Text("eraserText", face.EraserOptionText())
      .Text("imgSize0", face.ImgSizeText(0))
      .Text("imgSize1", face.ImgSizeText(1))
      .Text("foreColor", Hex(face.ForeColorSample()))
      .Text("backColor", Hex(face.BackColorSample()))
      .Text("drawColor", Hex(face.DrawColor()))
      .Text("eraseColor", Hex(face.EraseColor()))
      .Bool("menuOpen", face.MenuOpen())
      .Bool("dataChanged", members.Get("DataChanged").ToBool())
      .Bool("hourglass", face.Hourglass())
      .Bool("banding", band.kind != ink::RubberBand::Kind::kNone)
      .Integer("padWidth", face.Pad().Width())
      .Integer("padHeight", face.Pad().Height())
      .Texts("messages", messages_)
      .Json("dialog", dialog_.Json());
  return o.Close();
}

gdi::Surface InkRelay::PadPicture() const {
  const ink::SkribbelFace& face = ink_->Face();
  // The overlay is drawn on a copy, so the control's own pad is never altered.
  gdi::Surface s = face.Pad();
  const ink::RubberBand& band = face.Band();
  switch (band.kind) {
    case ink::RubberBand::Kind::kNone:
      break;
    case ink::RubberBand::Kind::kLine:
      DottedLine(s, band.x0, band.y0, band.x1, band.y1);
      break;
    case ink::RubberBand::Kind::kBox: {
      // For a box, x1 and y1 are the width and height: with x0 = 10 and x1 = 20, the right edge is
      // 30.
      const double l = band.x0, t = band.y0, r = band.x0 + band.x1, btm = band.y0 + band.y1;
      DottedLine(s, l, t, r, t);
      DottedLine(s, r, t, r, btm);
      DottedLine(s, r, btm, l, btm);
      DottedLine(s, l, btm, l, t);
      break;
    }
    case ink::RubberBand::Kind::kOval: {
      // An oval is centred in the box that x0, y0, x1 and y1 describe. Its sample count grows with
      // the radii and is capped at 4000; with rx = 10 and ry = 5, n is 68 and every second sample,
      // 34 points, is inverted.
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
  if (face.EraserCursorShown()) {
    const double l = face.EraserCursorLeft(), t = face.EraserCursorTop();
    // Subtracting one makes the outline span exactly side pixels: a side of 8 starting at l ends
    // at l + 7.
    const double side = face.EraserCursorSide() - 1;
    DottedLine(s, l, t, l + side, t);
    DottedLine(s, l + side, t, l + side, t + side);
    DottedLine(s, l + side, t + side, l, t + side);
    DottedLine(s, l, t + side, l, t);
  }
  return s;
}

}  // namespace fl::flpad
