#include "agent/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync/suite_link.h"
#include "platform/registry/settings.h"

namespace fl::agent {

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

// SIGINT and SIGTERM cancel the session of the agent run as a program: the
// handler only raises the flag, which the session's cancel polls read, so
// the controls still get ENDCANCEL, and the work files and the closing line
// are still seen to. A second signal ends the process as usual.
volatile sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int) { g_stopSignal = 1; }

class StopSignals {
 public:
  StopSignals() {
    g_stopSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  static bool Raised() { return g_stopSignal != 0; }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace

void InitTempPaths(SessionState& state) {
  fs::path folder;
  try {
    folder = base::TempFolder();
  } catch (...) {
  }
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) folder = ProgramFolder();
  state.debugFilePath = folder / std::string(kDebugFileName);
  state.workFolder = folder / std::string(kWorkFolderName);
  fs::create_directory(state.workFolder, ec);
}

bool ReadDebugSwitch() {
  try {
    const auto v = ParseInt32(registry::GetSetting("FerrolinkDebug", "Debug", "Startx", "0"));
    return v && *v != 0;
  } catch (...) {
    return false;
  }
}

int32_t ReadDebugMode() {
  try {
    const auto v = ParseInt32(registry::GetSetting("Ferrolink", "Debug", "Value", "0"));
    return v && *v == 5397 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

bool ProgramLauncher::IsRunning(const std::string& path) { return IsProcessRunning(path); }

void ProgramLauncher::Start(const std::string& path) {
  // The host outlives the HotSync: nothing of the HotSync's process, its
  // output or its session goes with it.
  // A program named by the settings is code: it runs only when no one but
  // this user or the system can have written or swapped it.
  base::StartOptions options;
  options.detached = true;
  options.removedEnv = {hotsync::kSessionEnv};
  options.checkedCode = true;
  base::StartProgram({path}, options);
}

bool IsProcessRunning(std::string_view name) {
  try {
    return base::IsProgramFileRunning(fs::path(name));
  } catch (...) {
  }
  return false;
}

void StartPendingPrograms(ProgramLauncher& launcher) {
  registry::SettingPairs pairs;
  try {
    auto all = registry::GetAllSettings("Ferrolink", "StrtPrc");
    if (!all) return;
    pairs = *all;
  } catch (...) {
    return;
  }
  for (const auto& [key, value] : pairs) {
    try {
      if (base::EqualsIgnoringCase(value, "0")) continue;
      std::error_code ec;
      const fs::path path(value);
      uintmax_t length = 0;
      if (fs::is_regular_file(path, ec)) {
        length = fs::file_size(path, ec);
        if (ec) length = 0;
      }
      if (length == 0) {
        registry::DeleteSetting("Ferrolink", "StrtPrc", key);
        continue;
      }
      // A program is started by its absolute path, never through a shell.
      if (!path.is_absolute()) continue;
      if (!launcher.IsRunning(value)) launcher.Start(value);
    } catch (const base::SystemError& e) {
      // A program refused by the rule of code stays in the settings; why it
      // did not run is told once, as every program's errors.
      if (e.Errno() == EACCES) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.what());
    } catch (...) {
    }
  }
}

std::exception_ptr RunSession(SessionState& state, desktop::Desktop& desk, HandheldOps& ops,
                              const Timings& timings, std::function<bool()> cancelSource) {
  state.debugLog = ReadDebugSwitch();
  InitTempPaths(state);
  state.recordBuffer.assign(65001, 0);
  state.transferBuffer.assign(65001, 0);
  std::exception_ptr failure;
  bool foreign = false;  // not a std::exception: passed on after the clean-up
  {
    Agent agent(desk, ops, state, timings);
    agent.SetCancelSource(std::move(cancelSource));
    try {
      agent.Load();
      state.sessionRunning = true;
      state.syncCancelled = false;
      agent.MainLoop();
      // The main loop ends the session itself; pump while it has not.
      while (state.sessionRunning) desk.PumpWait(std::chrono::milliseconds(50));
    } catch (const std::exception& e) {
      state.record.Set(e.what());
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
      foreign = true;
    }
    state.sessionRunning = false;
    agent.Unload();
  }
  state.recordBuffer.assign(1, 0);
  state.transferBuffer.assign(1, 0);
  if (foreign) std::rethrow_exception(failure);
  return failure;
}

void DeleteWorkFiles(const SessionState& state) {
  std::error_code ec;
  for (const char* ext : {"pdb", "pqa", "prc", "Tmp"}) {
    for (fs::directory_iterator it(state.workFolder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // "*.pdb" matches every name whose extension is "pdb", ".pdb" itself
      // included.
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      if (!base::EqualsIgnoringCase(std::string_view(name).substr(dot + 1), ext)) continue;
      std::error_code ec2;
      if (it->is_regular_file(ec2)) fs::remove(it->path(), ec2);
    }
    ec.clear();
  }
}

void WriteClosingLine(const SessionState& state) {
  WriteDebugLine(state, TaggedLine(state, kClosingTag));
}

std::exception_ptr RunHotSyncStart(bool programStart, ProgramLauncher* launcher) {
  SessionState state;
  ProgramLauncher defaultLauncher;
  // The in-process start leaves signals to HotSync Manager, whose process
  // it runs in.
  std::optional<StopSignals> signals;
  if (programStart) {
    signals.emplace();
    StartPendingPrograms(launcher != nullptr ? *launcher : defaultLauncher);
    state.debugMode = ReadDebugMode();
  }
  std::exception_ptr failure;
  try {
    desktop::Desktop& desk = desktop::Current();
    std::unique_ptr<hotsync::SuiteLink> link;
    if (const auto session = hotsync::CurrentSession()) {
      try {
        link = hotsync::ConnectSyncSuite(*session, desk.clock());
      } catch (const std::exception& e) {
        // The controls are still served; every handheld operation then
        // reports that no handheld is connected.
        state.record.Set(e.what());
      }
    } else {
      hotsync::UseHotSyncUsers();
    }
    // The work folder is known before the operations are made: the logo
    // database is built there.
    InitTempPaths(state);
    SuiteOps ops(state.record, state.debugMode, state.workFolder);
    failure = RunSession(state, desk, ops, Timings{}, [programStart] {
      return (programStart && StopSignals::Raised()) || hotsync::IsHotSyncCancelling();
    });
    link.reset();
  } catch (const std::exception& e) {
    state.record.Set(e.what());
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (state.debugFilePath.empty()) InitTempPaths(state);
  if (programStart) DeleteWorkFiles(state);
  WriteClosingLine(state);
  return failure;
}

com::Variant ConduitInfoValue(int32_t infoType) {
  switch (infoType) {
    case 0: return com::Variant("TAV Ferrolink Generic Conduit");
    case 1: return com::Variant(int32_t{0x10000000});
    case 2: return com::Variant(int32_t{0});
    case 3: return com::Variant(1.0);
    default: return com::Variant();
  }
}

}  // namespace fl::agent
