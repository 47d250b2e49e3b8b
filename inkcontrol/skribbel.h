// The ink control Skribbel: a drawing pad of up to 160 x 160 pixels with an
// optional tool strip below it and an optional colour panel beside it, whose
// picture a host reads and writes as Palm bitmap bytes (palm_bitmap.h).
//
// The model is headless: the face (skribbel_face.h) is sizes in twips (15 to
// a pixel), check marks and texts; the pad is a pixel surface; the user is
// plain calls (pointer down, move and up with buttons and pad coordinates,
// option clicks, text edits, menu choices), so a test scripts a user
// exactly. The rubber bands and the eraser cursor are overlay state that a
// face draws on top; they never change the pad's pixels. A host reaches the
// members of the interface _Skribbel by name through Dispatch().
//
// Sizes: the pad alone is 2505 x 2505 twips, with the tool strip 2505 x 3585
// (or wider), with the colour panel 4710 x 3585. A size the container
// imposes falls back to the pad alone. The tools act only when the control
// is at least 2600 twips high, that is when the tool strip is shown.
//
// Persistence writes and reads "ShowTbox", "ShowPalette", "Skribbel",
// "RunTimeMenu" and "CreateColorInk" in that order; "Skribbel" is the last
// value the host wrote, never the pad's drawing, and reading a bag neither
// decodes it nor resizes the face.
//
// Pencil strokes leave DataChanged as it was; every other stroke, a load
// and the host's LoadBitmap set it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkcontrol/palm_bitmap.h"
#include "inkcontrol/skribbel_face.h"
#include "platform/com/dispatch.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/gdi/surface.h"

namespace fl::ink {

// The colour board (SkribbelFace::Board).
const gdi::Surface& ColorBoard();

// The folder part of a file name: what lies before its last "\" or "/"; the
// root "/" or "\" when that separator is the first character; nullopt when
// the name has none.
std::optional<std::string> FolderOfFile(const std::string& name);

class Skribbel final : public SkribbelFace {
 public:
  // `libraryFolder` is the folder of the control library's own file, where
  // the Load and Save As dialogs start. Construction is Initialize.
  explicit Skribbel(std::string libraryFolder = {});
  ~Skribbel();
  Skribbel(const Skribbel&) = delete;
  Skribbel& operator=(const Skribbel&) = delete;

  // The dispatch interface _Skribbel: the members below by name, as a host
  // reaches them late-bound (skribbel_dispatch.cc).
  com::Dispatch& Dispatch();

  // The container's property-change notification ("ShowTbox", "Skribbel").
  void SetPropertyChanged(std::function<void(std::string_view)> notify) {
    notify_ = std::move(notify);
  }
  // The file-name dialog the menus show; without one they act as cancelled.
  void SetFileDialog(FileDialog dialog) override { dialog_ = std::move(dialog); }

  // Lifecycle.
  void InitProperties();
  void ReadProperties(const com::PropertyBag& bag);
  void WriteProperties(com::PropertyBag& bag) const;
  void OnContainerResize(int32_t widthTwips, int32_t heightTwips);

  // Members of the control's interface.
  bool DataChanged() const { return dataChanged_; }
  void SetDataChanged(bool v) { dataChanged_ = v; }
  bool SaveBitmap(const std::string& pictureFileName);
  bool ShowTbox() const { return showTbox_; }
  void SetShowTbox(bool v);
  bool ShowPalette() const { return showPalette_; }
  void SetShowPalette(bool v);
  com::Variant GetSkribbel() const;
  void PutSkribbel(const com::Variant& value);
  void EraseInk();
  bool RunTimeMenu() const { return runTimeMenu_; }
  void SetRunTimeMenu(bool v);
  bool CreateColorInk() const { return createColorInk_; }
  void SetCreateColorInk(bool v);
  bool LoadBitmap(const std::string& pictureFileName);
  void ResizeInk(int16_t width, int16_t height);

  // The face.
  int32_t WidthTwips() const override { return widthTwips_; }
  int32_t HeightTwips() const override { return heightTwips_; }
  bool MnuShowChecked() const override { return mnuShowChecked_; }
  bool ColorChecked() const override { return check1_; }
  const gdi::Surface& Pad() const override { return pad_; }
  const gdi::Surface& Board() const override { return ColorBoard(); }
  const com::Variant& InkValue() const { return inkValue_; }
  const std::string& LastFolder() const { return lastFolder_; }
  std::string ImgSizeText(int index) const override { return imgSize_[index & 1]; }
  std::string LineOptionText() const override { return lineText_; }
  std::string EraserOptionText() const override { return eraserText_; }
  bool FillChecked() const override { return fill_; }
  InkTool Tool() const override { return tool_; }
  gdi::Colorref DrawColor() const override { return drawColor_; }
  gdi::Colorref EraseColor() const override { return eraseColor_; }
  int16_t LineWidth() const { return lineWidth_; }
  int16_t EraserSize() const { return eraserSize_; }
  const RubberBand& Band() const override { return band_; }
  // The eraser cursor: shown, its top-left corner and side.
  bool EraserCursorShown() const override { return cursorShown_; }
  int32_t EraserCursorLeft() const override { return cursorLeft_; }
  int32_t EraserCursorTop() const override { return cursorTop_; }
  int32_t EraserCursorSide() const override { return cursorSide_; }
  bool Hourglass() const override { return hourglass_; }
  gdi::Colorref ForeColorSample() const override { return foreSample_; }
  gdi::Colorref BackColorSample() const override { return backSample_; }
  // The description of the error of the last SaveBitmap that failed.
  const std::string& LastSaveError() const override { return lastSaveError_; }
  const std::string& LastLoadError() const override { return lastLoadError_; }
  // The popup menu: open after a release that asks for it, at the pointer.
  bool MenuOpen() const override { return menuOpen_; }

  // The user. Coordinates are the pad's pixels.
  void OnPadDown(int button, double x, double y) override;
  void OnPadMove(int buttons, double x, double y) override;
  void OnPadUp(int button, double x, double y) override;
  void OnFrameUp(int button) override;
  void OnSurfaceUp(int button) override;
  void OnSurfaceMove() override;
  void OnOption(InkTool tool) override;
  void OnFillClick() override { fill_ = !fill_; }
  void OnColorCheckClick() override;
  void OnLineTextLostFocus(std::string_view text) override;
  void OnEraserTextLostFocus(std::string_view text) override;
  void SetImgSizeText(int index, std::string_view text) override;
  void OnApply() override;
  void OnColorButton() override { SetShowPalette(!showPalette_); }
  void OnBoardMove(int buttons, int32_t x, int32_t y) override;
  void ChooseMenu(MenuItem item) override;
  void DismissMenu() override { menuOpen_ = false; }

  // Colour reduction of a work surface onto the pad (its size, not the
  // work surface's), with the current colour setting.
  void QuantizeToPalette(const gdi::Surface& work);

 private:
  void ResetDrawState();
  void Notify(std::string_view name) {
    if (notify_) notify_(name);
  }
  void SetCheck1(bool checked);
  void ApplyImgSize();
  void OpenMenuIfAllowed(int button);
  void PlaceEraserCursor(double x, double y);
  void EraseUnderCursor();
  bool CanDraw() const { return heightTwips_ >= kDrawingHeightTwips; }
  bool LoadSteps(const std::string& fileName, bool fromMenu);

  std::function<void(std::string_view)> notify_;
  FileDialog dialog_;

  bool createColorInk_ = true;
  bool runTimeMenu_ = true;
  bool showTbox_ = false;
  bool showPalette_ = false;
  bool dataChanged_ = false;
  com::Variant inkValue_ = com::Variant(int16_t{0});
  std::string libraryFolder_;
  std::string lastFolder_;
  bool resizing_ = false;
  InkTool tool_ = InkTool::kLine;
  gdi::Colorref drawColor_ = gdi::kBlack;
  gdi::Colorref eraseColor_ = gdi::kWhite;
  int16_t lineWidth_ = 1;
  int16_t eraserSize_ = 5;

  int32_t widthTwips_ = kPadOnlyTwips;
  int32_t heightTwips_ = kPadOnlyTwips;
  bool mnuShowChecked_ = false;
  bool check1_ = true;
  bool fill_ = false;
  std::string imgSize_[2] = {"160", "160"};
  std::string lineText_ = "1";
  std::string eraserText_ = "5";
  gdi::Colorref foreSample_ = gdi::kBlack;
  gdi::Colorref backSample_ = gdi::kWhite;

  gdi::Surface pad_{kMaxInkSide, kMaxInkSide};
  RubberBand band_;
  double startX_ = 0, startY_ = 0, curX_ = 0, curY_ = 0;
  double lastRadius_ = 0;
  bool dragging_ = false;
  bool cursorShown_ = false;
  int32_t cursorLeft_ = 0, cursorTop_ = 0, cursorSide_ = 5;
  bool hourglass_ = false;
  std::string lastSaveError_;
  std::string lastLoadError_;
  bool menuOpen_ = false;
  std::unique_ptr<com::Dispatch> dispatch_;
};

}  // namespace fl::ink
