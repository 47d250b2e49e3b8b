// The report of one HotSync: what each conduit and each queued install did,
// what the handheld was told afterwards, the problems outside those steps,
// and the exit status hotsync derives from it. Plain data; the run fills it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync_admin/users.h"

namespace fl::hotsync {

// kCancelled: a conduit that stopped because the user cancelled the
// HotSync (not a failure).
enum class StepStatus : uint8_t { kOk, kFailed, kSkipped, kCancelled };
std::string_view StepStatusName(StepStatus s);  // "ok", "FAILED", "skipped", "cancelled"

struct ConduitOutcome {
  ConduitInfo conduit;
  StepStatus status = StepStatus::kOk;
  std::string detail;
};

struct InstallOutcome {
  std::filesystem::path file;   // the queued file
  StepStatus status = StepStatus::kOk;
  std::string detail;           // the database name, or why it failed
};

struct SyncReport {
  HotSyncUser user;
  std::filesystem::path deviceFolder;
  bool cancelled = false;
  std::vector<ConduitOutcome> conduits;
  std::vector<InstallOutcome> installs;
  std::vector<std::string> launches;   // after-HotSync launches, one line each
  int32_t alarmsDelivered = 0;
  std::vector<std::string> problems;   // failures outside conduits and installs

  bool Failed() const;
  // 0 all went well; 1 a conduit, an install or another step failed;
  // 3 cancelled without a failure. (2 is the program's "could not start".)
  int ExitCode() const;
};

}  // namespace fl::hotsync
