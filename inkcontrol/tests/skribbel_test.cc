/*
 * Exercises the ink control through its public calls: face size and switches, stored properties,
 * the picture value, palette reduction, and loading and saving picture files. Most tests wrap a
 * Skribbel in RecordingSkribbel, which collects the names from its change notifications. The tests
 * then check sizes in twips, switch states, the pad surface and that notification list.
 * Table-driven tests build a fresh control per case, so no case sees another's state. File tests
 * write their pictures into the fixture's temporary folder and compare a saved bitmap with the pad
 * through Pillow's reading of it.
 */
#include "inkcontrol/skribbel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "inkcontrol/palm_palette.h"
#include "inkcontrol/tests/skribbel_test_support.h"
#include "platform/base/testing/temp.h"
#include "platform/com/com_error.h"
#include "platform/gdi/tests/fixtures.h"

namespace fl::ink {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSkribbel;
using testing::WriteBmp;

// Pure red. The colour reduction keeps it unchanged, and the mono reduction turns it black.
constexpr gdi::Colorref kRed = gdi::Rgb(0xFF, 0, 0);

// Scans every row and column and counts the pixels exactly equal to c. The load tests use it to
// measure the black area a picture leaves on the pad.
int CountOf(const gdi::Surface& s, gdi::Colorref c) {
  int n = 0;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) n += s.Pixel(x, y) == c ? 1 : 0;
  return n;
}

// The cases show how the switches interact. The tool strip alone raises the height from 2505 to
// 3585. The palette widens the face to 4710 and checks the menu mark, but leaves ShowTbox false.
// Turning the tools off after the palette shrinks the face to 2505 square, yet ShowPalette stays
// true. A container resize snaps the face back to 2505 square but keeps the mark.
TEST(SkribbelFace, SizesFollowTheStripAndPanelSwitches) {
  struct Case {
    const char* name;
    std::function<void(Skribbel&)> steps;
    // Expected face size in twips, then the menu mark and the two panel switches.
    int32_t width, height;
    bool mnuShow, showTbox, showPalette;
  };
  const Case cases[] = {
      {"new", [](Skribbel&) {}, 2505, 2505, false, false, false},
      {"tools", [](Skribbel& s) { s.SetShowTbox(true); }, 2505, 3585, true, true, false},
      {"palette", [](Skribbel& s) { s.SetShowPalette(true); }, 4710, 3585, true, false, true},
      {"palette off",
       [](Skribbel& s) {
         s.SetShowPalette(true);
         s.SetShowPalette(false);
       },
       2505, 3585, true, false, false},
      {"tools off after palette",
       [](Skribbel& s) {
         s.SetShowPalette(true);
         s.SetShowTbox(false);
       },
       2505, 2505, false, false, true},
      {"container resize",
       [](Skribbel& s) {
         s.SetShowPalette(true);
         s.OnContainerResize(9000, 9000);
       },
       2505, 2505, true, false, true},
      {"tools on a wide face keep the width",
       [](Skribbel& s) {
         s.SetShowPalette(true);
         s.SetShowTbox(true);
       },
       4710, 3585, true, true, true},
  };
  // Each case gets its own recorded control, and its name tags every failed check.
  for (const Case& c : cases) {
    RecordingSkribbel r;
    c.steps(r.control);
    EXPECT_EQ(r.control.WidthTwips(), c.width) << c.name;
    EXPECT_EQ(r.control.HeightTwips(), c.height) << c.name;
    EXPECT_EQ(r.control.MnuShowChecked(), c.mnuShow) << c.name;
    EXPECT_EQ(r.control.ShowTbox(), c.showTbox) << c.name;
    EXPECT_EQ(r.control.ShowPalette(), c.showPalette) << c.name;
  }
}

// A control that has just been initialised has colour ink and the run-time menu on, data
// unchanged, the folder given to RecordingSkribbel, a 160x160 pad and a short zero as its value.
TEST(SkribbelFace, NewControlDefaultsAndNotifications) {
  RecordingSkribbel r;
  Skribbel& s = r.control;
  EXPECT_TRUE(s.CreateColorInk());
  EXPECT_TRUE(s.RunTimeMenu());
  EXPECT_FALSE(s.DataChanged());
  EXPECT_EQ(s.LastFolder(), "/lib/folder");
  EXPECT_EQ(s.Pad(), gdi::Surface(160, 160));
  EXPECT_EQ(s.InkValue(), com::Variant(int16_t{0}));
  s.SetShowTbox(true);
  s.SetShowPalette(true);
  s.SetRunTimeMenu(false);
  s.SetCreateColorInk(false);
  // The colour box follows the CreateColorInk property when it is set through its setter.
  EXPECT_FALSE(s.ColorChecked());
  // Each setter sends one notification named after its property, in call order.
  EXPECT_EQ(r.notes, (std::vector<std::string>{"ShowTbox", "ShowPalette", "RunTimeMenu",
                                               "CreateColorInk"}));
  // The user's click on the colour box sets the field without a notification.
  s.OnColorCheckClick();
  EXPECT_TRUE(s.CreateColorInk());
  EXPECT_EQ(r.notes.size(), 4u);
}

// WriteProperties skips every property still at its default, except CreateColorInk, which is
// written even when true.
TEST(SkribbelPersistence, DefaultsAreLeftOutButCreateColorInkIsAlwaysStored) {
  RecordingSkribbel r;
  com::PropertyBag bag;
  r.control.WriteProperties(bag);
  EXPECT_EQ(bag.Keys(), std::vector<std::string>{"CreateColorInk"});
  EXPECT_EQ(bag.Read("CreateColorInk", {}), com::Variant(true));

  r.control.SetShowTbox(true);
  r.control.SetShowPalette(true);
  r.control.SetRunTimeMenu(false);
  r.control.SetCreateColorInk(false);
  // Storing the current picture as the value makes "Skribbel" one of the written keys; the
  // expected list also fixes the order of writing.
  r.control.PutSkribbel(r.control.GetSkribbel());
  com::PropertyBag full;
  r.control.WriteProperties(full);
  EXPECT_EQ(full.Keys(), (std::vector<std::string>{"ShowTbox", "ShowPalette", "Skribbel",
                                                   "RunTimeMenu", "CreateColorInk"}));

  // A plain control without a recorder reads the bag back, and writing it again gives
  // byte-identical serialised output.
  Skribbel loaded;
  loaded.ReadProperties(full);
  EXPECT_TRUE(loaded.ShowTbox());
  EXPECT_TRUE(loaded.ShowPalette());
  EXPECT_FALSE(loaded.RunTimeMenu());
  EXPECT_FALSE(loaded.CreateColorInk());
  com::PropertyBag again;
  loaded.WriteProperties(again);
  EXPECT_EQ(again.Serialize(), full.Serialize());
}

// The bag holds ShowTbox on and a 20x30 black picture, yet reading it leaves the pad at 160x160,
// the face at 2505 square, the menu unchecked and no notification sent.
TEST(SkribbelPersistence, ReadingNeitherDecodesNorResizes) {
  RecordingSkribbel source;
  source.control.ResizeInk(20, 30);
  gdi::Surface black(20, 30, gdi::kBlack);
  source.control.QuantizeToPalette(black);
  source.control.PutSkribbel(source.control.GetSkribbel());
  source.control.SetShowTbox(true);
  com::PropertyBag bag;
  source.control.WriteProperties(bag);

  RecordingSkribbel loaded;
  loaded.control.ReadProperties(bag);
  EXPECT_EQ(loaded.control.Pad(), gdi::Surface(160, 160));
  EXPECT_EQ(loaded.control.WidthTwips(), 2505);
  EXPECT_EQ(loaded.control.HeightTwips(), 2505);
  EXPECT_FALSE(loaded.control.MnuShowChecked());
  EXPECT_TRUE(loaded.notes.empty());
  // The drawing made after loading is not what is saved: the stored value is.
  loaded.control.QuantizeToPalette(gdi::Surface(160, 160, kRed));
  com::PropertyBag again;
  loaded.control.WriteProperties(again);
  EXPECT_EQ(again.Serialize(), bag.Serialize());
}

// A string where a switch is expected makes ReadProperties throw ComError rather than coerce the
// value.
TEST(SkribbelPersistence, ABagWithAWrongTypeIsAClearError) {
  com::PropertyBag bag;
  bag.Write("ShowTbox", com::Variant("not a switch"));
  Skribbel s;
  EXPECT_THROW(s.ReadProperties(bag), com::ComError);
}

// The source is set to changed data, a 20x10 pad and mono ink, so the test can show that
// PutSkribbel on another control resets each of these.
TEST(SkribbelPicture, WritingTheValueDecodesItAndClearsDataChanged) {
  RecordingSkribbel r;
  r.control.SetDataChanged(true);
  r.control.ResizeInk(20, 10);
  r.control.SetCreateColorInk(false);
  r.notes.clear();
  const com::Variant mono = r.control.GetSkribbel();
  // The mono value is 46 bytes: a 16-byte header plus three bytes for each of the 10 rows, since
  // 20 one-bit pixels fit in three bytes.
  EXPECT_EQ(mono.ToBytes().size(), 16u + 3 * 10);
  RecordingSkribbel other;
  other.control.PutSkribbel(mono);
  EXPECT_FALSE(other.control.DataChanged());
  EXPECT_FALSE(other.control.CreateColorInk());  // the 1-bit header switches to black and white
  EXPECT_EQ(other.control.Pad(), gdi::Surface(20, 10));
  EXPECT_EQ(other.control.ImgSizeText(0), "20");
  EXPECT_EQ(other.control.ImgSizeText(1), "10");
  EXPECT_EQ(other.notes, std::vector<std::string>{"Skribbel"});

  // A value that is not a byte array clears the pad and still notifies;
  // a too-wide header stops without a notification.
  other.notes.clear();
  // A short integer is not a byte array: the pad is cleared, and the "Skribbel" notification is
  // still sent.
  other.control.PutSkribbel(com::Variant(int32_t{7}));
  EXPECT_EQ(other.notes, std::vector<std::string>{"Skribbel"});
  // A header whose width bytes read as too wide makes the decode stop before any notification, but
  // the raw bytes are still kept as InkValue.
  std::vector<uint8_t> wide(16, 0);
  wide[0] = 0;
  wide[1] = 161;
  other.notes.clear();
  other.control.PutSkribbel(com::Variant(wide));
  EXPECT_TRUE(other.notes.empty());
  EXPECT_EQ(other.control.InkValue(), com::Variant(wide));
}

// 5 by 300 is clamped to 10 by 160. The black drawing is cropped to that size, and growing back to
// 160 keeps the old black column up to x 9, with the new area at x 10 white.
TEST(SkribbelPicture, ResizeInkClampsAndKeepsTheDrawing) {
  RecordingSkribbel r;
  r.control.QuantizeToPalette(gdi::Surface(160, 160, gdi::kBlack));
  r.control.ResizeInk(5, 300);
  EXPECT_EQ(r.control.Pad().Width(), 10);
  EXPECT_EQ(r.control.Pad().Height(), 160);
  EXPECT_EQ(r.control.ImgSizeText(0), "10");
  EXPECT_EQ(r.control.ImgSizeText(1), "160");
  EXPECT_EQ(r.control.Pad(), gdi::Surface(10, 160, gdi::kBlack));
  r.control.ResizeInk(160, 160);
  EXPECT_EQ(r.control.Pad().Pixel(9, 159), gdi::kBlack);
  EXPECT_EQ(r.control.Pad().Pixel(10, 0), gdi::kWhite);
}

// EraseInk blanks only the pad. DataChanged and the stored value stay as they were.
TEST(SkribbelPicture, EraseInkClearsThePadOnly) {
  RecordingSkribbel r;
  const com::Variant value(r.control.GetSkribbel());
  r.control.PutSkribbel(value);
  r.control.QuantizeToPalette(gdi::Surface(160, 160, gdi::kBlack));
  r.control.SetDataChanged(true);
  r.control.EraseInk();
  EXPECT_EQ(r.control.Pad(), gdi::Surface(160, 160));
  EXPECT_TRUE(r.control.DataChanged());
  EXPECT_EQ(r.control.InkValue(), value);
}

// Mono reduction picks the nearer of black and white by summed channel differences. (128,128,127)
// lies 127+127+128=382 from white and 383 from black, so it turns white. (127,127,127) lies 381
// from black, so it turns black. In colour, a tie goes to the lower palette index.
TEST(SkribbelQuantize, TiesGoToWhiteInMonoAndToTheLowerIndexInColour) {
  struct Case {
    bool color;
    gdi::Colorref in;
    gdi::Colorref out;
  };
  const auto& palette = PalmPalette();
  const Case cases[] = {
      {false, gdi::Rgb(128, 128, 127), gdi::kWhite},  // 382 to white, 383 to black
      {false, gdi::Rgb(127, 127, 127), gdi::kBlack},
      {false, gdi::Rgb(0xFF, 0, 0), gdi::kBlack},
      // (0x77, 0, 0) lies 17 from entry 179 (0x66, 0, 0) and from 226 (0x88, 0, 0).
      {true, gdi::Rgb(0x77, 0, 0), palette[179]},
      {true, gdi::Rgb(0x66, 0, 0), palette[179]},
      {true, gdi::kBlack, palette[230]},
      {true, gdi::Rgb(0xCC, 0xCC, 0xCC), palette[25]},
  };
  for (const Case& c : cases) {
    Skribbel s;
    // A 10x10 pad and picture, so pixel (9,9) is the last one of the reduced picture.
    s.ResizeInk(10, 10);
    if (!c.color) s.SetCreateColorInk(false);
    s.QuantizeToPalette(gdi::Surface(10, 10, c.in));
    EXPECT_EQ(s.Pad().Pixel(9, 9), c.out) << std::hex << c.in;
  }
  EXPECT_EQ(palette[179], gdi::Rgb(0x66, 0, 0));
}

// Switching CreateColorInk off leaves existing red pixels red. Only the next QuantizeToPalette
// reduces to black and white.
TEST(SkribbelQuantize, TheColourSettingActsOnlyOnTheNextReduction) {
  Skribbel s;
  s.QuantizeToPalette(gdi::Surface(160, 160, kRed));
  s.SetCreateColorInk(false);
  EXPECT_EQ(s.Pad().Pixel(5, 5), kRed);
  s.QuantizeToPalette(gdi::Surface(160, 160, kRed));
  EXPECT_EQ(s.Pad().Pixel(5, 5), gdi::kBlack);
}

// Black writes a black BMP named after its size into the test's temporary folder and returns its
// path.
class SkribbelLoad : public ::testing::Test {
 protected:
  base::ScopedTempDir dir_;
  fs::path Black(int w, int h) {
    return WriteBmp(dir_.Path() / ("b" + std::to_string(w) + "x" + std::to_string(h) + ".bmp"),
                    gdi::Surface(w, h, gdi::kBlack));
  }
};

// LoadBitmap returns false for an empty name and leaves DataChanged alone. A missing file returns
// true and sets DataChanged, and the pad stays blank.
TEST_F(SkribbelLoad, EmptyAndMissingNames) {
  Skribbel s;
  EXPECT_FALSE(s.LoadBitmap(""));
  EXPECT_FALSE(s.DataChanged());
  EXPECT_TRUE(s.LoadBitmap((dir_.Path() / "missing.bmp").string()));
  EXPECT_TRUE(s.DataChanged());
  EXPECT_EQ(s.Pad(), gdi::Surface(160, 160));
  // A truncated picture fails the same way.
  testing::WriteBytes(dir_.Path() / "cut.gif", {'G', 'I', 'F', '8', '9', 'a', 10, 0});
  EXPECT_TRUE(s.LoadBitmap((dir_.Path() / "cut.gif").string()));
  EXPECT_EQ(s.Pad(), gdi::Surface(160, 160));
}

// The pad keeps its size, and the picture is placed at its top-left corner. A 100x80 picture on a
// 160 pad stays 100x80. A 320x200 picture halves to 160x100. A 20x50 picture on a 30x40 pad has
// its 50 scaled to 40, giving 16x40.
TEST_F(SkribbelLoad, ScalesByThePicturesLongerSide) {
  struct Case {
    int iw, ih, padW, padH;
    int blackW, blackH;  // the black area at the top-left of the pad
  };
  for (const Case& c : {Case{100, 80, 160, 160, 100, 80}, Case{320, 200, 160, 160, 160, 100},
                        Case{200, 320, 160, 160, 100, 160}, Case{150, 140, 160, 100, 160, 100},
                        Case{160, 160, 160, 160, 160, 160}, Case{20, 50, 30, 40, 16, 40},
                        Case{4000, 100, 160, 160, 160, 4}}) {
    Skribbel s;
    s.ResizeInk(static_cast<int16_t>(c.padW), static_cast<int16_t>(c.padH));
    ASSERT_FALSE(s.LoadBitmap(Black(c.iw, c.ih).string()));
    const gdi::Surface& pad = s.Pad();
    EXPECT_EQ(pad.Width(), c.padW);
    EXPECT_EQ(pad.Height(), c.padH);
    // The black-pixel count and the black far corner together confirm the scaled area's exact size
    // and place.
    EXPECT_EQ(CountOf(pad, gdi::kBlack), c.blackW * c.blackH) << c.iw << "x" << c.ih;
    EXPECT_EQ(pad.Pixel(c.blackW - 1, c.blackH - 1), gdi::kBlack) << c.iw << "x" << c.ih;
  }
}

// The 4x2 GIF's index 1 colour is palette entry 179, so it stays exact. Column 4 lies past the
// picture and keeps the blank pad.
TEST_F(SkribbelLoad, GifAndJpegFilesLoadToPaletteColours) {
  gdi::testing::Gif gif;
  gif.screenWidth = gif.width = 4;
  gif.screenHeight = gif.height = 2;
  gif.globalColors = {gdi::kWhite, gdi::Rgb(0x66, 0, 0)};
  gif.indexes = {1, 0, 0, 1, 1, 1, 1, 1};
  testing::WriteBytes(dir_.Path() / "a.gif", gdi::testing::GifFile(gif));
  Skribbel s;
  ASSERT_FALSE(s.LoadBitmap((dir_.Path() / "a.gif").string()));
  EXPECT_EQ(s.Pad().Pixel(0, 0), gdi::Rgb(0x66, 0, 0));
  EXPECT_EQ(s.Pad().Pixel(1, 0), gdi::kWhite);
  EXPECT_EQ(s.Pad().Pixel(3, 1), gdi::Rgb(0x66, 0, 0));
  EXPECT_EQ(s.Pad().Pixel(4, 1), gdi::kWhite);

  // A 300x200 JPEG scales to about 160x107, so row 50 lies inside the picture and row 110 below
  // it.
  testing::WriteBytes(dir_.Path() / "a.jpg",
                      gdi::testing::JpegFile(gdi::Surface(300, 200, gdi::Rgb(0, 0x33, 0))));
  ASSERT_FALSE(s.LoadBitmap((dir_.Path() / "a.jpg").string()));
  EXPECT_EQ(s.Pad().Pixel(80, 50), PalmPalette()[214]);  // (00, 33, 00)
  EXPECT_EQ(s.Pad().Pixel(80, 110), gdi::kWhite);
}

// Fills a 23x17 pad with palette colours whose indexes vary with x and y. Saving, then reading
// back with Pillow, must give the same pixels.
TEST_F(SkribbelLoad, SavedBitmapReadsBackEqualToThePad) {
  Skribbel s;
  s.ResizeInk(23, 17);
  gdi::Surface picture(23, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) picture.SetPixel(x, y, PalmPalette()[(x * 17 + y * 5) % 256]);
  s.QuantizeToPalette(picture);
  const fs::path file = dir_.Path() / "pad.bmp";
  // SaveBitmap returns false when it succeeds.
  ASSERT_FALSE(s.SaveBitmap(file.string()));
  EXPECT_EQ(testing::PillowPixels(file), testing::SurfacePixels(s.Pad()));
}

TEST_F(SkribbelLoad, AFailedSaveReportsAndLeavesTheOldFile) {
  Skribbel s;
  // A path through folders that do not exist makes SaveBitmap return true and fills LastSaveError.
  EXPECT_TRUE(s.SaveBitmap((dir_.Path() / "no" / "such" / "x.bmp").string()));
  EXPECT_FALSE(s.LastSaveError().empty());
  const fs::path file = Black(3, 3);
  const auto before = fs::file_size(file);
  // A pad of no width has no bitmap form: the save fails before it writes.
  std::vector<uint8_t> empty = {0, 0, 0, 5, 0, 0, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0};
  s.PutSkribbel(com::Variant(empty));
  EXPECT_TRUE(s.SaveBitmap(file.string()));
  // The file keeps its old size and its 3x3 black pixels, so the failed save left it untouched.
  EXPECT_EQ(fs::file_size(file), before);
  EXPECT_EQ(testing::PillowPixels(file), testing::SurfacePixels(gdi::Surface(3, 3, gdi::kBlack)));
}

}  // namespace
}  // namespace fl::ink
