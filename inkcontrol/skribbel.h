// The ink control Skribbel: a drawing pad of up to 160 x 160 pixels with an
// optional tool strip below it and an optional colour panel beside it, whose
// picture a host reads and writes as Palm bitmap bytes (palm_bitmap.h).
//
// The model is headless: the face is sizes in twips (15 to a pixel), check
// marks and texts; the pad is a pixel surface; the user is plain calls
// (pointer down, move and up with buttons and pad coordinates, option
// clicks, text edits, menu choices), so a test scripts a user exactly. The
// rubber bands and the eraser cursor are overlay state that a face draws on
// top; they never change the pad's pixels.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkcontrol/palm_bitmap.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/gdi/surface.h"

namespace fl::ink {

// Mouse buttons as the pointer events report them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

inline constexpr int32_t kTwipsPerPixel = 15;
inline constexpr int32_t kPadOnlyTwips = 2505;
inline constexpr int32_t kWithToolsHeightTwips = 3585;
inline constexpr int32_t kWithPaletteWidthTwips = 4710;
inline constexpr int32_t kDrawingHeightTwips = 2600;

enum class InkTool : int16_t { kLine = 1, kPencil = 2, kEraser = 3, kBox = 4, kCircle = 5 };

enum class MenuItem { kLoad, kSaveAs, kShowTools };

// What the ink control asks of the file-name dialog: its starting folder,
// save mode (the name may be typed) and the file pattern (empty: the
// dialog's own). The answer is the full path chosen, empty when cancelled.
struct FileDialogRequest {
  std::string folder;
  bool saveMode = false;
  std::string pattern;
};
using FileDialog = std::function<std::string(const FileDialogRequest&)>;

// The colour board: 143 x 119 pixels, 18 x 15 swatches of 7 x 7 with white
// one-pixel lines between them; swatch k is palette entry k, the last 14
// cells white. Every pixel is a palette colour.
const gdi::Surface& ColorBoard();

// A shape being dragged, drawn by the face as a dotted inverting outline.
struct RubberBand {
  enum class Kind { kNone, kLine, kBox, kOval } kind = Kind::kNone;
  // Line: from (x0, y0) to (x1, y1). Box and oval: left, top, width, height.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The folder part of a file name: what lies before its last "\" or "/"; the
// root "/" or "\" when that separator is the first character; nullopt when
// the name has none.
std::optional<std::string> FolderOfFile(const std::string& name);

class Skribbel {
 public:
  // `libraryFolder` is the folder of the control library's own file, where
  // the Load and Save As dialogs start. Construction is Initialize.
  explicit Skribbel(std::string libraryFolder = {});

  // The container's property-change notification ("ShowTbox", "Skribbel").
  void SetPropertyChanged(std::function<void(std::string_view)> notify) {
    notify_ = std::move(notify);
  }
  // The file-name dialog the menus show; without one they act as cancelled.
  void SetFileDialog(FileDialog dialog) { dialog_ = std::move(dialog); }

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
  int32_t WidthTwips() const { return widthTwips_; }
  int32_t HeightTwips() const { return heightTwips_; }
  bool MnuShowChecked() const { return mnuShowChecked_; }
  bool ColorChecked() const { return check1_; }
  const gdi::Surface& Pad() const { return pad_; }
  const com::Variant& InkValue() const { return inkValue_; }
  const std::string& LastFolder() const { return lastFolder_; }
  std::string ImgSizeText(int index) const { return imgSize_[index & 1]; }
  std::string LineOptionText() const { return lineText_; }
  std::string EraserOptionText() const { return eraserText_; }
  bool FillChecked() const { return fill_; }
  InkTool Tool() const { return tool_; }
  gdi::Colorref DrawColor() const { return drawColor_; }
  gdi::Colorref EraseColor() const { return eraseColor_; }
  int16_t LineWidth() const { return lineWidth_; }
  int16_t EraserSize() const { return eraserSize_; }
  const RubberBand& Band() const { return band_; }
  // The eraser cursor: shown, its top-left corner and side.
  bool EraserCursorShown() const { return cursorShown_; }
  int32_t EraserCursorLeft() const { return cursorLeft_; }
  int32_t EraserCursorTop() const { return cursorTop_; }
  int32_t EraserCursorSide() const { return cursorSide_; }
  bool Hourglass() const { return hourglass_; }
  gdi::Colorref ForeColorSample() const { return foreSample_; }
  gdi::Colorref BackColorSample() const { return backSample_; }
  // The description of the error of the last SaveBitmap that failed.
  const std::string& LastSaveError() const { return lastSaveError_; }
  // The popup menu: open after a release that asks for it, at the pointer.
  bool MenuOpen() const { return menuOpen_; }

  // The user. Coordinates are the pad's pixels.
  void OnPadDown(int button, double x, double y);
  void OnPadMove(int buttons, double x, double y);
  void OnPadUp(int button, double x, double y);
  void OnFrameUp(int button);
  void OnSurfaceUp(int button);
  void OnSurfaceMove();
  void OnOption(InkTool tool);
  void OnFillClick() { fill_ = !fill_; }
  void OnColorCheckClick();
  void OnLineTextLostFocus(std::string_view text);
  void OnEraserTextLostFocus(std::string_view text);
  void SetImgSizeText(int index, std::string_view text);
  void OnApply();
  void OnColorButton() { SetShowPalette(!showPalette_); }
  void OnBoardMove(int buttons, int32_t x, int32_t y);
  void ChooseMenu(MenuItem item);
  void DismissMenu() { menuOpen_ = false; }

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
  bool menuOpen_ = false;
};

}  // namespace fl::ink
