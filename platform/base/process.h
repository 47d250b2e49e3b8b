// Processes: the running programs as /proc shows them, the test whether a
// program file is running, starting a program from an argument vector
// (never through a shell, never waiting; in the starter's process group, in
// a group of its own, or detached from the starter; a program named by a
// setting only when it passes the rule of code), and waiting for a started
// program on the injectable clock.
#pragma once

#include <cstdint>
#include <filesystem>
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
  std::vector<std::string> args;  // the words after argv0
  std::string cwd;      // its working folder ("" when unreadable)
  int64_t uid = -1;     // the real user id it runs as (-1 when unreadable)
};

// Every process whose entry can be read; one that cannot is skipped.
std::vector<ProcessInfo> ListProcesses();

// True when a process of this user (its real user id this process's) runs
// the program file `program`. The file is resolved (the letter case of its
// file name ignored, symbolic links followed) and compared, by the file it
// is (device and inode), with the program file each process runs (its
// executable, /proc/PID/exe) and, when the process is an interpreter (a
// shell, python, perl...; see IsInterpreterName), with its first argument
// that is no option, resolved against the process's working folder (the
// script it runs: "/bin/sh host.sh", "bash -e /opt/host.sh"). The name a
// process gives itself (argv[0]) counts for nothing, and another user's
// process never counts, whatever it runs or calls itself.
bool IsProgramFileRunning(const std::filesystem::path& program);
// True for the file name of a script interpreter, ignoring case and a
// trailing version ("sh", "bash", "python3.11", "perl5.36").
bool IsInterpreterName(std::string_view fileName);

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct StartOptions {
  StartOptions() = default;  // not an aggregate: an EnvList never converts to it
  // Added to the process's environment, overriding entries of the same name.
  EnvList extraEnv;
  // Names left out of the environment the program gets.
  std::vector<std::string> removedEnv;
  // The program gets a process group of its own, so a signal that the
  // terminal sends to the starter's group (Ctrl-C) does not reach it.
  bool ownProcessGroup = false;
  // The program lives on its own: a session of its own (no controlling
  // terminal, out of the starter's process group), standard input, output
  // and error on /dev/null, no other file of the starter open.
  bool detached = false;
  // The program is code named by a setting: it is started only from an
  // absolute path, and only when the file and every folder above it pass
  // the rule of code (trusted_folder.h). The program that runs is the file
  // that was checked, started through the descriptor the check opened. A
  // script ("#!") is read by its interpreter under its own name, so it is
  // started by its path once it, its folders and every interpreter the
  // kernel follows from it pass: the interpreter's own interpreter while it
  // is a script (five scripts deep at most, as the kernel), and for env the
  // program env finds on the PATH the program gets (each folder it looks in
  // first, too, is one no one else may add to) with its interpreters in
  // turn. No one but this user or the system can rename anything on those
  // paths.
  bool checkedCode = false;
};

// Starts argv[0] with the arguments argv (each passed unchanged; no shell)
// and the process's environment as `options` changes it. argv[0] without a
// "/" is searched on PATH. Does not wait; returns the child's pid. A program
// that cannot be started (missing, not executable, empty argv) throws
// SystemError; so does one that checkedCode refuses, with EACCES and a text
// that names the file or folder and why ("cannot start /opt/x/host: /opt/x:
// writable by others"), before anything of it runs. The child is reaped in the background (never left a zombie);
// its exit code stays available to WaitForExit.
int32_t StartProgram(const std::vector<std::string>& argv, const StartOptions& options);
int32_t StartProgram(const std::vector<std::string>& argv, const EnvList& extraEnv = {});

// The check that checkedCode makes before a start, alone: returns when the
// program at this absolute path would be started; otherwise throws the
// SystemError StartProgram would (EACCES and the file or folder and why for
// a refusal). Starts nothing. For a setting that names a program, checked
// when the setting is made.
void CheckProgramToStart(const std::string& program);

// Waits until the process ends or `timeout` has passed on `clock`. For a
// program this process started, the exit code (or 128 + signal number); for
// any other process -1 once it has gone. nullopt on time-out.
std::optional<int32_t> WaitForExit(int32_t pid, Clock& clock, Duration timeout);

// True while the process exists and has not ended (a zombie counts as ended).
bool IsProcessAlive(int32_t pid);

}  // namespace fl::base
