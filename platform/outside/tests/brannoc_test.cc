// Brannoc.exe /REGSERVER makes the settings conduit's class creatable, and
// its object does nothing and succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/com/client_notify.h"

namespace fl::outside {
namespace {

namespace fs = std::filesystem;

// Runs the built program with its output discarded. Gives its exit status, or -1 when the process
// did not exit normally, for example when killed by a signal.
int Brannoc(const std::string& args) {
  const std::string cmd = (fs::path(FL_BIN_DIR) / "Brannoc.exe").string() + " " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Brannoc, RegserverRegistersTheSettingsConduitClass) {
  base::ScopedRoot root;
  EXPECT_FALSE(com::FindClass("FerrolinkPrefs.CNotify"));
  ASSERT_EQ(Brannoc("/REGSERVER"), 0);
  // Looked up in lower case to show that class names match regardless of case.
  auto reg = com::FindClass("ferrolinkprefs.cnotify");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->library.filename(), "FerrolinkPrefs.dll");
  auto notify = com::CreateInstanceAs<com::IPDClientNotify>("FerrolinkPrefs.CNotify");
  EXPECT_FALSE(notify->IPDClientNotify_BeginProcess());
  EXPECT_EQ(Brannoc("/unregserver"), 0);
  EXPECT_FALSE(com::FindClass("FerrolinkPrefs.CNotify"));
}

// An empty command line and an unknown switch both exit 2, while --help exits 0.
TEST(Brannoc, UsageErrorsExitTwo) {
  base::ScopedRoot root;
  EXPECT_EQ(Brannoc(""), 2);
  EXPECT_EQ(Brannoc("/INSTALL"), 2);
  EXPECT_EQ(Brannoc("--help"), 0);
}

}  // namespace
}  // namespace fl::outside
