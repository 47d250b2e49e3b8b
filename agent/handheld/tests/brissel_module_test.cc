// Brissel runs from Brissel.dll in the system folder, as in a process that
// does not link it (hotsync after a HotSync).
#include "agent/handheld/brissel.h"

#include "platform/base/root.h"
#include "platform/handheld/tests/handheld_test_support.h"

namespace fl::agent::brissel {
namespace {

using namespace fl::handheld;
using namespace fl::handheld::testing;

using BrisselModule = HandheldDeviceTest;

TEST_F(BrisselModule, TheInstalledMarkRunsBrisselFromTheSystemFolder) {
  std::filesystem::create_directories(base::SystemFolder());
  std::filesystem::copy_file(std::filesystem::path(FL_BIN_DIR) / kLibraryFile,
                             base::SystemFolder() / kLibraryFile);
  pdb::PdbImage app = AppImage("Brissel", "TAVZ", true, kVersion);
  app.resources[1].data = MakeAppMark(kLibraryFile);
  Import(app);
  ASSERT_FALSE(RegisteredApplication(kCreator));
  uint32_t result = 9;
  ASSERT_EQ(dev_->Launch(kCreator, kLaunchSyncNotify, nullptr, 0, &result), kErrNone);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(dev_->GetAlarm(kCreator));
}

}  // namespace
}  // namespace fl::agent::brissel
