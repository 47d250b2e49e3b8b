// One HotSync, as `hotsync sync` runs it:
//
//   1. find the user and open the handheld (taking its lock); the handheld
//      learns the user's name and id;
//   2. show the progress window: a top-level window "HotSync Progress" with
//      a child whose text tells what is going on; when the HotSync is
//      cancelled (the cancelAfter time, SIGINT/SIGTERM, or a cancel marker
//      made by another process; cancel_triggers.h) the child's text becomes
//      kCancelText and stays so;
//   3. write the session file (session.h) and run every registered conduit,
//      one at a time, ordered by creator: the handheld's lock is given up
//      before each conduit starts and taken back when it has ended. A COM
//      conduit (library "ComConduit.dll") goes to the COM conduit host
//      (com_conduit_host.h); conduits of other libraries go to the runners
//      added with AddRunner (the place for C conduits); a conduit no runner
//      takes is reported and skipped. A conduit that fails or is missing is
//      reported and the run goes on; once the HotSync is cancelled the
//      conduits not yet started are skipped;
//   4. install every queued PDB, PRC and PQA file of the user onto the
//      handheld, deleting each from the queue once installed; a file that
//      fails stays queued and is reported (also after a cancel: what the
//      user queued is never lost, and a cancelled HotSync still delivers
//      what is waiting);
//   5. the handheld's after-HotSync step: launch code 3 to every installed
//      application whose creator owns a database that was created,
//      installed, changed or deleted during this HotSync
//      (handheld_changes.h); then the alarms that are due on the device
//      clock, waiting (on the clock) for those that come due within
//      kPostSyncAlarmWindow, a few rounds at most;
//   6. release the handheld, remove the session file and the windows.
//
// What happened is returned as a SyncReport (sync_report.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"
#include "platform/hotsync/com_conduit_host.h"
#include "platform/hotsync/conduit_runner.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync/sync_report.h"
#include "platform/hotsync_admin/users.h"

namespace fl::hotsync {

// How long after the installs hotsync waits for alarms that come due.
inline constexpr base::Duration kPostSyncAlarmWindow = std::chrono::seconds(5);
inline constexpr int kPostSyncAlarmRounds = 4;
// The progress window.
inline constexpr std::string_view kProgressClass = "HotSyncProgress";
inline constexpr std::string_view kProgressTitle = "HotSync Progress";
inline constexpr std::string_view kStatusClass = "Static";

struct SyncOptions {
  std::string userName;
  // The handheld: a device name (a folder in HandheldFolder()) or a path
  // to a device folder; empty: the default device, by the rule every tool
  // shares (handheld/device_choice.h).
  std::string device;
  // Cancels the HotSync this long after it started.
  std::optional<base::Duration> cancelAfter;
  int32_t syncType = 0;  // 0 neither side, 1 the desktop, 2 the handheld
  // The desktop of the progress window (nullptr: desktop::Current()).
  desktop::Desktop* desktop = nullptr;
  // The clock of the handheld and of every wait (nullptr: the desktop's).
  base::Clock* clock = nullptr;
  // SIGINT and SIGTERM cancel the HotSync (the program sets this; a second
  // signal ends the process as usual).
  bool handleSignals = false;
  // Progress lines (the HotSync log); nullptr: none.
  std::ostream* log = nullptr;
};

class HotSync {
 public:
  explicit HotSync(SyncOptions options);
  ~HotSync();
  // Runners are asked in the order added, before the COM conduit host.
  void AddRunner(std::unique_ptr<ConduitRunner> runner);
  // Runs the HotSync. Throws HotSyncError when it cannot start (no such
  // user, no handheld, the handheld is held by another process, no
  // desktop); everything after the start is reported in the SyncReport.
  SyncReport Run();

 private:
  SyncOptions options_;
  std::vector<std::unique_ptr<ConduitRunner>> runners_;
};

// The device folder SyncOptions::device names (see there). Throws
// HotSyncError when no device lives there or the choice is left open.
std::filesystem::path ResolveDeviceFolder(std::string_view device);

}  // namespace fl::hotsync
