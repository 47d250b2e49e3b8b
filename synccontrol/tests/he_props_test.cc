/*
 * Tests the HeProps property page on Veltrane-build controls made through ControlTest's Make. The
 * cases cover filling the boxes from a control, the length limits applied while typing,
 * ApplyChanges writing back and stopping at an error, and loading a logo through the file dialog.
 * Open builds a page and hands it the control's dispatch interface as the selection. The page
 * reads the control's properties at SelectionChanged and writes them back only on ApplyChanges.
 */
#include "platform/base/testing/temp.h"
#include "synccontrol/he_props.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol {
namespace {

using testing::ControlTest;

class HePropsTest : public ControlTest {
 protected:
  void SetUp() override { site_.userMode = false; }  // the page is a design-time page
  HeProps Open(Ferrolink& control, DialogUser user = {}) {
    // The DialogUser moves into the page; LoadLogo later uses it to play the FileDialog.
    HeProps page(std::move(user));
    com::Dispatch* selected[] = {&control.Dispatch()};
    page.SelectionChanged(selected);
    return page;
  }
};

TEST_F(HePropsTest, FillsFromTheControlAndAppliesUnchangedBack) {
  auto control = Make(Build::kVeltrane);
  control->SetHeINFO_line(3, "Hello");
  control->SetHeTransferPdbName("TransferName123456789012");  // 24 characters
  control->SetHeStartApp("MEMO");
  control->SetHeBeep(true);
  HeProps page = Open(*control);
  EXPECT_EQ(page.Text(HeBox::kInfo3), "Hello" + std::string(14, ' '));
  EXPECT_EQ(page.Text(HeBox::kTransferPdbName), "TransferName123456789012");
  EXPECT_EQ(page.Text(HeBox::kStartApp), "MEMO");
  EXPECT_TRUE(page.BeepChecked());
  // After an ApplyChanges with untouched boxes, the control holds the same values and Changed is
  // cleared.
  EXPECT_TRUE(page.Changed());  // filling the boxes counts as a change
  const std::string before = control->HeINFO_line(3);
  page.ApplyChanges();
  EXPECT_EQ(control->HeINFO_line(3), before);
  EXPECT_EQ(control->HeTransferPdbName(), "TransferName123456789012");
  EXPECT_TRUE(control->HeBeep());
  EXPECT_FALSE(page.Changed());
}

TEST_F(HePropsTest, TypingStopsAtTheBoxLimits) {
  auto control = Make(Build::kVeltrane);
  HeProps page = Open(*control);
  struct Case {
    HeBox box;
    size_t limit;
  };
  for (const Case& c : {Case{HeBox::kInfo1, 29}, Case{HeBox::kInfo2, 29}, Case{HeBox::kInfo3, 19},
                        Case{HeBox::kInfo5, 19}, Case{HeBox::kTransferPdbName, 20}}) {
    page.TypeText(c.box, std::string(40, 'x'));
    EXPECT_EQ(page.Text(c.box).size(), c.limit) << HeProps::Label(c.box);
  }
  // A stored transfer name longer than the limit loses only what is
  // deleted of it; it grows no further.
  control->SetHeTransferPdbName("TransferName123456789012");
  page = Open(*control);
  // The stored name has 24 characters. Typing 23 of them is kept whole, but typing 25 is cut back
  // to the 20-character limit, giving "TransferName12345678".
  page.TypeText(HeBox::kTransferPdbName, "TransferName12345678901");
  EXPECT_EQ(page.Text(HeBox::kTransferPdbName), "TransferName12345678901");
  page.TypeText(HeBox::kTransferPdbName, "TransferName123456789012x");
  EXPECT_EQ(page.Text(HeBox::kTransferPdbName), "TransferName12345678");
  page.TypeText(HeBox::kInfo1, std::string(40, '\xC3') + "");  // no cut inside a character
  page.TypeText(HeBox::kStartApp, std::string(100, 'y'));
  EXPECT_EQ(page.Text(HeBox::kStartApp).size(), 100u);
  EXPECT_EQ(page.Text(HeBox::kInfo1), std::string(29, '\xC3'));
}

TEST_F(HePropsTest, ApplyStopsAtTheFirstErrorAndLeavesTheRest) {
  auto control = Make(Build::kVeltrane);
  control->SetHeTransferPdbName("LongEnoughName");
  control->SetHeStartApp("MEMO");
  HeProps page = Open(*control);
  page.TypeText(HeBox::kStartApp, "ABC");  // three characters: ignored by the control
  page.ApplyChanges();
  EXPECT_EQ(control->HeStartApp(), "MEMO");

  // The beep is remembered so the test can show that the failed apply left it unchanged.
  const bool beep = control->HeBeep();
  page.TypeText(HeBox::kTransferPdbName, "Short7!");
  page.TypeText(HeBox::kInfo2, "new line");
  page.ClickBeep();
  try {
    page.ApplyChanges();
    ADD_FAILURE() << "no error";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), 19789);
  }
  EXPECT_EQ(control->HeTransferPdbName(), "LongEnoughName");
  EXPECT_EQ(control->HeINFO_line(2).find("new line"), std::string::npos);
  EXPECT_EQ(control->HeBeep(), beep);
}

TEST_F(HePropsTest, OnlyTheFirstSelectedControlIsUsed) {
  auto first = Make(Build::kVeltrane);
  auto second = Make(Build::kVeltrane);
  first->SetHeStartApp("AAAA");
  second->SetHeStartApp("BBBB");
  HeProps page;
  // Both controls are selected, but the page reads only the first one and writes back only to it.
  com::Dispatch* selected[] = {&first->Dispatch(), &second->Dispatch()};
  page.SelectionChanged(selected);
  EXPECT_EQ(page.Text(HeBox::kStartApp), "AAAA");
  page.TypeText(HeBox::kStartApp, "CCCC");
  page.ApplyChanges();
  EXPECT_EQ(first->HeStartApp(), "CCCC");
  EXPECT_EQ(second->HeStartApp(), "BBBB");
}

TEST_F(HePropsTest, LoadLogoPicksAPictureFromTheHomeFolder) {
  base::ScopedTempDir home;
  base::ScopedEnv homeEnv("HOME", home.Path().string());
  // The picture is an 8x8 24-bit bitmap with a black left half and a white right half.
  const auto bmp = testing::Bmp24(8, 8, [](int32_t x, int32_t) { return x < 4 ? 0u : 0xFFFFFFu; });
  {
    std::ofstream out(home.Path() / "logo.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // bad.bmp begins with "BM" but holds no picture, so loading it throws and the earlier logo
    // stays.
    std::ofstream(home.Path() / "bad.bmp") << "BM not a picture";
  }
  auto control = Make(Build::kVeltrane);
  std::string pick = "logo.bmp";
  // The callback checks that the dialog opens in HOME in open mode, then picks whatever `pick`
  // names; the test changes `pick` between loads.
  HeProps page = Open(*control, [&](FileDialog& d) {
    EXPECT_EQ(d.DirPath(), home.Path());
    EXPECT_TRUE(d.NameBoxLocked());
    d.ClickFile(pick);
    d.PressOk();
  });
  page.ApplyChanges();
  page.LoadLogo();
  EXPECT_EQ(page.Logo().fileBytes, bmp);
  // Loading a logo leaves Changed false, yet the later ApplyChanges still writes the logo to
  // HePalmLogo.
  EXPECT_FALSE(page.Changed());
  pick = "bad.bmp";
  EXPECT_THROW(page.LoadLogo(), com::ComError);
  EXPECT_EQ(page.Logo().fileBytes, bmp);
  page.ApplyChanges();
  EXPECT_EQ(control->HePalmLogo().fileBytes, bmp);
}

}  // namespace
}  // namespace fl::synccontrol
