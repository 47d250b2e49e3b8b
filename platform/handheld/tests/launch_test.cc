// On-device applications: what makes one run, launches, alarms, switching,
// sounds, and the clean-up after a launch.
#include <functional>

#include "platform/base/root.h"

#include "platform/handheld/os.h"
#include "platform/handheld/tests/handheld_test_support.h"

namespace fl::handheld {
namespace {

using namespace fl::handheld::testing;

// An application whose PilotMain is a test's lambda; it records the launch
// codes it saw.
struct ScriptedApp : Application {
  // If body is empty, PilotMain returns 0.
  std::function<uint32_t(Os&, uint16_t, void*)> body;
  // Points at the fixture's seen_, so every instance a registration creates appends to the same
  // vector, across launches and sub-launches alike.
  std::vector<uint16_t>* seen;
  // The last launch-flags argument is ignored.
  uint32_t PilotMain(Os& os, uint16_t cmd, void* pbp, uint16_t) override {
    if (seen) seen->push_back(cmd);
    return body ? body(os, cmd, pbp) : 0;
  }
};

class HandheldLaunchTest : public HandheldDeviceTest {
 protected:
  AppRegistration Register(uint32_t creator, std::function<uint32_t(Os&, uint16_t, void*)> body) {
    // The factory captures this, so each app it makes records into this fixture's seen_. Tests
    // keep the returned registration in a local for as long as the test runs.
    return AppRegistration(creator, [this, body] {
      auto app = std::make_unique<ScriptedApp>();
      app->body = body;
      app->seen = &seen_;
      return app;
    });
  }
  // "TAVZ", which sets an alarm two seconds ahead when told of a HotSync.
  AppRegistration RegisterAlarmInTwoSeconds() {
    return Register(FourCC("TAVZ"), [](Os& os, uint16_t cmd, void*) {
      if (cmd == kLaunchSyncNotify) {
        LocalID self = 0;
        os.SysCurAppDatabase(nullptr, &self);
        // The alarm is set for now plus 2 seconds. If the launch happens at t, FireDueAlarms finds
        // nothing at t or t+1 and fires at t+2.
        os.AlmSetAlarm(0, self, 0, os.TimGetSeconds() + 2, true);
      }
      return 0u;
    });
  }
  std::vector<uint16_t> seen_;
};

TEST_F(HandheldLaunchTest, RunsOnlyWhileItsMarkedDatabaseIsInstalled) {
  // seen_ ends up holding only one kLaunchNormal, because the refused launches never reach
  // PilotMain.
  auto reg = Register(FourCC("TAVZ"), [](Os&, uint16_t, void*) { return 7u; });
  uint32_t result = 0;
  // Registered, but nothing installed.
  EXPECT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrAppNotFound);
  // Installed without the simulator's mark.
  Import(AppImage("Brissel", "TAVZ", false));
  EXPECT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrAppNotRunnable);
  // Marked: it runs.
  Import(AppImage("Brissel", "TAVZ", true));
  EXPECT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrNone);
  EXPECT_EQ(result, 7u);
  // Deleted again: it no longer runs.
  ASSERT_EQ(dev_->DeleteDatabase(dev_->FindDatabase("Brissel")), kErrNone);
  EXPECT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrAppNotFound);
  EXPECT_EQ(seen_, std::vector<uint16_t>{kLaunchNormal});
  // Marked but no implementation in this process.
  Import(AppImage("Other", "OTHR", true));
  // OTHR is installed and marked but has no registration in this process.
  EXPECT_EQ(dev_->Launch(FourCC("OTHR"), kLaunchNormal, nullptr, 0, &result), kErrNoImplementation);
}

TEST_F(HandheldLaunchTest, TheNewestVersionRunsAndFindsItsOwnResources) {
  std::string logo;
  // Returns 1 if its own Tbmp 1000 is not found; otherwise it returns the version of the database
  // it is running from.
  auto reg = Register(FourCC("TAVZ"), [&](Os& os, uint16_t, void*) {
    MemHandle h = os.DmGetResource(FourCC("Tbmp"), 1000);
    if (!h) return 1u;
    auto* p = static_cast<const char*>(os.MemHandleLock(h));
    logo.assign(p, os.MemHandleSize(h));
    os.MemHandleUnlock(h);
    os.DmReleaseResource(h);
    LocalID self = 0;
    os.SysCurAppDatabase(nullptr, &self);
    uint16_t version = 0;
    os.DmDatabaseInfo(0, self, nullptr, nullptr, &version, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
    return uint32_t(version);
  });
  // Versions 11 and 12 share a creator; a result of 12 shows that the newer database was chosen.
  Import(AppImage("Old", "TAVZ", true, 11));
  Import(AppImage("New", "TAVZ", true, 12));
  uint32_t result = 0;
  ASSERT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrNone);
  EXPECT_EQ(result, 12u);
  EXPECT_EQ(logo, "logo bitmap");
}

TEST_F(HandheldLaunchTest, AnAlarmArrivesWhenTheDeviceClockReachesIt) {
  auto reg = RegisterAlarmInTwoSeconds();
  Import(AppImage("Brissel", "TAVZ"));
  ASSERT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchSyncNotify, nullptr, 0, nullptr), kErrNone);
  ASSERT_TRUE(dev_->GetAlarm(FourCC("TAVZ")));
  EXPECT_EQ(dev_->FireDueAlarms(), 0);
  clock_.Advance(base::seconds(1));
  EXPECT_EQ(dev_->FireDueAlarms(), 0);
  clock_.Advance(base::seconds(1));
  EXPECT_EQ(dev_->FireDueAlarms(), 1);
  // Delivering the alarm launches the app twice, with kLaunchAlarmTriggered and then
  // kLaunchDisplayAlarm, after the original kLaunchSyncNotify.
  EXPECT_EQ(seen_, (std::vector<uint16_t>{kLaunchSyncNotify, kLaunchAlarmTriggered, kLaunchDisplayAlarm}));
  EXPECT_FALSE(dev_->GetAlarm(FourCC("TAVZ")));  // delivered once
  clock_.Advance(base::seconds(10));
  // Ten seconds later nothing fires again.
  EXPECT_EQ(dev_->FireDueAlarms(), 0);
}

TEST_F(HandheldLaunchTest, AlarmsSurviveTheProcess) {
  auto reg = RegisterAlarmInTwoSeconds();
  Import(AppImage("Brissel", "TAVZ"));
  // Its return value is not checked here; the Reopen below means the alarm can only fire if it was
  // stored in the device folder.
  dev_->Launch(FourCC("TAVZ"), kLaunchSyncNotify, nullptr, 0, nullptr);
  Reopen();
  clock_.Advance(base::seconds(2));
  EXPECT_EQ(dev_->FireDueAlarms(), 1);
}

TEST_F(HandheldLaunchTest, SwitchesSoundsAndSubLaunchesAreRecorded) {
  // The launcher's body also records into seen_, which is why the 99 sub-launch code shows up
  // there.
  auto launcher = Register(FourCC("lnch"), [](Os&, uint16_t, void*) { return 5u; });
  Import(AppImage("Launcher", "lnch"));
  auto reg = Register(FourCC("TAVZ"), [](Os& os, uint16_t, void*) {
    uint32_t rom = 0;
    os.FtrGet(kSysFileCreator, kSysFtrNumROMVersion, &rom);
    // The sound is played only on ROM 3.0 or later; the second half of the test drops to ROM 2 to
    // check that branch.
    if (rom >= MakeRomVersion(3, 0, 0, 0, 0)) {
      SndCommand c;
      c.param1 = 80;
      c.param2 = 300;
      c.param3 = 127;
      os.SndDoCmd(nullptr, &c, true);
    }
    DmSearchState st;
    uint16_t card = 0;
    LocalID lnch = 0;
    // A nonzero return from DmGetNextDatabaseByTypeCreator means the launcher was not found, and
    // the body then returns 1 instead of the sub-launch result.
    if (os.DmGetNextDatabaseByTypeCreator(true, &st, kTypeApplication, FourCC("lnch"), true, &card,
                                          &lnch))
      return 1u;
    uint32_t sub = 0;
    os.SysAppLaunch(0, lnch, 0, 99, nullptr, &sub);
    // The switch is expected only to be recorded as pending: seen_ gets no second kLaunchNormal,
    // and PendingSwitch names lnch.
    os.SysUIAppSwitch(0, lnch, kLaunchNormal, nullptr);
    // 22 is the length of the string.
    os.WinDrawChars("SET NEW DATE TIME DONE", 22, 50, 0);
    return sub;
  });
  Import(AppImage("Brissel", "TAVZ"));
  uint32_t result = 0;
  ASSERT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result), kErrNone);
  EXPECT_EQ(result, 5u);
  ASSERT_TRUE(dev_->PendingSwitch());
  EXPECT_EQ(dev_->PendingSwitch()->first, FourCC("lnch"));
  EXPECT_EQ(seen_, (std::vector<uint16_t>{kLaunchNormal, 99}));
  bool sound = false;
  for (const auto& e : dev_->Events())
    if (e.kind == DeviceEvent::Kind::kSound) sound = e.a == 80 && e.b == 300 && e.c == 127;
  EXPECT_TRUE(sound);
  ASSERT_FALSE(dev_->DrawLog().empty());
  EXPECT_EQ(dev_->DrawLog().back().text, "SET NEW DATE TIME DONE");
  // ROM 2: no sound.
  DeviceSettings s = dev_->Settings();
  s.romVersion = MakeRomVersion(2, 0);
  dev_->SetSettings(s);
  // Only events added after this point are checked, because the first launch already recorded a
  // sound.
  const size_t before = dev_->Events().size();
  dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, &result);
  for (size_t i = before; i < dev_->Events().size(); ++i)
    EXPECT_NE(dev_->Events()[i].kind, DeviceEvent::Kind::kSound);
}

TEST_F(HandheldLaunchTest, WhatALaunchLeavesOpenIsClosedAndWrittenBack) {
  // The body leaves behind an open database, a busy and locked record, a loose database handle, a
  // memory block and an open file stream.
  auto reg = Register(FourCC("TAVZ"), [](Os& os, uint16_t, void*) {
    os.DmCreateDatabase(0, "Leaky", FourCC("TAVZ"), FourCC("DATA"), false);
    DmOpenRef db = os.DmOpenDatabase(0, os.DmFindDatabase(0, "Leaky"), kModeReadWrite);
    uint16_t at = 0;
    MemHandle h = os.DmNewRecord(db, &at, 3);
    void* p = os.MemHandleLock(h);
    os.DmWrite(p, 0, "abc", 3);
    os.DmNewHandle(db, 8);
    os.MemPtrNew(100);
    Err err;
    os.FileOpen(0, "LeakyStream", FourCC("TEMP"), 0, kFileModeReadWrite, &err);
    return 0u;  // returns with the database open, the record busy and locked
  });
  Import(AppImage("Brissel", "TAVZ"));
  ASSERT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, nullptr), kErrNone);
  const LocalID db = dev_->FindDatabase("Leaky");
  ASSERT_NE(db, 0u);
  EXPECT_FALSE(dev_->IsOpen(db));
  EXPECT_FALSE(dev_->IsOpen(dev_->FindDatabase("LeakyStream")));
  int leaks = 0;
  for (const auto& e : dev_->Events()) leaks += e.kind == DeviceEvent::Kind::kFatal;
  // The test requires at least five fatal events, one or more for the things left behind, without
  // fixing which event matches which.
  EXPECT_GE(leaks, 5);
  // Written back with the launch.
  Reopen();
  OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(dev_->FindDatabase("Leaky"), kModeReadOnly, &ref), kErrNone);
  LocalID c = 0;
  ASSERT_EQ(dev_->QueryRecord(ref, 0, &c), kErrNone);
  EXPECT_EQ(dev_->ChunkBytes(c), Bytes("abc"));
  uint8_t attr = 0;
  dev_->RecordInfo(ref, 0, &attr, nullptr, nullptr);
  EXPECT_FALSE(attr & kRecAttrBusy);
}

TEST_F(HandheldLaunchTest, AnApplicationThatThrowsEndsItsLaunchOnly) {
  auto reg = Register(FourCC("TAVZ"), [](Os& os, uint16_t, void*) -> uint32_t {
    os.DmCreateDatabase(0, "Before", 1, 2, false);
    // The database created before the throw stays in storage, Launch reports kErrAppFailed, and
    // the current application goes back to 0.
    throw Fatal("bad handle");
  });
  Import(AppImage("Brissel", "TAVZ"));
  EXPECT_EQ(dev_->Launch(FourCC("TAVZ"), kLaunchNormal, nullptr, 0, nullptr), kErrAppFailed);
  EXPECT_NE(dev_->FindDatabase("Before"), 0u);  // storage as it stood survives
  EXPECT_EQ(dev_->CurrentApplication(), 0u);
}

// A program that does not link an application runs it from the library its
// mark names, in the system folder.
TEST_F(HandheldLaunchTest, AnApplicationCanLiveInALibraryOfTheSystemFolder) {
  pdb::PdbImage app = AppImage("Module App", "LIBA");
  // Replaces the code 1 mark with one that names a library file instead of an implementation
  // linked into the process.
  app.resources[1].data = MakeAppMark("HandheldTestApp.so");
  Import(app);
  uint32_t result = 0;
  // Not in the system folder yet.
  EXPECT_EQ(dev_->Launch(FourCC("LIBA"), kLaunchNormal, nullptr, 0, &result), kErrNoImplementation);
  // FL_BIN_DIR is where the build places HandheldTestApp.so; it has to be copied into the system
  // folder before the launch can find it.
  std::filesystem::copy_file(std::string(FL_BIN_DIR) + "/HandheldTestApp.so",
                             base::SystemFolder() / "HandheldTestApp.so");
  ASSERT_EQ(dev_->Launch(FourCC("LIBA"), kLaunchSyncNotify, nullptr, 0, &result), kErrNone);
  // The result 1003 and the record contents below are produced by that library's code; the test
  // only checks them.
  EXPECT_EQ(result, 1003u);
  OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(dev_->FindDatabase("From the module"), kModeReadOnly, &ref), kErrNone);
  LocalID c = 0;
  ASSERT_EQ(dev_->QueryRecord(ref, 0, &c), kErrNone);
  EXPECT_EQ(dev_->ChunkBytes(c), (std::vector<uint8_t>{kLaunchSyncNotify, 0x5A}));
  dev_->CloseDatabase(ref);
}

TEST_F(HandheldLaunchTest, MarksAreStrict) {
  // A mark made with no library name parses to an empty string.
  EXPECT_EQ(ParseAppMark(MakeAppMark()), std::optional<std::string>(""));
  EXPECT_EQ(ParseAppMark(MakeAppMark("Brissel.dll")), std::optional<std::string>("Brissel.dll"));
  // A library name that is a relative path leaving its folder, or an absolute path, is rejected.
  EXPECT_FALSE(ParseAppMark(MakeAppMark("../evil.so")));
  EXPECT_FALSE(ParseAppMark(MakeAppMark("/abs/evil.so")));
  EXPECT_FALSE(ParseAppMark(Bytes("FLSIMAP")));
  // Application marks and library marks do not parse as each other, and a library mark must name a
  // library.
  EXPECT_FALSE(ParseAppMark(MakeLibraryMark("Z.lib")));
  EXPECT_EQ(ParseLibraryMark(MakeLibraryMark("Z.lib")), std::optional<std::string>("Z.lib"));
  EXPECT_FALSE(ParseLibraryMark(MakeLibraryMark("")));
}

}  // namespace
}  // namespace fl::handheld
