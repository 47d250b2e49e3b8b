// The self-closing error dialog and the numbered texts.
#include <gtest/gtest.h>

#include "conduit/app/app_report.h"
#include "conduit/error_dialog.h"
#include "conduit/tests/conduit_fixture.h"
#include "qlutil/dialog.h"

namespace fl::conduit::testing {
namespace {

// Numbered texts get the "Error NNNN: " frame, and a detail is added after " - ". A text with no
// number, such as kErrCannotFind, takes the detail right after itself: "Cannot find: " plus
// "/opt/palm". Text that is not a known message passes through unchanged.
TEST(ErrorTextTest, NumberedTextsGetTheirFrameAndTheDetailFollowsDirectly) {
  EXPECT_EQ(FormatConduitError(qlapp::NumberedText(qlapp::AppMessage::kCannotCreate), "ELBQL0401$ORDERS"),
            "Error 1030: Could not create file on handheld - ELBQL0401$ORDERS");
  EXPECT_EQ(FormatConduitError(qlapp::NumberedText(qlapp::AppMessage::kCannotOpen), "/d/a.dud"),
            "Error 1000: Could not open specified application file - /d/a.dud");
  EXPECT_EQ(FormatConduitError(kErrReadDirectory),
            "Error 1120: Could not read application directory info block from handheld.");
  EXPECT_EQ(FormatConduitError(kErrLoadingHotSyncDlls), "Error explicitly loading HotSync Dlls");
  EXPECT_EQ(FormatConduitError(kErrCannotFind, "/opt/palm"), "Cannot find: /opt/palm");
  EXPECT_EQ(FormatConduitError("12x4 text"), "12x4 text");
}

TEST_F(ConduitTest, TheDialogClosesItselfAfterTenSecondsOrAtOnceOnOk) {
  // The first run installs no observer, so the dialog has to close on the simulated clock. The
  // second run presses OK at once. In both runs exactly one text must reach dialogs_.
  for (const bool press : {false, true}) {
    dialogs_.clear();
    if (press) {
      qlutil::SetDialogObserver([this](qlutil::ModalDialog& d) {
        dialogs_.push_back(d.Control(kErrorDialogTextId)->text);
        EXPECT_EQ(d.Title(), kErrorDialogTitle);
        d.PressButton(qlutil::kIdOk);
      });
    }
    // This stays false if ShowConduitError never returns, which would mean the dialog kept the
    // HotSync body blocked.
    bool returned = false;
    RunAsHotSync([&] {
      ShowConduitError(qlapp::NumberedText(qlapp::AppMessage::kCannotOpen), "/d/a.dud");
      returned = true;
    });
    EXPECT_TRUE(returned);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Error 1000: Could not open specified application file - /d/a.dud");
  }
}

}  // namespace
}  // namespace fl::conduit::testing
