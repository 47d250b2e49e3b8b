// The ink control's face as a window system sees it: what the person does on
// the control (pointer presses, moves and releases with the buttons and pad
// coordinates, option clicks, text edits, menu choices) goes in, and what the
// face shows (the pad, check marks, texts, colour samples, the rubber band,
// the eraser cursor, the open menu, the hourglass) comes out. A host that
// shows the control (flpad) drives it through this interface alone, so it
// needs none of the control's code: the control library implements it.
//
// The face never draws the rubber band or the eraser cursor into the pad; a
// host draws them over a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// A shape being dragged, drawn by the face as a dotted inverting outline.
struct RubberBand {
  enum class Kind { kNone, kLine, kBox, kOval } kind = Kind::kNone;
  // Line: from (x0, y0) to (x1, y1). Box and oval: left, top, width, height.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class SkribbelFace {
 public:
  // The file-name dialog the Load and Save As menus show; without one they
  // act as cancelled.
  virtual void SetFileDialog(FileDialog dialog) = 0;

  // The person. Coordinates are the pad's pixels.
  virtual void OnPadDown(int button, double x, double y) = 0;
  virtual void OnPadMove(int buttons, double x, double y) = 0;
  virtual void OnPadUp(int button, double x, double y) = 0;
  virtual void OnFrameUp(int button) = 0;
  virtual void OnSurfaceUp(int button) = 0;
  virtual void OnSurfaceMove() = 0;
  virtual void OnOption(InkTool tool) = 0;
  virtual void OnFillClick() = 0;
  virtual void OnColorCheckClick() = 0;
  virtual void OnLineTextLostFocus(std::string_view text) = 0;
  virtual void OnEraserTextLostFocus(std::string_view text) = 0;
  virtual void SetImgSizeText(int index, std::string_view text) = 0;
  virtual void OnApply() = 0;
  virtual void OnColorButton() = 0;
  virtual void OnBoardMove(int buttons, int32_t x, int32_t y) = 0;
  virtual void ChooseMenu(MenuItem item) = 0;
  virtual void DismissMenu() = 0;

  // What the face shows. Sizes are twips.
  virtual int32_t WidthTwips() const = 0;
  virtual int32_t HeightTwips() const = 0;
  virtual bool MnuShowChecked() const = 0;
  virtual bool ColorChecked() const = 0;
  virtual const gdi::Surface& Pad() const = 0;
  // The colour board: 143 x 119 pixels, 18 x 15 swatches of 7 x 7 with
  // white one-pixel lines between them; swatch k is palette entry k, the
  // last 14 cells white. Every pixel is a palette colour.
  virtual const gdi::Surface& Board() const = 0;
  virtual std::string ImgSizeText(int index) const = 0;
  virtual std::string LineOptionText() const = 0;
  virtual std::string EraserOptionText() const = 0;
  virtual bool FillChecked() const = 0;
  virtual InkTool Tool() const = 0;
  virtual gdi::Colorref DrawColor() const = 0;
  virtual gdi::Colorref EraseColor() const = 0;
  virtual const RubberBand& Band() const = 0;
  // The eraser cursor: shown, its top-left corner and side.
  virtual bool EraserCursorShown() const = 0;
  virtual int32_t EraserCursorLeft() const = 0;
  virtual int32_t EraserCursorTop() const = 0;
  virtual int32_t EraserCursorSide() const = 0;
  virtual bool Hourglass() const = 0;
  virtual gdi::Colorref ForeColorSample() const = 0;
  virtual gdi::Colorref BackColorSample() const = 0;
  // The popup menu: open after a release that asks for it, at the pointer.
  virtual bool MenuOpen() const = 0;
  // The description of the error of the last SaveBitmap that failed.
  virtual const std::string& LastSaveError() const = 0;
  // Why the last load of a picture file failed ("" when it did not): the
  // control says nothing itself, so that a face may show it.
  virtual const std::string& LastLoadError() const = 0;

 protected:
  ~SkribbelFace() = default;
};

}  // namespace fl::ink
