// Processes: the running programs as /proc shows them, starting a program
// from an argument vector (never through a shell, never waiting), and waiting
// for a started program on the injectable clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/clock.h"

namespace fl::base {

struct ProcessInfo {
  int32_t pid = 0;
  std::string exePath;  // the executable's full path ("" when unreadable)
  std::string name;     // its file name (else the kernel's short name)
  std::string argv0;    // the first word of its command line ("" if none)
};

// Every process whose entry can be read; one that cannot is skipped.
std::vector<ProcessInfo> ListProcesses();

// True when a running process's program file name (or the file name of its
// argv[0], for programs run by an interpreter) equals `name` ignoring
// case, with or without an ".exe" ending on either side ("Agent.exe" matches
// a program "agent" and "AGENT"). A path in `name` counts by its file name.
bool IsProgramRunning(std::string_view name);

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Starts argv[0] with the arguments argv (each passed unchanged; no shell)
// and the process's environment plus extraEnv (which overrides entries of
// the same name). argv[0] without a "/" is searched on PATH. Does not wait;
// returns the child's pid. A program that cannot be started (missing, not
// executable, empty argv) throws SystemError. The child is reaped in the
// background; its exit code stays available to WaitForExit.
int32_t StartProgram(const std::vector<std::string>& argv, const EnvList& extraEnv = {});

// Waits until the process ends or `timeout` has passed on `clock`. For a
// program this process started, the exit code (or 128 + signal number); for
// any other process -1 once it has gone. nullopt on time-out.
std::optional<int32_t> WaitForExit(int32_t pid, Clock& clock, Duration timeout);

// True while the process exists and has not ended (a zombie counts as ended).
bool IsProcessAlive(int32_t pid);

}  // namespace fl::base
