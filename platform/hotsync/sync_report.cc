/*
 * Names step statuses and derives a HotSync's outcome: any recorded problem, or any failed conduit
 * or install, makes it failed, and a failure outranks a cancel in the exit code.
 */
#include "platform/hotsync/sync_report.h"

namespace fl::hotsync {

std::string_view StepStatusName(StepStatus s) {
  switch (s) {
    case StepStatus::kOk: return "ok";
    case StepStatus::kFailed: return "FAILED";
    case StepStatus::kSkipped: return "skipped";
    case StepStatus::kCancelled: return "cancelled";
  }
  // Reached only by a value outside the four enumerators, such as one cast from a raw byte.
  return "?";
}

bool SyncReport::Failed() const {
  if (!problems.empty()) return true;
  for (const auto& c : conduits) {
    if (c.status == StepStatus::kFailed) return true;
  }
  for (const auto& i : installs) {
    if (i.status == StepStatus::kFailed) return true;
  }
  return false;
}

int SyncReport::ExitCode() const {
  if (Failed()) return 1;
  return cancelled ? 3 : 0;
}

}  // namespace fl::hotsync
