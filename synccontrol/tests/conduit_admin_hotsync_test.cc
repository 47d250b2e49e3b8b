// A whole HotSync after a control registered the agent: the installed agent
// runs from the system folder, reads the control's start-program entry, and
// the settings conduit of the settings program runs cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/hotsync_admin/conduits.h"
#include "synccontrol/conduit_admin.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBin = FL_BIN_DIR;

class ConduitAdminHotSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Run({kBin + "/palmdev", "--device", "palm", "create", "--user", "Ann"});
    Run({kBin + "/hotsync", "users", "add", "Ann"});
    Install();
  }

  int32_t Run(const std::vector<std::string>& argv) {
    const int32_t pid = base::StartProgram(argv);
    const auto code = base::WaitForExit(pid, clock_, std::chrono::seconds(120));
    EXPECT_EQ(code, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "");
    return code.value_or(-1);
  }

  // The product's files in the root's system folder, by the install step.
  // The forms engine's conduit, which the install registers, would fail on a
  // handheld without its application directory: these HotSyncs go without it.
  void Install() {
    Run({kBin + "/flinstall", "--from", kBin});
    Run({kBin + "/hotsync", "conduits", "remove", "LBQL"});
  }

  // Waits for a file that a detached program makes.
  static bool AppearsSoon(const std::function<bool()>& there) {
    for (int i = 0; i < 4000; ++i) {
      if (there()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return there();
  }

  base::ScopedRoot root_;
  base::SystemClock clock_;
};

TEST_F(ConduitAdminHotSyncTest, HotSyncRunsTheRegisteredAgentAndTheSettingsConduit) {
  // A registration made by hand before, of the agent program in the build.
  hotsync::ConduitInfo old;
  old.creator = hotsync::CreatorValue("TAVZ");
  old.libraryFile = "ComConduit.dll";
  old.comClient = kBin + "/FerrolinkExe.exe";
  hotsync::RegisterConduit(old);

  // The host's start-program entry: the agent starts the host program.
  const fs::path marker = root_.Path() / "host-started";
  const fs::path host = root_.Path() / "host.sh";
  base::WriteFileAtomic(host, "#!/bin/sh\necho started > '" + marker.string() + "'\n");
  fs::permissions(host, fs::perms::owner_all);

  auto manager = MakeHotSyncConduitManager();
  auto starter = MakeDetachedStarter();
  ConduitAdmin admin(manager.get(), starter.get());
  const std::string parent = "|HOST45292.5";
  const std::string name = admin.RenameAutoStartConduit("", parent, "Orders");
  admin.SetAutoStartExeName(name, parent, host.string());
  ASSERT_EQ(admin.ChangeMainCreator("calc", kChangeCreatorGuard, "0"), "calc");

  const std::string agent = base::SystemFolder().string() + "/FerrolinkExe.exe";
  EXPECT_EQ(manager->Info(hotsync::CreatorValue("calc")).comClient, agent);
  EXPECT_FALSE(hotsync::FindConduit(hotsync::CreatorValue("TAVZ")));
  EXPECT_TRUE(admin.IsAgentConduitRegistered("calc"));
  // The settings program, started and not waited for, registers the class
  // that the settings conduit names.
  ASSERT_TRUE(AppearsSoon([] { return com::FindClass("FerrolinkPrefs.CNotify").has_value(); }));
  EXPECT_EQ(com::FindClass("FerrolinkPrefs.CNotify")->library,
            base::SystemFolder() / "FerrolinkPrefs.dll");

  const fs::path log = root_.Path() / "hotsync.log";
  const int32_t code = Run({"/bin/sh", "-c", "exec \"$0\" \"$@\" > '" + log.string() + "' 2>&1",
                            kBin + "/hotsync", "sync", "--user", "Ann", "--device", "palm"});
  const std::string out = base::ReadWholeText(log);
  EXPECT_EQ(code, 0) << out;
  EXPECT_THAT(out, HasSubstr("Conduit \"Ferrolink Settings\" ('P0BA'): ok - "
                             "BeginProcess returned"));
  EXPECT_THAT(out, HasSubstr("Conduit \"Ferrolink Activex\" ('calc'): ok - "
                             "the program exited with code 0"));
  EXPECT_THAT(out, Not(HasSubstr("TAVZ")));
  EXPECT_THAT(out, HasSubstr("HotSync completed\n"));
  // The agent that ran read the control's entry and started the host.
  ASSERT_TRUE(AppearsSoon([&] { return fs::exists(marker); })) << out;
  EXPECT_EQ(base::ReadWholeText(marker), "started\n");
}

}  // namespace
}  // namespace fl::synccontrol::testing
