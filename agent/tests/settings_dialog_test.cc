// The settings dialog: what it shows, where it sits and what it saves.
#include "agent/settings_dialog.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/base/testing/temp.h"
#include "platform/registry/settings.h"

namespace fl::agent {
namespace {

// Reads the saved Startx switch; "missing" tells an absent setting apart from any stored value.
std::string Saved() { return registry::GetSetting("FerrolinkDebug", "Debug", "Startx", "missing"); }

// Any non-zero number loads as checked and "junk" as unchecked. Closing always saves the switch as
// "0" or "1", even when nothing was stored or no "ok" was given: "uncheck" alone saves "0".
TEST(SettingsDialog, LoadsTheSwitchAndSavesItOnClose) {
  struct Case {
    const char* stored;  // nullptr: no setting
    bool checked;
    const char* clicks;
    const char* saved;
  } cases[] = {
      {nullptr, false, "", "0"},
      {"1", true, "", "1"},
      {"2", true, "", "1"},       // any non-zero value is checked
      {"0", false, "check\nok\n", "1"},
      {"1", true, "uncheck\n", "0"},
      {"junk", false, "", "0"},
  };
  for (const Case& c : cases) {
    // A fresh root for each case keeps a value saved by one case out of the next.
    base::ScopedRoot root;
    if (c.stored) { ASSERT_TRUE(registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", c.stored).ok()); }
    SettingsDialog d;
    d.Load("/r/COMDEBUG.TXT");
    EXPECT_EQ(d.Checked(), c.checked) << (c.stored ? c.stored : "none");
    EXPECT_EQ(d.PathVisible(), c.checked);
    std::istringstream in(c.clicks);
    std::ostringstream out;
    RunSettingsDialog("/r/COMDEBUG.TXT", in, out);
    EXPECT_EQ(Saved(), c.saved) << c.clicks;
  }
}

// The output shows the path line right under the box only when the box is checked; an unchecked
// box is never followed by the path.
TEST(SettingsDialog, ShowsVersionPathAndPlacement) {
  base::ScopedRoot root;
  EXPECT_EQ(VersionLabel("1.60.28"), "V: 1 : 60 : 28");
  SettingsDialog d;
  d.Load("/r/COMDEBUG.TXT", 15360, 11520);
  EXPECT_EQ(d.Left(), 5955);
  EXPECT_EQ(d.Top(), 4500);
  EXPECT_EQ(d.PathText(), "/r/COMDEBUG.TXT");
  std::istringstream in("check\nok\n");
  std::ostringstream out;
  RunSettingsDialog("/r/COMDEBUG.TXT", in, out);
  EXPECT_NE(out.str().find("[x] Create Debug File\n/r/COMDEBUG.TXT\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("[ ] Create Debug File\n/r/"), std::string::npos);
}

}  // namespace
}  // namespace fl::agent
