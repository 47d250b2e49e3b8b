// What the benchmarks share: a stopwatch, and running another program (the
// anchor a case is measured against, or a step of its setup) from an
// argument vector, never through a shell, with its time and peak memory.
// Header only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fl::bench {

using Stopwatch = std::chrono::steady_clock;

// Seconds since `start`.
inline double Since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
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

// A program's run: seconds from start to end, and its peak resident memory
// (getrusage's ru_maxrss: the largest of the process and the processes it
// waited for) in bytes. seconds is -1 when it did not run or did not exit
// with 0.
struct Measured {
  double seconds = -1;
  double peakBytes = 0;
};

inline Measured MeasureProgram(const std::vector<std::string>& argv, const Output& output = {}) {
  Measured m;
  const auto start = Stopwatch::now();
  const pid_t pid = StartProgram(argv, output);
  if (pid <= 0) return m;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return m;
  const double seconds = Since(start);
  m.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) m.seconds = seconds;
  return m;
}

}  // namespace fl::bench
