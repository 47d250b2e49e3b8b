// What the benchmarks share: a stopwatch, a scratch folder, and running
// another program (the anchor a case is measured against, or a step of its
// setup, or a case in a process of its own to see its peak memory) from an
// argument vector, never through a shell, with its time and peak memory.
// Header only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/testing/temp.h"


extern char** environ;

namespace fl::bench {

using Stopwatch = std::chrono::steady_clock;

// Seconds since `start`.
inline double Since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// The benchmark program's scratch folder: made under the temporary folder
// on first use (its name starting with `prefix`), removed as the program
// ends.
inline const std::filesystem::path& ScratchFolder(const char* prefix) {
  static const fl::base::ScopedTempDir dir(prefix);
  return dir.Path();
}

// Where a started program's output goes. An empty `out` leaves standard
// output (and error) as this process has them.
struct Output {
  std::filesystem::path out;  // its standard output: "/dev/null", a file...
  bool append = false;        // added to the end of `out`, else `out` is emptied
  bool errorsToo = false;     // standard error goes to `out` as well
};

// Starts argv[0] (without a "/", found on PATH) with the arguments argv and
// this process's environment; does not wait. The process id, or -1 when the
// program could not be started.
inline pid_t StartProgram(const std::vector<std::string>& argv, const Output& output = {}) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.out.c_str(),
                                     O_WRONLY | O_CREAT | (output.append ? O_APPEND : O_TRUNC), 0600);
    if (output.errorsToo) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for a program StartProgram started; its exit code, or -1 when it
// was not started or did not exit (a signal ended it).
inline int WaitForProgram(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end; its exit code (-1 when it did not run).
inline int RunProgram(const std::vector<std::string>& argv, const Output& output = {}) {
  return WaitForProgram(StartProgram(argv, output));
}

// Runs a program to its end; the seconds from its start to its end, or -1
// when it did not run or did not exit with 0.
inline double TimeProgram(const std::vector<std::string>& argv, const Output& output = {}) {
  const auto start = Stopwatch::now();
  const int code = RunProgram(argv, output);
  const double seconds = Since(start);
  return code == 0 ? seconds : -1;
}

// What a finished program cost: its exit code (-1 when it did not run or a
// signal ended it), the seconds from its start to its end and the most
// memory it held resident at once (getrusage's ru_maxrss, in KiB). The
// spawned child starts from this process's memory, so the figure is at most
// this process's own peak too high: an upper bound, exact for a benchmark
// that stays small itself.
struct ProgramCost {
  int code = -1;
  double seconds = 0;
  long peakKib = 0;
};

// Runs a program to its end and measures it.
inline ProgramCost MeasureProgram(const std::vector<std::string>& argv, const Output& output = {}) {
  ProgramCost cost;
  const auto start = Stopwatch::now();
  const pid_t pid = StartProgram(argv, output);
  if (pid <= 0) return cost;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.seconds = Since(start);
  cost.peakKib = usage.ru_maxrss;
  cost.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return cost;
}

// The median of some figures (the mean of the middle two for an even count;
// 0 for none). The benchmarks run a case and its anchor alternately and
// report the medians of each, so a burst of load on a shared machine moves
// neither figure much.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The most memory this process has held at once, in bytes (VmHWM of
// /proc/self/status); -1 when it cannot be read. Unlike getrusage's
// ru_maxrss, which a child started by posix_spawn inherits from its parent's
// memory at the exec, it counts this program alone.
inline double PeakBytesOfThisProcess() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  double kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtod(line + 6, nullptr);
  }
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

// Runs a program that ends by printing its own peak as the line
// "peak_bytes N" (PeakBytesOfThisProcess) and returns N; -1 when it did not
// exit with 0 or printed no peak. `scratch` holds its output meanwhile.
inline double PeakBytesOfProgram(const std::vector<std::string>& argv, const std::filesystem::path& scratch) {
  if (RunProgram(argv, Output{scratch, false, false}) != 0) return -1;
  FILE* f = std::fopen(scratch.c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  double peak = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "peak_bytes ", 11) == 0) peak = std::strtod(line + 11, nullptr);
  }
  std::fclose(f);
  return peak;
}

}  // namespace fl::bench
