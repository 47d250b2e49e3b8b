// Ending a writer at a step of its commit, as a kill would end it there: the
// work runs in a child process whose commit-step hook (journal_file.h) ends
// it at the step asked for, so a test sees what each step leaves behind
// without relying on timing. Test code only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "platform/base/journal_file.h"

namespace fl::base::testing {

namespace kill_at_step_detail {
inline int killAt = 0;
inline int calls = 0;
inline constexpr int kKilled = 77;
inline constexpr int kFailed = 78;
inline void Hook(std::string_view) {
  if (++calls == killAt) _exit(kKilled);
}
}  // namespace kill_at_step_detail

enum class StepRun { kKilled, kFinished, kFailed };

// Runs `work` in a child ended at its `killAt`-th commit step (counted from
// 1 over every commit and recovery it runs; 0 never ends it): kKilled when
// it was ended there, kFinished when it ran to its end first, kFailed when
// the work threw or the child did not exit.
template <class F>
StepRun RunKilledAtStep(int killAt, F&& work) {
  namespace d = kill_at_step_detail;
  const pid_t pid = ::fork();
  if (pid < 0) return StepRun::kFailed;
  if (pid == 0) {
    d::killAt = killAt;
    d::calls = 0;
    SetCommitStepHook(d::Hook);
    try {
      work();
    } catch (...) {
      _exit(d::kFailed);
    }
    _exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return StepRun::kFailed;
  if (WEXITSTATUS(status) == d::kKilled) return StepRun::kKilled;
  return WEXITSTATUS(status) == 0 ? StepRun::kFinished : StepRun::kFailed;
}

}  // namespace fl::base::testing
