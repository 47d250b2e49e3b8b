/*
 * Holds the ink control's persisted properties, the face's twips sizes and check marks, and the
 * pad surface that holds the picture. The property setters change sizes while resizing_ is set,
 * which makes OnContainerResize return at once, and then notify the container. PutSkribbel and
 * GetSkribbel turn the pad into and out of Palm bitmap bytes. Loading a file draws the picture,
 * scaled to fit, onto a work surface, and QuantizeToPalette reduces that onto the pad.
 * ApplyImgSize takes the pad's size from the two size texts, so those texts must be set before it
 * runs.
 */
#include "inkcontrol/skribbel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "inkcontrol/number_text.h"
#include "inkcontrol/palm_palette.h"
#include "platform/gdi/bmp_writer.h"
#include "platform/gdi/draw.h"
#include "platform/gdi/picture.h"

namespace fl::ink {
namespace {

constexpr int32_t kWorkSide = 176;  // the hidden work surface the pad is reduced from
// The pad's limits as values of this file: a library that refers to an inline
// variable of a header by address cannot be unloaded.
constexpr int32_t kMinSide = 10;
constexpr int32_t kMaxSide = kMaxInkSide;

// Four decimals, as a fixed-point number holds them.
double FourDecimals(double v) { return std::nearbyint(v * 10000.0) / 10000.0; }

}  // namespace

std::optional<std::string> FolderOfFile(const std::string& name) {
  // The last separator of either kind counts, so "C:\a/b.bmp" gives "C:\a" and "b.bmp" gives
  // nullopt.
  const size_t at = name.find_last_of("\\/");
  if (at == std::string::npos) return std::nullopt;
  if (at == 0) return name.substr(0, 1);
  return name.substr(0, at);
}

namespace {

gdi::Surface MakeColorBoard() {
  gdi::Surface board(143, 119, gdi::kWhite);
  const auto& palette = PalmPalette();
  for (int k = 0; k < kPalmPaletteSize; ++k) {
    // Swatches step 8 pixels, which leaves a white line between them: entry 20 sits at left (20 %
    // 18) * 8 = 16 and top (20 / 18) * 8 = 8.
    const int left = (k % 18) * 8;
    const int top = (k / 18) * 8;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) board.SetPixel(left + x, top + y, palette[k]);
    }
  }
  return board;
}

}  // namespace

const gdi::Surface& ColorBoard() {
  static const gdi::Surface board = MakeColorBoard();
  return board;
}

Skribbel::~Skribbel() = default;

Skribbel::Skribbel(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {
  ResetDrawState();
  resizing_ = true;
  heightTwips_ = kPadOnlyTwips;
  widthTwips_ = kPadOnlyTwips;
  resizing_ = false;
  lastFolder_ = libraryFolder_;
}

void Skribbel::ResetDrawState() {
  eraseColor_ = gdi::kWhite;
  lineWidth_ = 1;
  eraserSize_ = 5;
  tool_ = InkTool::kLine;
  drawColor_ = gdi::kBlack;
}

void Skribbel::InitProperties() {
  showTbox_ = false;
  showPalette_ = false;
  inkValue_ = com::Variant(int16_t{0});
  runTimeMenu_ = true;
  lastFolder_ = libraryFolder_;
  createColorInk_ = true;
}

void Skribbel::ReadProperties(const com::PropertyBag& bag) {
  // Tool, colours and widths go back to their defaults on every read, while the size texts and the
  // pad stay as they were.
  ResetDrawState();
  showTbox_ = bag.Read("ShowTbox", false).ToBool();
  showPalette_ = bag.Read("ShowPalette", false).ToBool();
  inkValue_ = bag.Read("Skribbel", int16_t{0});
  runTimeMenu_ = bag.Read("RunTimeMenu", true).ToBool();
  createColorInk_ = bag.Read("CreateColorInk", int16_t{1}).ToBool();
}

void Skribbel::WriteProperties(com::PropertyBag& bag) const {
  bag.Write("ShowTbox", showTbox_, com::Variant(false));
  bag.Write("ShowPalette", showPalette_, com::Variant(false));
  bag.Write("Skribbel", inkValue_, com::Variant(int16_t{0}));
  bag.Write("RunTimeMenu", runTimeMenu_, com::Variant(true));
  // The default of this key is the number 1, which neither True (-1) nor
  // False (0) equals as Basic compares them: the key is always stored.
  bag.Write("CreateColorInk", createColorInk_);
}

void Skribbel::OnContainerResize(int32_t /*widthTwips*/, int32_t /*heightTwips*/) {
  if (resizing_) return;
  heightTwips_ = kPadOnlyTwips;
  widthTwips_ = kPadOnlyTwips;
}

void Skribbel::SetShowTbox(bool v) {
  showTbox_ = v;
  resizing_ = true;
  if (v) {
    mnuShowChecked_ = true;
    // Only the height changes here, so a palette width set earlier is kept; hiding narrows the
    // control too, while showPalette_ keeps its value.
    heightTwips_ = kWithToolsHeightTwips;
  } else {
    mnuShowChecked_ = false;
    heightTwips_ = kPadOnlyTwips;
    widthTwips_ = kPadOnlyTwips;
  }
  resizing_ = false;
  Notify("ShowTbox");
}

void Skribbel::SetShowPalette(bool v) {
  showPalette_ = v;
  resizing_ = true;
  if (v) {
    // Showing the panel also shows the tool strip and checks the menu item; hiding it only narrows
    // the control.
    widthTwips_ = kWithPaletteWidthTwips;
    heightTwips_ = kWithToolsHeightTwips;
    mnuShowChecked_ = true;
  } else {
    widthTwips_ = kPadOnlyTwips;
  }
  resizing_ = false;
  Notify("ShowPalette");
}

void Skribbel::SetRunTimeMenu(bool v) {
  runTimeMenu_ = v;
  Notify("RunTimeMenu");
}

// The colour check box: a change of its state runs its click handler, which
// sets the field from it.
void Skribbel::SetCheck1(bool checked) {
  // An unchanged state leaves createColorInk_ untouched as well, which is why SetCreateColorInk
  // assigns the field itself first.
  if (check1_ == checked) return;
  check1_ = checked;
  createColorInk_ = check1_;
}

void Skribbel::SetCreateColorInk(bool v) {
  createColorInk_ = v;
  SetCheck1(v);
  Notify("CreateColorInk");
}

void Skribbel::OnColorCheckClick() {
  check1_ = !check1_;
  createColorInk_ = check1_;
}

com::Variant Skribbel::GetSkribbel() const {
  // The bytes come from the current pad at the depth that createColorInk_ picks, not from
  // inkValue_.
  return com::Variant(
      EncodePalmBitmap(pad_, createColorInk_ ? InkDepth::kColor : InkDepth::kMono));
}

void Skribbel::PutSkribbel(const com::Variant& value) {
  // inkValue_ keeps whatever the host passed; a value that is not bytes decodes as an empty byte
  // vector.
  inkValue_ = value;
  dataChanged_ = false;
  std::vector<uint8_t> bytes;
  if (value.Type() == com::VarType::kBytes) bytes = value.ToBytes();
  // The pad is whitened before decoding, so kTooLarge leaves a blank pad with no notification, and
  // any other failure leaves a blank pad but still notifies.
  pad_.Fill(gdi::kWhite);
  DecodedPalmBitmap decoded = DecodePalmBitmap(bytes);
  if (decoded.outcome == PalmDecodeOutcome::kTooLarge) return;
  if (decoded.outcome == PalmDecodeOutcome::kDecoded) {
    SetCheck1(decoded.depth == InkDepth::kColor);
    imgSize_[0] = std::to_string(decoded.width);
    imgSize_[1] = std::to_string(decoded.height);
    pad_ = std::move(decoded.picture);
  }
  Notify("Skribbel");
}

void Skribbel::EraseInk() { pad_.Fill(gdi::kWhite); }

void Skribbel::ResizeInk(int16_t width, int16_t height) {
  imgSize_[0] = std::to_string(std::clamp<int32_t>(width, kMinSide, kMaxSide));
  imgSize_[1] = std::to_string(std::clamp<int32_t>(height, kMinSide, kMaxSide));
  ApplyImgSize();
}

void Skribbel::ApplyImgSize() {
  // The leading number of each text is rounded and clamped to 0..kMaxSide, so ResizeInk's earlier
  // clamp to 10 is the only lower limit above zero.
  const int32_t w = std::clamp(RoundHalfEven(LeadingNumber(imgSize_[0])), 0, kMaxSide);
  const int32_t h = std::clamp(RoundHalfEven(LeadingNumber(imgSize_[1])), 0, kMaxSide);
  pad_.Resize(w, h, gdi::kWhite);
}

void Skribbel::QuantizeToPalette(const gdi::Surface& work) {
  const auto& palette = PalmPalette();
  const auto& parts = PalmPaletteComponents();
  pad_.Fill(gdi::kWhite);
  for (int32_t y = 0; y < pad_.Height(); ++y) {
    for (int32_t x = 0; x < pad_.Width(); ++x) {
      const gdi::Colorref c = work.Pixel(x, y);
      const int b = static_cast<int>((c & 0xFF0000) / 65536);
      const int g = static_cast<int>((c & 0xFF00) / 256);
      const int r = static_cast<int>(c & 0xFF);
      int best = 30000;
      if (createColorInk_) {
        int bestIndex = 0;
        // The nearest entry has the smallest sum of absolute channel differences; the strict
        // less-than keeps the lowest index on a tie.
        for (int i = 0; i < kPalmPaletteSize; ++i) {
          const int d = std::abs(b - parts[i].blue) + std::abs(g - parts[i].green) +
                        std::abs(r - parts[i].red);
          if (d < best) {
            best = d;
            bestIndex = i;
          }
        }
        pad_.SetPixel(x, y, palette[bestIndex]);
      } else {
        // Monochrome takes the nearer of white and black, and a tie goes to palette[0]: grey 128
        // gives toWhite 381 and toBlack 384, so palette[0]; grey 127 gives black.
        const int toWhite = (255 - b) + (255 - g) + (255 - r);
        const int toBlack = b + g + r;
        best = toWhite;
        if (toBlack < best) best = toBlack;
        pad_.SetPixel(x, y, toWhite == best ? palette[0] : gdi::kBlack);
      }
    }
  }
}

bool Skribbel::LoadBitmap(const std::string& pictureFileName) {
  return LoadSteps(pictureFileName, false);
}

bool Skribbel::LoadSteps(const std::string& fileName, bool fromMenu) {
  // Returns true only when the file cannot be read, with the reason in lastLoadError_; an empty
  // name returns false and changes nothing else.
  lastLoadError_.clear();
  if (fileName.empty()) return false;
  // This is set before the read, so a failed load still counts as a change.
  dataChanged_ = true;
  auto loaded = gdi::ReadPictureFile(fileName);
  if (!loaded.ok()) {
    lastLoadError_ = loaded.error();
    return true;
  }
  const gdi::Surface picture = std::move(loaded.value());
  if (fromMenu) {
    hourglass_ = true;
    if (auto folder = FolderOfFile(fileName)) lastFolder_ = *folder;
  }
  double iw = picture.Width();
  double ih = picture.Height();
  gdi::Surface work(kWorkSide, kWorkSide, gdi::kWhite);
  // A picture that fits is copied unscaled at the origin; otherwise its longer side is scaled to
  // the pad, so 320 x 200 onto 160 x 160 gives r = 2, iw = 160 and ih = 100.
  if (iw <= pad_.Width() && ih <= pad_.Height()) {
    work.Draw(picture, 0, 0);
  } else {
    const double r = iw >= ih ? iw / pad_.Width() : ih / pad_.Height();
    iw = FourDecimals(iw / r);
    ih = FourDecimals(ih / r);
    gdi::DrawStretched(work, picture, 0, 0, RoundHalfEven(iw), RoundHalfEven(ih));
  }
  // Reduction rewrites the whole pad, so earlier drawing is lost even where the picture does not
  // reach.
  QuantizeToPalette(work);
  hourglass_ = false;
  return false;
}

bool Skribbel::SaveBitmap(const std::string& pictureFileName) {
  // Returns true on failure, with the text in lastSaveError_.
  lastSaveError_.clear();
  if (pictureFileName.empty()) {
    lastSaveError_ = "Bad file name or number";
    return true;
  }
  const gdi::PictureStatus written = gdi::WriteBmpFile(pictureFileName, pad_);
  if (written.ok()) return false;
  lastSaveError_ = written.error;
  return true;
}

}  // namespace fl::ink
