/*
 * Tests the C conduit runner through whole HotSyncs inside a simulated desktop world. Each run
 * registers one conduit, whose library is the probe or a bad path, and spawns a simulated
 * "hotsync" process whose only runner is a CConduitRunner. The test then checks the report, the
 * log and the record the probe left on the handheld. SetUp creates the user and the device once
 * per test; the root, clock and world are shared by every run in that test.
 */
#include "platform/base/testing/temp.h"
// C conduits in a HotSync: loaded by their absolute path, given the
// properties record and the Sync Manager's host of the running HotSync.
#include "platform/hotsync/c_conduit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/desktop/sim_desktop.h"
#include "platform/handheld/device.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/hotsync/run.h"
#include "platform/syncmgr/syncmgr.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
using fl::handheld::Device;

// FL_BIN_DIR is supplied by the build: the folder where the probe library and the helper programs
// are built.
const fs::path kProbe = fs::path(FL_BIN_DIR) / "HotSyncTestCConduit.dll";

ConduitInfo CConduit(const char* creator, const std::string& library) {
  ConduitInfo c;
  c.creator = CreatorValue(creator);
  c.libraryFile = library;
  c.displayName = "Probe";
  return c;
}

class CConduitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddUser("Ann Lee");
    deviceFolder_ = Device::FolderForName("dev");
    Device::Create(deviceFolder_);
  }

  // The conduit stays registered after the run. A test that makes several runs must remove it, as
  // the failure cases do.
  SyncReport RunSync(const ConduitInfo& conduit, std::optional<base::Duration> cancelAfter = {}) {
    RegisterConduit(conduit);
    SyncReport report;
    // The lambda fills report by reference. It is read only after world_.Run() has driven the
    // simulated processes to their end.
    world_.Spawn("hotsync", [&](fl::desktop::SimProcess& p) {
      SyncOptions options;
      options.userName = "Ann Lee";
      options.device = "dev";
      options.desktop = &p;
      options.log = &log_;
      // Empty means no cancel timer. Duration{0} cancels before the first conduit is started.
      options.cancelAfter = cancelAfter;
      HotSync hotsync(options);
      hotsync.AddRunner(std::make_unique<CConduitRunner>());
      report = hotsync.Run();
    });
    world_.Run();
    return report;
  }

  // The probe's record, or "" when it made none.
  std::string ProbeRecord() {
    // Opens the device only after the HotSync has released it. Only record 0 is read, the single
    // record the probe writes.
    auto dev = Device::Open(deviceFolder_, clock_);
    const auto db = dev->FindDatabase("CProbe");
    // A zero id means the probe never created its database.
    if (db == 0) return "";
    handheld::OpenId ref = 0;
    EXPECT_EQ(dev->OpenDatabase(db, handheld::kModeReadOnly, &ref), handheld::kErrNone);
    handheld::LocalID chunk = 0;
    EXPECT_EQ(dev->QueryRecord(ref, 0, &chunk), handheld::kErrNone);
    const auto bytes = dev->ChunkBytes(chunk);
    dev->CloseDatabase(ref);
    return std::string(bytes.begin(), bytes.end());
  }

  fl::base::ScopedRoot root_;
  fl::base::VirtualClock clock_;
  fl::desktop::SimWorld world_{clock_};
  fs::path deviceFolder_;
  std::ostringstream log_;
};

TEST_F(CConduitTest, TheConduitRunsWithTheUserTheCreatorAndTheHandheldOfTheHotSync) {
  const SyncReport report = RunSync(CConduit("QLCn", kProbe.string()));
  ASSERT_EQ(report.conduits.size(), 1u);
  EXPECT_EQ(report.conduits[0].status, StepStatus::kOk) << report.conduits[0].detail;
  EXPECT_NE(report.conduits[0].detail.find("\"C Probe\" 1.2"), std::string::npos) << report.conduits[0].detail;
  // The record holds the user's name, the creator's value as eight hex digits, and a yield result
  // of 0.
  EXPECT_EQ(ProbeRecord(), "Ann Lee|514c436e|0");
  EXPECT_NE(log_.str().find("Log: probe ran"), std::string::npos) << log_.str();
  // The database the conduit left open was closed and written back, and the
  // host is gone: a late call reaches nothing.
  EXPECT_EQ(fl::syncmgr::AttachedHost(), nullptr);
  EXPECT_EQ(report.ExitCode(), 0);
}

TEST_F(CConduitTest, AFailingResultOrAMissingLibraryFailsTheConduitAndTheHotSyncGoesOn) {
  struct Case {
    const char* creator;
    std::string library;
    const char* detail;
  };
  // Three separate failures: a creator the probe answers with an error code, a library file that
  // does not exist, and an existing library the runner does not accept as a C conduit.
  const std::vector<Case> cases = {
      {"fail", kProbe.string(), "returned 0x100B"},
      {"miss", (root_.Path() / "NoSuch.dll").string(), "is missing"},
      {"none", (fs::path(FL_BIN_DIR) / "Sync20.dll").string(), "is no C conduit"},
  };
  for (const auto& c : cases) {
    const SyncReport report = RunSync(CConduit(c.creator, c.library));
    const ConduitOutcome* mine = nullptr;
    for (const auto& o : report.conduits)
      if (o.conduit.creator == CreatorValue(c.creator)) mine = &o;
    ASSERT_NE(mine, nullptr) << c.creator;
    EXPECT_EQ(mine->status, StepStatus::kFailed) << c.creator;
    EXPECT_NE(mine->detail.find(c.detail), std::string::npos) << mine->detail;
    EXPECT_EQ(report.ExitCode(), 1);
    // Removes the conduit so the next case's HotSync runs only its own.
    RemoveConduit(CreatorValue(c.creator));
  }
}

TEST_F(CConduitTest, AConduitIsNotStartedOnceTheHotSyncIsCancelled) {
  // The timer fires at zero, before any conduit starts.
  RunSync(CConduit("QLCn", kProbe.string()), base::Duration{0});
  // Cancelled before the conduit ran: it is skipped and made nothing.
  EXPECT_EQ(ProbeRecord(), "");
}

TEST_F(CConduitTest, OnlyAbsoluteLibraryPathsAreCConduits) {
  EXPECT_TRUE(IsCConduit(CConduit("QLCn", "/opt/QletCn40.dll")));
  // A relative library path is not taken for a C conduit.
  EXPECT_FALSE(IsCConduit(CConduit("QLCn", "QletCn40.dll")));
  // An absolute path whose file name is ComConduit.dll is not taken for one either.
  EXPECT_FALSE(IsCConduit(CConduit("QLCn", "/x/ComConduit.dll")));
}

TEST_F(CConduitTest, ConfigureCallsTheConduitsEntryWithAPreferenceRecord) {
  // The probe's ConfigureConduit writes 7 and 9 into the preference record, and these come back as
  // first and second.
  const ConfigureResult r = ConfigureCConduit(CConduit("QLCn", kProbe.string()));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.first, 7);
  EXPECT_EQ(r.second, 9);
  // A library that does not exist makes configuring throw rather than return a result.
  EXPECT_THROW(ConfigureCConduit(CConduit("QLCn", (root_.Path() / "x.dll").string())), HotSyncError);
}

}  // namespace
}  // namespace fl::hotsync
