/*
 * Runs and configures C conduits. LoadConduit resolves a registration's absolute library path and
 * loads it. Run reads the conduit's name and version through its entry points, fills a properties
 * record, and calls OpenConduit while a RunHost is attached to the Sync Manager; it then turns the
 * result into a ConduitOutcome. RunHost opens the handheld only when the conduit first asks for
 * it, and forwards yields, cancel checks and log entries to the ConduitContext. AttachedHost ties
 * the attachment to a scope, so the host is detached and the handheld released when OpenConduit
 * returns, even by exception.
 */
#include "platform/hotsync/c_conduit.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/scoped_env.h"
#include "platform/base/text.h"
#include "platform/handheld/device.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/syncmgr/syncmgr.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::hotsync {

namespace {

namespace fs = std::filesystem;

// The Sync Manager's host for one C conduit's run: the handheld opened when
// the conduit first reaches for it, HotSync's pump, its cancel and its log.
class RunHost final : public syncmgr::Host {
 public:
  explicit RunHost(ConduitContext& context) : context_(context) {}

  handheld::Device* Device() override {
    // The device is opened at most once: after a failed open, failed_ makes every later call
    // return null without retrying or logging again.
    if (!device_ && !failed_) {
      try {
        device_ = handheld::Device::Open(context_.RunningSession().deviceFolder, context_.Clock());
      } catch (const std::exception& e) {
        failed_ = true;
        context_.LogLine(std::string("The conduit cannot reach the handheld: ") + e.what());
      }
    }
    return device_.get();
  }
  // The conduit's yield pumps the desktop without waiting, so a conduit that keeps the thread busy
  // still lets the desktop run and a cancel be noticed.
  void Yield(uint16_t) override { context_.Pump(base::Duration{0}); }
  bool Cancelled() override { return context_.Cancelled(); }
  void Log(std::string_view text, int32_t activity, bool timestamp) override {
    std::string line = "Log: ";
    if (timestamp) {
      const base::CivilTime t = context_.Clock().LocalNow();
      char stamp[16];
      // Fixed-width HH:MM:SS plus a space, e.g. 9:05:03 gives "09:05:03 ", well inside the 16-byte
      // buffer.
      std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
      line += stamp;
    }
    switch (activity) {
      case SYNC_LOG_START: line += "start "; break;
      case SYNC_LOG_SUCCEEDED: line += "OK "; break;
      case SYNC_LOG_FAILED: line += "FAILED "; break;
      default: break;
    }
    // An activity other than the three known ones adds no word, and the text follows directly.
    line += text;
    // An entry without text ends at its activity's word.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    context_.LogLine(line);
  }
  // Gives the handheld back (everything written first).
  void Release() { device_.reset(); }

 private:
  ConduitContext& context_;
  std::unique_ptr<handheld::Device> device_;
  bool failed_ = false;
};

// Attaches a host for a scope; detaching closes what the conduit left open.
class AttachedHost {
 public:
  explicit AttachedHost(RunHost& host) : host_(host) { syncmgr::AttachHost(&host_); }
  // Detaching comes before the release, so the Sync Manager no longer holds the host when the
  // handheld is closed; this also runs when OpenConduit throws.
  ~AttachedHost() {
    syncmgr::AttachHost(nullptr);
    host_.Release();
  }

 private:
  RunHost& host_;
};

fl::base::Library LoadConduit(const ConduitInfo& conduit) {
  const std::string path = fl::base::ToSlashes(conduit.libraryFile);
  auto resolved = fl::base::ResolveIgnoringCase(path);
  std::error_code ec;
  // The error_code overload keeps is_regular_file from throwing; a path whose status cannot be
  // read counts as missing.
  if (!resolved || !fs::is_regular_file(*resolved, ec)) {
    throw HotSyncError("the conduit library " + path + " is missing");
  }
  try {
    return fl::base::Library(*resolved);
  } catch (const std::exception& e) {
    throw HotSyncError(std::string("the conduit library cannot be loaded: ") + e.what());
  }
}

// Copies at most room bytes, so a name buffer that the conduit left without a terminating zero
// still yields a bounded string.
std::string Bounded(const char* text, size_t room) { return std::string(text, strnlen(text, room)); }

}  // namespace

bool IsCConduit(const ConduitInfo& conduit) {
  const std::string path = fl::base::ToSlashes(conduit.libraryFile);
  // The library must be absolute after slash conversion, and a file named like the COM conduit
  // host, in any letter case, is left to the COM runner.
  return !path.empty() && path.front() == '/' &&
         !fl::base::EqualsIgnoringCase(fl::base::FileNameOf(path), kComConduitHost);
}

bool CConduitRunner::Handles(const ConduitInfo& conduit) const { return IsCConduit(conduit); }

ConduitOutcome CConduitRunner::Run(const ConduitInfo& conduit, ConduitContext& context) {
  ConduitOutcome out;
  out.conduit = conduit;
  fl::base::Library library;
  try {
    library = LoadConduit(conduit);
  } catch (const HotSyncError& e) {
    out.status = StepStatus::kFailed;
    out.detail = e.what();
    return out;
  }
  // GetConduitInfo is optional; the other three must all be exported, or the run fails before any
  // of them is called.
  auto* open = library.Function<OpenConduitFn>("OpenConduit");
  auto* getName = library.Function<GetConduitNameFn>("GetConduitName");
  auto* getVersion = library.Function<GetConduitVersionFn>("GetConduitVersion");
  auto* getInfo = library.Function<GetConduitInfoFn>("GetConduitInfo");
  if (open == nullptr || getName == nullptr || getVersion == nullptr) {
    out.status = StepStatus::kFailed;
    out.detail = "the library " + library.Path().string() + " is no C conduit";
    return out;
  }

  // The conduit's name and version, as HotSync asks before it runs one.
  char name[256] = {};
  getName(name, sizeof name);
  if (getInfo != nullptr) {
    uint8_t in[64] = {};
    char infoName[256] = {};
    uint32_t size = sizeof infoName;
    // Asks for kind 0 with room for 256 bytes; only a zero return with a non-empty answer replaces
    // the name from GetConduitName.
    if (getInfo(0, in, infoName, &size) == 0 && infoName[0] != '\0') {
      std::memcpy(name, infoName, sizeof name);
    }
  }
  const uint32_t version = getVersion();

  const Session& session = context.RunningSession();
  std::vector<uint8_t> properties(kPropertiesSize, 0);
  // Truncating to 908 - 516 - 1 = 391 bytes keeps at least one zero byte of the zeroed record
  // between the name and the creator field, so the name stays terminated.
  const std::string user = session.userName.substr(0, kPropertiesCreator - kPropertiesUserName - 1);
  std::memcpy(properties.data() + kPropertiesUserName, user.data(), user.size());
  const int32_t creator = conduit.creator;
  // The creator goes in as four bytes in host byte order at offset 908.
  std::memcpy(properties.data() + kPropertiesCreator, &creator, sizeof creator);

  int32_t result = 0;
  {
    // Order matters: the variable is set before the host is attached, and destructors run in
    // reverse. The host is therefore detached and the handheld released before RunHost is
    // destroyed and before the variable is restored.
    fl::base::ScopedEnv env(kSessionEnv, session.sessionFile.string());
    RunHost host(context);
    AttachedHost attached(host);
    result = open(nullptr, properties.data());
  }
  char detail[64];
  // Example: version 0x0103 with result -5 gives " 1.3: OpenConduit returned 0xFFFFFFFB"; even
  // 255.255 with eight hex digits fits the 64 bytes.
  std::snprintf(detail, sizeof detail, " %u.%u: OpenConduit returned 0x%X", (version >> 8) & 0xFF, version & 0xFF,
                static_cast<uint32_t>(result));
  out.detail = "\"" + Bounded(name, sizeof name) + "\"" + detail;
  if (result == 0) {
    out.status = StepStatus::kOk;
  } else if (result == SYNC_ERR_CANCELLED && context.Cancelled()) {
    out.status = StepStatus::kCancelled;
  } else {
    out.status = StepStatus::kFailed;
  }
  return out;
}

ConfigureResult ConfigureCConduit(const ConduitInfo& conduit) {
  // Unlike Run, which folds load errors into its outcome, this lets HotSyncError reach the caller.
  fl::base::Library library = LoadConduit(conduit);
  auto* configure = library.Function<ConfigureConduitFn>("ConfigureConduit");
  if (configure == nullptr) {
    throw HotSyncError("the conduit " + library.Path().string() + " has no ConfigureConduit");
  }
  // The record starts zeroed, so a field the conduit leaves untouched reads back as 0; both fields
  // are copied out in host byte order.
  std::vector<uint8_t> preferences(kPreferencesSize, 0);
  ConfigureResult r;
  r.result = configure(preferences.data());
  std::memcpy(&r.first, preferences.data() + kPreferencesFirst, sizeof r.first);
  std::memcpy(&r.second, preferences.data() + kPreferencesSecond, sizeof r.second);
  return r;
}

}  // namespace fl::hotsync
