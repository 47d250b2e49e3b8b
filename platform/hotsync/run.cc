/*
 * Runs one HotSync from start to end. HotSync::Run finds the user, the device folder, the desktop
 * and the clock, then builds a HotSyncRun and calls Start, RunConduits and Finish in that order.
 * Start must come first: it opens the handheld, creates the windows and writes the session file
 * that Poll and Cancel need. HotSyncRun is also the ConduitContext handed to each conduit, which
 * calls back into Pump, Cancelled and LogLine. A cancel, once seen, stays for the rest of the run,
 * and the destructor undoes whatever Start managed to set up, even when Start threw partway
 * through.
 */
#include "platform/hotsync/run.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/device.h"
#include "platform/handheld/device_choice.h"
#include "platform/hotsync/cancel_triggers.h"
#include "platform/hotsync/handheld_changes.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/hotsync/suite_link.h"
#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::hotsync {

namespace {

namespace fs = std::filesystem;
using fl::handheld::Device;

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The creator goes through CreatorText as a signed value and comes back wrapped in single quotes,
// as in the log and report lines.
std::string CreatorName(uint32_t creator) { return "'" + CreatorText(static_cast<int32_t>(creator)) + "'"; }

std::string ConduitName(const ConduitInfo& c) {
  // A registration with no display name is shown by its COM client name.
  std::string name = c.displayName.empty() ? c.comClient : c.displayName;
  return Quoted(name) + " (" + CreatorName(static_cast<uint32_t>(c.creator)) + ")";
}

// Only these three extensions count; InstallQueue reports any other queued file as skipped and
// leaves it where it is.
bool IsDatabaseFile(const fs::path& file) {
  return fl::base::HasExtension(file.string(), ".pdb") || fl::base::HasExtension(file.string(), ".prc") ||
         fl::base::HasExtension(file.string(), ".pqa");
}

// Every reference member points into HotSync::Run's frame or the HotSync object, so an instance
// must not outlive the Run call that built it.
class HotSyncRun final : public ConduitContext {
 public:
  HotSyncRun(const SyncOptions& options, desktop::Desktop& desk, base::Clock& clock,
             SyncReport& report, const std::vector<std::unique_ptr<ConduitRunner>>& runners)
      : options_(options), desktop_(desk), clock_(clock), report_(report), runners_(runners) {}

  // The timer is killed first, so Poll cannot fire during teardown. Resetting device_ gives up the
  // handheld. The session file and cancel marker are removed only once a session file was written,
  // and removal errors are ignored through ec.
  ~HotSyncRun() override {
    if (timer_ != 0) desktop_.KillTimer(timer_);
    cancelTimer_.reset();
    signals_.reset();
    if (top_ != desktop::kNoWindow) desktop_.DestroyWindow(top_);
    device_.reset();
    std::error_code ec;
    if (!session_.sessionFile.empty()) {
      fs::remove(session_.sessionFile, ec);
      fs::remove(CancelMarkerFor(session_.sessionFile), ec);
    }
  }

  // Any failure here throws HotSyncError, which ends the run before any conduit. The user's name
  // and id are written to the handheld only when they differ from what it already holds.
  void Start(const HotSyncUser& user, const fs::path& deviceFolder) {
    // The handheld, locked for this HotSync.
    if (!OpenDevice(deviceFolder)) {
      throw HotSyncError("the handheld " + deviceFolder.string() + " cannot be used: " + deviceError_);
    }
    auto settings = device_->Settings();
    if (settings.user.name != user.name || settings.user.id != static_cast<uint32_t>(user.id)) {
      settings.user.name = user.name;
      settings.user.id = static_cast<uint32_t>(user.id);
      device_->SetSettings(settings);
    }
    // This snapshot is the baseline that Finish compares against to find the creators whose
    // databases changed during the HotSync.
    before_ = TakeSnapshot(*device_);

    // The progress window.
    desktop::WindowShape top;
    top.className = std::string(kProgressClass);
    top.text = std::string(kProgressTitle);
    top_ = desktop_.CreateWindow(std::move(top));
    if (top_ == desktop::kNoWindow) throw HotSyncError("cannot create the progress window");
    desktop::WindowShape status;
    status.parent = top_;
    status.className = std::string(kStatusClass);
    status.text = "Connecting with the handheld";
    status_ = desktop_.CreateWindow(std::move(status));
    if (status_ == desktop::kNoWindow) throw HotSyncError("cannot create the progress window");

    // The session handed to the conduits.
    std::error_code ec;
    session_.userName = user.name;
    session_.userId = user.id;
    session_.dataRoot = fs::absolute(fl::base::HotSyncDataRoot(), ec);
    session_.userFolder = session_.dataRoot / user.folder;
    fs::create_directories(session_.userFolder, ec);
    session_.deviceFolder = fs::absolute(deviceFolder, ec);
    try {
      session_.installQueue = fl::syncsuite::InstallQueueFolder(user.folder);
    } catch (const std::exception& e) {
      throw HotSyncError("the user's install queue cannot be used: " + std::string(e.what()));
    }
    session_.syncType = options_.syncType;
    session_.hotsyncPid = static_cast<int32_t>(::getpid());
    session_.progressWindow = top_;
    // Files left by dead HotSync processes are cleared before this process writes its own.
    RemoveStaleSessionFiles();
    const fs::path file = SessionFileFor(session_.hotsyncPid);
    // A marker left under this same pid by an earlier process would otherwise cancel the new
    // HotSync at its first Poll.
    fs::remove(CancelMarkerFor(file), ec);
    try {
      WriteSessionFile(file, session_);
    } catch (const std::exception& e) {
      throw HotSyncError("cannot write the session file: " + std::string(e.what()));
    }
    // sessionFile is set only after the write succeeds, and Poll does nothing while it is empty,
    // so no cancel is checked before this point.
    session_.sessionFile = file;

    signals_ = std::make_unique<SignalGuard>(options_.handleSignals, CancelMarkerFor(file));
    if (options_.cancelAfter) {
      // The deadline always runs on clock_ and is checked in Poll. The CancelTimer, also given the
      // marker path, is made only for a real clock; with a virtual clock the deadline alone
      // cancels.
      deadline_.emplace(clock_, *options_.cancelAfter);
      if (!clock_.IsVirtual()) {
        cancelTimer_ = std::make_unique<CancelTimer>(*options_.cancelAfter, CancelMarkerFor(file));
      }
    }
    // While the desktop pumps messages, Poll runs every 100 ms.
    timer_ = desktop_.SetTimer(std::chrono::milliseconds(100), [this] { Poll(); });
    UseHotSyncUsers();

    Log("HotSync started for " + Quoted(user.name) + " (id " + std::to_string(user.id) +
        ") with the handheld " + session_.deviceFolder.string());
    // A cancel that is already pending, such as a signal or an elapsed deadline, is seen before
    // any conduit starts.
    Poll();
  }

  // If the registrations cannot be read, a problem is reported and the loop runs over an empty
  // list, so Finish still installs the queue.
  void RunConduits(ComConduitRunner& comRunner) {
    std::vector<ConduitInfo> conduits;
    try {
      conduits = ListConduits();
    } catch (const std::exception& e) {
      Problem(std::string("cannot read the conduit registrations: ") + e.what());
    }
    for (const auto& conduit : conduits) {
      Poll();
      ConduitOutcome outcome;
      outcome.conduit = conduit;
      ConduitRunner* runner = nullptr;
      // The first added runner that handles the conduit wins; the COM runner is asked only when
      // none does.
      for (const auto& r : runners_) {
        if (r->Handles(conduit)) {
          runner = r.get();
          break;
        }
      }
      if (runner == nullptr && comRunner.Handles(conduit)) runner = &comRunner;
      // The runner is picked before the cancel check, but once cancelled every remaining conduit
      // is skipped and still appears in the report.
      if (cancelled_) {
        outcome.status = StepStatus::kSkipped;
        outcome.detail = "not run: the HotSync was cancelled";
      } else if (runner == nullptr) {
        outcome.status = StepStatus::kSkipped;
        outcome.detail = "not run: no conduit host for the library " + Quoted(conduit.libraryFile);
      } else {
        SetStatus("Synchronizing " + (conduit.displayName.empty() ? conduit.comClient : conduit.displayName));
        // The conduit opens the handheld itself, so it must not be held here. It is reopened
        // afterwards; if that fails, device_ stays null, later conduits still run, and Finish
        // tries once more.
        device_.reset();  // the conduit takes the handheld
        try {
          outcome = runner->Run(conduit, *this);
          // Whatever the runner returns, the report names the registration that was run.
          outcome.conduit = conduit;
        } catch (const std::exception& e) {
          outcome.status = StepStatus::kFailed;
          outcome.detail = e.what();
        }
        if (!OpenDevice(session_.deviceFolder)) {
          Problem("the handheld could not be taken back after the conduit " + ConduitName(conduit) +
                  ": " + deviceError_);
        }
      }
      Log("Conduit " + ConduitName(conduit) + ": " + std::string(StepStatusName(outcome.status)) +
          (outcome.detail.empty() ? "" : " - " + outcome.detail));
      report_.conduits.push_back(std::move(outcome));
    }
  }

  // If the handheld cannot be reopened, nothing is installed, notified or flushed, and the queued
  // files stay queued.
  void Finish(const HotSyncUser& user) {
    Poll();
    if (!device_ && !OpenDevice(session_.deviceFolder)) {
      Problem("the handheld cannot be opened: the queued files stay queued and no application "
              "was told (" + deviceError_ + ")");
      return;
    }
    SetStatus("Installing");
    InstallQueue(user);
    // The comparison comes after the installs, so creators of newly installed databases are
    // notified too.
    const std::set<uint32_t> touched = TouchedCreators(before_, TakeSnapshot(*device_));
    SetStatus("Finishing");
    NotifyApplications(touched);
    DeliverAlarms();
    // The pending switch holds a creator and a launch code; it is only reported here.
    if (auto sw = device_->PendingSwitch()) {
      report_.launches.push_back("the handheld switches to " + CreatorName(sw->first) +
                                 " (launch code " + std::to_string(sw->second) + ")");
      Log("Handheld: " + report_.launches.back());
    }
    try {
      // A failed write-back is reported as a problem rather than thrown, so the report still comes
      // back.
      device_->Flush();
    } catch (const std::exception& e) {
      Problem(std::string("the handheld could not be written back: ") + e.what());
    }
    Poll();
    report_.cancelled = cancelled_;
    if (cancelled_) {
      Log("HotSync cancelled");
    } else {
      Log(report_.Failed() ? "HotSync completed with errors" : "HotSync completed");
    }
  }

  // ---- ConduitContext ----
  const Session& RunningSession() const override { return session_; }
  desktop::Desktop& Desktop() override { return desktop_; }
  base::Clock& Clock() override { return clock_; }
  // Polling both before and after the wait lets a cancel that arrives during the wait reach the
  // conduit as soon as it asks.
  void Pump(base::Duration maxWait) override {
    Poll();
    desktop_.PumpWait(maxWait);
    Poll();
  }
  bool Cancelled() override {
    Poll();
    return cancelled_;
  }
  void LogLine(const std::string& line) override { Log(line); }

 private:
  // On failure device_ is left null and deviceError_ holds the reason. The handheld is reopened
  // after every conduit, but its load problems are logged only on the first successful open.
  bool OpenDevice(const fs::path& folder) {
    try {
      device_ = Device::Open(folder, clock_);
      if (!problemsLogged_) {
        problemsLogged_ = true;
        for (const auto& p : device_->LoadProblems()) {
          Log("Handheld: " + p.file.filename().string() + " skipped: " + p.reason);
        }
      }
      return true;
    } catch (const std::exception& e) {
      deviceError_ = e.what();
      device_.reset();
      return false;
    }
  }

  // Runs even after a cancel, so queued files are still delivered.
  void InstallQueue(const HotSyncUser& user) {
    std::vector<fs::path> files;
    try {
      files = fl::syncsuite::QueuedFiles(user.folder);
    } catch (const std::exception& e) {
      Problem(std::string("cannot read the install queue: ") + e.what());
      return;
    }
    for (const auto& file : files) {
      InstallOutcome out;
      out.file = file;
      if (!IsDatabaseFile(file)) {
        out.status = StepStatus::kSkipped;
        out.detail = "not a handheld database (PDB, PRC or PQA); left in the queue";
      } else {
        fl::handheld::LocalID id = 0;
        std::string why;
        fl::handheld::Err err = fl::handheld::kErrNone;
        try {
          // An exception from the import is treated like kErrCorruptDatabase, and its message
          // becomes the detail.
          err = device_->ImportFile(file, false, &id, &why);
        } catch (const std::exception& e) {
          err = fl::handheld::kErrCorruptDatabase;
          why = e.what();
        }
        if (err != fl::handheld::kErrNone) {
          out.status = StepStatus::kFailed;
          out.detail = fl::handheld::ErrText(err) + (why.empty() ? "" : ": " + why) +
                       "; left in the queue";
        } else {
          fl::handheld::DatabaseInfo info;
          device_->GetDatabaseInfo(id, info);
          out.detail = "installed as " + Quoted(info.name);
          std::error_code ec;
          // A file leaves the queue only after a successful import; if removing it fails, the
          // database stays installed and a problem is reported.
          if (!fs::remove(file, ec)) {
            Problem("installed " + file.filename().string() +
                    " but could not remove it from the queue: " + ec.message());
          }
        }
      }
      Log("Install " + file.filename().string() + ": " + std::string(StepStatusName(out.status)) +
          " - " + out.detail);
      report_.installs.push_back(std::move(out));
    }
  }

  // A creator with no application (LocalID 0) or one that cannot run is silently passed over. A
  // failed launch is reported and the loop goes on.
  void NotifyApplications(const std::set<uint32_t>& touched) {
    for (uint32_t creator : touched) {
      const fl::handheld::LocalID app = device_->FindApplication(creator);
      if (app == 0 || !device_->IsRunnable(app)) continue;
      uint32_t result = 0;
      fl::handheld::Err err = fl::handheld::kErrNone;
      try {
        err = device_->Launch(creator, fl::handheld::kLaunchSyncNotify, nullptr, 0, &result);
      } catch (const std::exception& e) {
        Problem("launch code 3 to " + CreatorName(creator) + " failed: " + e.what());
        continue;
      }
      if (err != fl::handheld::kErrNone) {
        Problem("launch code 3 to " + CreatorName(creator) + " failed: " + fl::handheld::ErrText(err));
        continue;
      }
      report_.launches.push_back("launch code 3 to " + CreatorName(creator) + " (result " +
                                 std::to_string(result) + ")");
      Log("Handheld: " + report_.launches.back());
    }
  }

  // Up to kPostSyncAlarmRounds rounds. Example: now 1000, alarms 0, 1003 and 1010, window 5 s. The
  // zero alarm is ignored, 1003 is within 3 s so next = 1003, and 1010 is beyond the window.
  // Nothing is due yet, so the run waits 3 s and then fires.
  void DeliverAlarms() {
    const int64_t window =
        std::chrono::duration_cast<std::chrono::seconds>(kPostSyncAlarmWindow).count();
    for (int round = 0; round < kPostSyncAlarmRounds; ++round) {
      const uint32_t now = device_->ClockSeconds();
      bool dueNow = false;
      std::optional<uint32_t> next;
      for (const auto& a : device_->Settings().alarms) {
        if (a.seconds == 0) continue;
        if (a.seconds <= now) {
          dueNow = true;
        } else if (static_cast<int64_t>(a.seconds) - now <= window) {
          next = next ? std::min(*next, a.seconds) : a.seconds;
        }
      }
      // Stops when nothing is due and nothing comes due within the window.
      if (!dueNow && !next) break;
      if (!dueNow) {
        const base::Duration wait = std::chrono::seconds(*next - now);
        // When clock_ is the desktop's own clock, the wait pumps the desktop, so the Poll timer
        // and the windows keep running. Any other clock is slept on directly.
        if (&clock_ == &desktop_.clock()) {
          desktop_.PumpFor(wait);
        } else {
          clock_.SleepFor(wait);
        }
      }
      int delivered = 0;
      try {
        delivered = device_->FireDueAlarms();
      } catch (const std::exception& e) {
        Problem(std::string("an alarm could not be delivered: ") + e.what());
        break;
      }
      report_.alarmsDelivered += delivered;
      if (delivered > 0) Log("Handheld: " + std::to_string(delivered) + " alarm(s) delivered");
      // Something was due but nothing fired; another round would see the same alarms, so the loop
      // stops.
      if (delivered == 0 && dueNow) break;
    }
  }

  // After a cancel the status text is left alone, so kCancelText stays.
  void SetStatus(const std::string& text) {
    if (!cancelled_ && status_ != desktop::kNoWindow) desktop_.SetText(status_, text);
  }

  // A cancel can come from a signal, a marker made by another process, or the deadline. Once
  // cancelled_ is set this returns at once, so Cancel runs only once.
  void Poll() {
    if (cancelled_ || session_.sessionFile.empty()) return;
    std::error_code ec;
    const bool cancel = (signals_ && signals_->Signalled()) ||
                        fs::exists(CancelMarkerFor(session_.sessionFile), ec) ||
                        (deadline_ && deadline_->Expired());
    if (cancel) Cancel();
  }

  void Cancel() {
    cancelled_ = true;
    // Writing the marker here lets conduits and other processes see the cancel through the marker
    // file.
    MakeCancelMarker(CancelMarkerFor(session_.sessionFile));
    if (status_ != desktop::kNoWindow) desktop_.SetText(status_, kCancelText);
    Log("Cancelling the HotSync");
  }

  void Problem(const std::string& text) {
    report_.problems.push_back(text);
    Log("Problem: " + text);
  }

  void Log(const std::string& line) {
    // endl flushes each line, so the log is current if the process ends abruptly.
    if (options_.log != nullptr) *options_.log << line << std::endl;
  }

  const SyncOptions& options_;
  desktop::Desktop& desktop_;
  base::Clock& clock_;
  SyncReport& report_;
  const std::vector<std::unique_ptr<ConduitRunner>>& runners_;
  // Null while a conduit holds the handheld or after a failed reopen.
  std::unique_ptr<Device> device_;
  std::string deviceError_;
  HandheldSnapshot before_;
  Session session_;
  desktop::Hwnd top_ = desktop::kNoWindow;
  desktop::Hwnd status_ = desktop::kNoWindow;
  desktop::TimerId timer_ = 0;
  std::unique_ptr<SignalGuard> signals_;
  std::unique_ptr<CancelTimer> cancelTimer_;
  std::optional<base::Deadline> deadline_;
  bool problemsLogged_ = false;
  // Never cleared once set.
  bool cancelled_ = false;
};

}  // namespace

HotSync::HotSync(SyncOptions options) : options_(std::move(options)) {}
HotSync::~HotSync() = default;

void HotSync::AddRunner(std::unique_ptr<ConduitRunner> runner) {
  // A null runner is ignored.
  if (runner) runners_.push_back(std::move(runner));
}

// Failures before or during Start throw HotSyncError; from RunConduits on, everything goes into
// the returned report.
SyncReport HotSync::Run() {
  auto user = FindUserByName(options_.userName);
  if (!user) {
    throw HotSyncError("there is no HotSync user named " + Quoted(options_.userName) +
                       " (add one with \"hotsync users add NAME\")");
  }
  const fs::path deviceFolder = ResolveDeviceFolder(options_.device);
  desktop::Desktop* desk = options_.desktop;
  if (desk == nullptr) {
    try {
      desk = &desktop::Current();
    } catch (const std::exception& e) {
      throw HotSyncError(std::string("the desktop cannot be used: ") + e.what());
    }
  }
  // With no clock given, the desktop's clock is used. DeliverAlarms then pumps the desktop instead
  // of sleeping.
  base::Clock& clock = options_.clock != nullptr ? *options_.clock : desk->clock();

  SyncReport report;
  report.user = *user;
  report.deviceFolder = deviceFolder;
  ComConduitRunner comRunner;
  // report, comRunner and runners_ all outlive run, which holds references to them.
  HotSyncRun run(options_, *desk, clock, report, runners_);
  run.Start(*user, deviceFolder);
  run.RunConduits(comRunner);
  run.Finish(*user);
  return report;
}

// Errors from ChooseDeviceFolder come back as HotSyncError with the same message.
fs::path ResolveDeviceFolder(std::string_view device) {
  fs::path folder;
  try {
    folder = fl::handheld::ChooseDeviceFolder(device);
  } catch (const std::exception& e) {
    throw HotSyncError(e.what());
  }
  if (!Device::IsDeviceFolder(folder)) {
    // With no device named, the message points at the default handheld folder, not at the chosen
    // path.
    if (device.empty()) {
      throw HotSyncError("there is no handheld in " + fl::base::HandheldFolder().string() +
                         " (create one with palmdev create)");
    }
    throw HotSyncError(folder.string() + ": not a handheld folder");
  }
  return folder;
}

}  // namespace fl::hotsync
