/*
 * Each test drives a HotSync run through a fixture that creates the user "Ann", an empty handheld
 * folder "dev" and Ann's install queue. RunSync starts the run inside a simulated desktop process.
 * It fills in the user, device, desktop and log, lets a test add runners before Run, and stores a
 * thrown HotSyncError in error_ instead of failing the test. Tests then check the returned
 * SyncReport, the log, the files left in the queue and the handheld reopened afterwards.
 * RecordingApp reports its launches through the global g_launches, which SetUp points at the
 * fixture and TearDown clears.
 */
#include "platform/base/testing/temp.h"
// One HotSync run in this process, on a simulated desktop and a virtual
// clock: installs, the after-HotSync step, cancelling, and the conduit
// runners (the extension point for C conduits).
#include "platform/hotsync/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/root.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"
#include "platform/handheld/os.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
using fl::handheld::Device;
using fl::handheld::FourCC;

// A PDB image of a one-record database.
std::vector<uint8_t> MakePdb(const fs::path& scratch, const std::string& name, uint32_t creator) {
  // The scratch handheld is created only on the first call, so several images can be built in the
  // same folder; only the exported bytes leave this function.
  if (!Device::IsDeviceFolder(scratch)) Device::Create(scratch);
  auto dev = Device::Open(scratch);
  fl::handheld::LocalID id = 0;
  EXPECT_EQ(dev->CreateDatabase(name, creator, FourCC("DATA"), false, &id), fl::handheld::kErrNone);
  fl::handheld::OpenId ref = 0;
  EXPECT_EQ(dev->OpenDatabase(id, fl::handheld::kModeReadWrite, &ref), fl::handheld::kErrNone);
  uint16_t index = fl::handheld::kMaxRecordIndex;
  const uint8_t data[] = {1, 2, 3};
  dev->AddRecord(ref, &index, data, 0, 0, nullptr);
  dev->CloseDatabase(ref);
  std::vector<uint8_t> bytes;
  // ExportImage fills bytes with the database as a PDB file image, which Queue can drop into the
  // install queue.
  EXPECT_EQ(dev->ExportImage(id, bytes), fl::handheld::kErrNone);
  return bytes;
}

// Records the launch codes it gets; on code 3 it sets its alarm 2 s ahead.
std::vector<std::pair<uint32_t, uint16_t>>* g_launches = nullptr;

// A handheld application that stands in for a real one, so a test can see which launch codes
// hotsync sends to each creator.
class RecordingApp final : public fl::handheld::Application {
 public:
  explicit RecordingApp(uint32_t creator) : creator_(creator) {}
  uint32_t PilotMain(fl::handheld::Os& os, uint16_t cmd, void*, uint16_t) override {
    if (g_launches) g_launches->push_back({creator_, cmd});
    if (cmd == fl::handheld::kLaunchSyncNotify) {
      uint16_t card = 0;
      fl::handheld::LocalID self = 0;
      // The app asks for its own database ID, so the alarm it sets targets itself.
      os.SysCurAppDatabase(&card, &self);
      // The due time is two seconds after the handheld clock's current value, so on the fixture's
      // virtual clock it comes due while hotsync is still waiting.
      os.AlmSetAlarm(0, self, 1, os.TimGetSeconds() + 2, false);
    }
    return 0;
  }

 private:
  uint32_t creator_;
};

// Builds an application database that holds the app mark resource. ASSERT_EQ returns from this
// void function on the first failure. Flush writes the changes to the folder before the caller
// closes the device.
void InstallApp(Device& dev, const std::string& name, uint32_t creator) {
  fl::handheld::LocalID id = 0;
  ASSERT_EQ(dev.CreateDatabase(name, creator, fl::handheld::kTypeApplication, true, &id),
            fl::handheld::kErrNone);
  fl::handheld::OpenId ref = 0;
  ASSERT_EQ(dev.OpenDatabase(id, fl::handheld::kModeReadWrite, &ref), fl::handheld::kErrNone);
  ASSERT_EQ(dev.PutResource(ref, fl::handheld::kAppMarkResType, fl::handheld::kAppMarkResId,
                            fl::handheld::MakeAppMark()),
            fl::handheld::kErrNone);
  dev.CloseDatabase(ref);
  dev.Flush();
}

// A runner for conduits of the library "Test.dll": it runs `body`.
class TestRunner final : public ConduitRunner {
 public:
  explicit TestRunner(std::function<ConduitOutcome(const ConduitInfo&, ConduitContext&)> body)
      : body_(std::move(body)) {}
  // The library name must equal "Test.dll" exactly; any other conduit is not handled by this
  // runner.
  bool Handles(const ConduitInfo& c) const override { return c.libraryFile == "Test.dll"; }
  ConduitOutcome Run(const ConduitInfo& c, ConduitContext& ctx) override { return body_(c, ctx); }

 private:
  std::function<ConduitOutcome(const ConduitInfo&, ConduitContext&)> body_;
};

// CreatorValue throws a ComError unless creator is exactly four characters; "aaaa" gives the
// display name "Conduit aaaa".
ConduitInfo Conduit(const char* creator, const char* library, const char* client = "") {
  ConduitInfo c;
  c.creator = CreatorValue(creator);
  c.libraryFile = library;
  c.comClient = client;
  c.displayName = std::string("Conduit ") + creator;
  return c;
}

class RunTest : public ::testing::Test {
 protected:
  // The user comes first because the install queue folder is derived from the user's folder.
  void SetUp() override {
    user_ = AddUser("Ann");
    deviceFolder_ = Device::FolderForName("dev");
    Device::Create(deviceFolder_);
    queue_ = fl::syncsuite::InstallQueueFolder(user_.folder);
    fs::create_directories(queue_);
    g_launches = &launches_;
  }
  // Cleared so that a RecordingApp launched after this fixture is gone cannot write into its
  // destroyed vector.
  void TearDown() override { g_launches = nullptr; }

  // Any file name and content can be queued, including files that are not PDB images.
  void Queue(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(queue_ / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // options is taken by value and completed inside the process body; userName falls back to "Ann"
  // only when it is left empty. If Run throws, the returned report stays default-constructed and
  // error_ holds the message.
  SyncReport RunSync(SyncOptions options = {},
                     std::function<void(HotSync&)> setup = {}) {
    SyncReport report;
    // Spawn only registers the body, which captures report, options and setup by reference;
    // world_.Run() below is what executes it, so report and error_ are set only once Run returns.
    world_.Spawn("hotsync", [&](fl::desktop::SimProcess& p) {
      options.userName = options.userName.empty() ? "Ann" : options.userName;
      options.device = "dev";
      options.desktop = &p;
      options.log = &log_;
      HotSync hotsync(options);
      if (setup) setup(hotsync);
      try {
        report = hotsync.Run();
      } catch (const HotSyncError& e) {
        error_ = e.what();
      }
    });
    world_.Run();
    return report;
  }

  // Opens the handheld on the fixture's virtual clock. While the returned device is alive, the
  // handheld is held (see CannotStartWithoutUserOrHandheld).
  std::unique_ptr<Device> OpenDevice() { return Device::Open(deviceFolder_, clock_); }

  fl::base::ScopedRoot root_;
  fl::base::VirtualClock clock_;
  // Members are constructed in declaration order, so clock_ must stay declared before world_,
  // which takes it.
  fl::desktop::SimWorld world_{clock_};
  HotSyncUser user_;
  fs::path deviceFolder_;
  fs::path queue_;
  std::ostringstream log_;
  std::string error_;
  std::vector<std::pair<uint32_t, uint16_t>> launches_;
};

// A valid image is installed and removed from the queue. Corrupt bytes fail and a non-.pdb file is
// skipped, and both stay in the queue. One failure makes the exit code 1.
TEST_F(RunTest, InstallsQueuedDatabasesAndKeepsWhatFails) {
  Queue("Good.pdb", MakePdb(root_.Path() / "scratch", "Good DB", FourCC("TEST")));
  Queue("Bad.pdb", {1, 2, 3, 4, 5});
  Queue("notes.txt", {'h', 'i'});
  auto report = RunSync();
  ASSERT_EQ(error_, "");
  ASSERT_EQ(report.installs.size(), 3u);
  std::map<std::string, InstallOutcome> byName;
  // Installs are looked up by file name, so the test does not depend on the order in which the
  // queue is processed.
  for (const auto& i : report.installs) byName[i.file.filename().string()] = i;
  EXPECT_EQ(byName["Good.pdb"].status, StepStatus::kOk);
  EXPECT_EQ(byName["Bad.pdb"].status, StepStatus::kFailed);
  EXPECT_EQ(byName["notes.txt"].status, StepStatus::kSkipped);
  EXPECT_FALSE(fs::exists(queue_ / "Good.pdb"));
  EXPECT_TRUE(fs::exists(queue_ / "Bad.pdb"));
  EXPECT_TRUE(fs::exists(queue_ / "notes.txt"));
  EXPECT_EQ(report.ExitCode(), 1);
  EXPECT_NE(log_.str().find("Bad.pdb: FAILED"), std::string::npos) << log_.str();

  auto dev = OpenDevice();
  EXPECT_NE(dev->FindDatabase("Good DB"), 0u);
  // The handheld learned its user.
  EXPECT_EQ(dev->Settings().user.name, "Ann");
  EXPECT_EQ(dev->Settings().user.id, static_cast<uint32_t>(user_.id));
}

TEST_F(RunTest, TellsChangedApplicationsAndDeliversTheirAlarms) {
  {
    auto dev = OpenDevice();
    InstallApp(*dev, "Companion", FourCC("TAVZ"));
    InstallApp(*dev, "Idle", FourCC("IDLE"));
  }
  // Both creators get a RecordingApp factory for the length of the test. Only Logo's creator TAVZ
  // receives a queued database, so IDLE is expected to get no launch at all.
  fl::handheld::AppRegistration tavz(FourCC("TAVZ"), [] { return std::make_unique<RecordingApp>(FourCC("TAVZ")); });
  fl::handheld::AppRegistration idle(FourCC("IDLE"), [] { return std::make_unique<RecordingApp>(FourCC("IDLE")); });
  Queue("Logo.pdb", MakePdb(root_.Path() / "scratch", "Logo", FourCC("TAVZ")));

  auto report = RunSync();
  ASSERT_EQ(error_, "");
  EXPECT_EQ(report.ExitCode(), 0) << log_.str();
  // Only the application whose creator changed is told; its alarm two
  // seconds later comes due while hotsync waits, and is delivered as 6, 7.
  const std::vector<std::pair<uint32_t, uint16_t>> expected = {
      {FourCC("TAVZ"), fl::handheld::kLaunchSyncNotify},
      {FourCC("TAVZ"), fl::handheld::kLaunchAlarmTriggered},
      {FourCC("TAVZ"), fl::handheld::kLaunchDisplayAlarm},
  };
  EXPECT_EQ(launches_, expected);
  // One alarm is delivered, and report.launches lists only the sync notification, not the two
  // alarm launch codes.
  EXPECT_EQ(report.alarmsDelivered, 1);
  ASSERT_EQ(report.launches.size(), 1u);
  EXPECT_EQ(report.launches[0], "launch code 3 to 'TAVZ' (result 0)");
  EXPECT_FALSE(OpenDevice()->GetAlarm(FourCC("TAVZ")));
}

// Four conduits: aaaa goes to TestRunner and succeeds, Unknown.dll has no runner and is skipped,
// and both COM conduits fail, the first with error 429 for an unregistered client.
TEST_F(RunTest, RunnersGetTheSessionAndTheFreeHandheld) {
  RegisterConduit(Conduit("aaaa", "Test.dll"));
  RegisterConduit(Conduit("bbbb", "Unknown.dll"));
  RegisterConduit(Conduit("cccc", "ComConduit.dll", "Not.Registered"));
  RegisterConduit(Conduit("dddd", "ComConduit.dll", "relative/prog"));
  Session seen;
  std::optional<Session> fromFile;
  bool deviceFree = false;
  SyncOptions options;
  // syncType is passed through unchanged to the session the conduit sees.
  options.syncType = 2;
  auto report = RunSync(options, [&](HotSync& h) {
    h.AddRunner(std::make_unique<TestRunner>([&](const ConduitInfo&, ConduitContext& ctx) {
      seen = ctx.RunningSession();
      fromFile = ReadSessionFile(seen.sessionFile);
      // Device::Open throws while hotsync still holds the handheld, so deviceFree becomes true
      // only if hotsync released it before running the conduit.
      try {
        // hotsync gave up the handheld: the conduit can take it.
        auto dev = Device::Open(seen.deviceFolder, ctx.Clock());
        deviceFree = true;
        fl::handheld::LocalID id = 0;
        dev->CreateDatabase("From conduit", FourCC("TEST"), FourCC("DATA"), false, &id);
        dev->Flush();
      } catch (const std::exception&) {
      }
      return ConduitOutcome{};
    }));
  });
  ASSERT_EQ(error_, "");
  EXPECT_TRUE(deviceFree);
  EXPECT_EQ(seen.userName, "Ann");
  EXPECT_EQ(seen.userId, user_.id);
  EXPECT_EQ(seen.userFolder, fs::absolute(fl::base::HotSyncDataRoot() / "Ann"));
  EXPECT_EQ(seen.deviceFolder, fs::absolute(deviceFolder_));
  EXPECT_EQ(seen.installQueue, queue_);
  EXPECT_EQ(seen.syncType, 2);
  EXPECT_NE(seen.progressWindow, 0u);
  EXPECT_EQ(fromFile, seen);  // what a conduit program reads

  ASSERT_EQ(report.conduits.size(), 4u);
  EXPECT_EQ(report.conduits[0].status, StepStatus::kOk);
  EXPECT_EQ(report.conduits[1].status, StepStatus::kSkipped);
  EXPECT_EQ(report.conduits[2].status, StepStatus::kFailed);
  EXPECT_NE(report.conduits[2].detail.find("error 429"), std::string::npos) << report.conduits[2].detail;
  EXPECT_EQ(report.conduits[3].status, StepStatus::kFailed);
  EXPECT_EQ(report.ExitCode(), 1);
  // hotsync took the handheld back and cleaned up after itself.
  EXPECT_NE(OpenDevice()->FindDatabase("From conduit"), 0u);
  EXPECT_FALSE(fs::exists(seen.sessionFile));
}

TEST_F(RunTest, CancellingShowsTheTextInAChildOfTheProgressWindow) {
  RegisterConduit(Conduit("aaaa", "Test.dll"));
  RegisterConduit(Conduit("bbbb", "Test.dll"));
  Queue("Good.pdb", MakePdb(root_.Path() / "scratch", "Good DB", FourCC("TEST")));
  int runs = 0;
  std::vector<fl::desktop::WindowInfo> windows;
  Session seen;
  bool markerSeen = false;
  SyncOptions options;
  // On the virtual clock the cancel comes 30 s into the run, so the conduit's one-second pumps
  // reach it well before the 1000-pump limit.
  options.cancelAfter = std::chrono::seconds(30);
  auto report = RunSync(options, [&](HotSync& h) {
    h.AddRunner(std::make_unique<TestRunner>([&](const ConduitInfo&, ConduitContext& ctx) {
      ++runs;
      seen = ctx.RunningSession();
      // Pump lets hotsync's own work, including the timed cancel, happen while the conduit waits.
      for (int i = 0; i < 1000 && !ctx.Cancelled(); ++i) ctx.Pump(std::chrono::seconds(1));
      windows = ctx.Desktop().EnumWindows();
      markerSeen = fs::exists(CancelMarkerFor(seen.sessionFile));
      return ConduitOutcome{};
    }));
  });
  ASSERT_EQ(error_, "");
  EXPECT_EQ(runs, 1);  // the second conduit is not started after the cancel
  EXPECT_TRUE(markerSeen);
  int children = 0;
  // Exactly one window may carry the cancel text, and its parent must be the progress window,
  // which is itself top-level and titled kProgressTitle.
  for (const auto& w : windows) {
    if (w.text != kCancelText) continue;
    EXPECT_NE(w.parent, fl::desktop::kNoWindow) << "the cancel text is in a top-level window";
    EXPECT_EQ(w.parent, seen.progressWindow);
    ++children;
  }
  EXPECT_EQ(children, 1);
  for (const auto& w : windows) {
    if (w.handle == seen.progressWindow) {
      EXPECT_EQ(w.parent, fl::desktop::kNoWindow);
      EXPECT_EQ(w.text, kProgressTitle);
    }
  }
  ASSERT_EQ(report.conduits.size(), 2u);
  EXPECT_EQ(report.conduits[1].status, StepStatus::kSkipped);
  EXPECT_TRUE(report.cancelled);
  // A cancelled run reports exit code 3; the second conduit is skipped, but the queued install is
  // still done.
  EXPECT_EQ(report.ExitCode(), 3);
  // What was queued is still delivered.
  EXPECT_NE(OpenDevice()->FindDatabase("Good DB"), 0u);
}

TEST_F(RunTest, ATimedCancelReachesAConduitThatNeverLetsHotSyncRun) {
  // On the real clock the cancel marker is made by a timer of its own, so an
  // in-process conduit that keeps hotsync's thread busy still learns of it.
  RegisterConduit(Conduit("aaaa", "Test.dll"));
  fl::base::SystemClock realClock;
  bool cancelling = false;
  SyncOptions options;
  options.clock = &realClock;
  options.cancelAfter = std::chrono::milliseconds(300);
  // The conduit blocks hotsync's thread with real sleeps and polls every 10 ms, up to about 30 s,
  // for the 300 ms cancel.
  auto report = RunSync(options, [&](HotSync& h) {
    h.AddRunner(std::make_unique<TestRunner>([&](const ConduitInfo&, ConduitContext& ctx) {
      // IsHotSyncCancelling finds the session through kSessionEnv, so the variable is set to this
      // run's session file for the length of the loop.
      fl::base::ScopedEnv env(kSessionEnv, ctx.RunningSession().sessionFile.string());
      for (int i = 0; i < 3000 && !cancelling; ++i) {
        cancelling = IsHotSyncCancelling();
        if (!cancelling) realClock.SleepFor(std::chrono::milliseconds(10));
      }
      return ConduitOutcome{};
    }));
  });
  ASSERT_EQ(error_, "");
  ASSERT_EQ(report.conduits.size(), 1u);
  // The conduit returned normally, so its step counts as Ok even though the run was cancelled.
  EXPECT_EQ(report.conduits[0].status, StepStatus::kOk);  // it did run
  EXPECT_TRUE(cancelling);
  EXPECT_TRUE(report.cancelled);
}

// Two refusals: an unknown user name, and a handheld that is held by an open device.
TEST_F(RunTest, CannotStartWithoutUserOrHandheld) {
  SyncOptions options;
  options.userName = "Nobody";
  RunSync(options);
  EXPECT_NE(error_.find("no HotSync user named \"Nobody\""), std::string::npos) << error_;

  // error_ is cleared so that the second check cannot match text left from the first run.
  error_.clear();
  auto holder = OpenDevice();  // another process holds the handheld
  RunSync();
  EXPECT_NE(error_.find("cannot be used"), std::string::npos) << error_;
}

}  // namespace
}  // namespace fl::hotsync
