#include "platform/base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/trusted_folder.h"
#include "platform/base/win_error.h"

extern char** environ;

namespace fl::base {
namespace {

namespace fs = std::filesystem;

// The children this process started, each reaped by its own waiting thread.
// Never destroyed: a reaper may still run while the process exits.
struct Children {
  struct State {
    bool done = false;
    int32_t code = 0;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::map<int32_t, State> states;
};

Children& TheChildren() {
  static Children* c = new Children;
  return *c;
}

void Reap(int32_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  int32_t code = -1;
  if (r == pid) {
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
  }
  Children& ch = TheChildren();
  {
    std::lock_guard<std::mutex> lock(ch.mu);
    auto& st = ch.states[pid];
    st.done = true;
    st.code = code;
  }
  ch.cv.notify_all();
}

// The whole of a small /proc file, or "" when it cannot be read. A process
// can end while its files are read (the read then fails with ESRCH): that
// counts as unreadable, never as an error.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    break;
  }
  ::close(fd);
  return text;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
char ProcState(int32_t pid) {
  std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

std::string ReadLink(const std::string& path) {
  char buf[4096];
  const ssize_t len = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (len <= 0) return {};
  std::string out(buf, static_cast<size_t>(len));
  const std::string deleted = " (deleted)";
  if (out.size() > deleted.size() && out.compare(out.size() - deleted.size(), deleted.size(), deleted) == 0)
    out.resize(out.size() - deleted.size());
  return out;
}

// The path with symbolic links followed; when it cannot be followed (gone,
// unreadable), the path with "." and ".." taken out.
std::string Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? path.lexically_normal().string() : real.string();
}

// A word of a process's command line as a path, resolved against the
// process's working folder ("" when it cannot be).
std::string ResolvedFor(const ProcessInfo& p, const std::string& word) {
  if (word.empty()) return {};
  fs::path path(word);
  if (path.is_relative()) {
    if (p.cwd.empty()) return {};
    path = fs::path(p.cwd) / path;
  }
  return Resolved(path);
}

// The first argument that is no option: the script an interpreter runs.
std::string FirstOperand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") return i + 1 < args.size() ? args[i + 1] : std::string();
    if (args[i].size() > 1 && args[i][0] == '-') continue;
    return args[i];
  }
  return {};
}

// The interpreter a "#!" script names ("" when the file is no script or
// names none).
std::string ScriptInterpreter(int fd) {
  char head[256];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 2 || head[0] != '#' || head[1] != '!') return {};
  std::string_view line(head + 2, static_cast<size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

// Why a program named by a setting may not run: its path and the file or
// folder refused.
SystemError Refused(const std::string& program, const Distrust& d) {
  return SystemError(d.errnum, "cannot start " + program + ": " + d.what.string() + ": " + d.cause, program);
}

// What to start for a checked program: the path the child executes (the
// checked descriptor's, or a script's own path).
std::string CheckedProgramPath(const std::string& program, CodeFile& file) {
  if (program.empty() || program.front() != '/')
    throw SystemError(EINVAL, "cannot start " + program + ": a program is started by its absolute path only");
  if (auto d = OpenCodeFile(program, file)) throw Refused(program, *d);
  const std::string interpreter = ScriptInterpreter(file.Fd());
  if (interpreter.empty()) return "/proc/self/fd/" + std::to_string(file.Fd());
  if (interpreter.front() != '/')
    throw SystemError(ENOEXEC, "cannot start " + program + ": its interpreter is not named by an absolute path");
  if (auto d = DistrustOfCodeFile(interpreter)) throw Refused(program, *d);
  return program;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (!*n || !std::all_of(n, n + std::strlen(n), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ProcessInfo p;
    p.pid = static_cast<int32_t>(std::strtol(n, nullptr, 10));
    std::string base = std::string("/proc/") + n;
    char state = ProcState(p.pid);
    if (state == 0 || state == 'Z' || state == 'X') continue;
    p.exePath = ReadLink(base + "/exe");
    p.cwd = ReadLink(base + "/cwd");
    const std::string cmdline = ReadSmallFile(base + "/cmdline");
    for (size_t pos = 0; pos < cmdline.size();) {
      size_t end = cmdline.find('\0', pos);
      if (end == std::string::npos) end = cmdline.size();
      if (pos == 0) p.argv0 = cmdline.substr(0, end);
      else p.args.push_back(cmdline.substr(pos, end - pos));
      pos = end + 1;
    }
    if (!p.exePath.empty()) {
      p.name = FileNameOf(p.exePath);
    } else {
      std::string comm = ReadSmallFile(base + "/comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      p.name = comm;
    }
    if (p.name.empty() && p.argv0.empty()) continue;
    out.push_back(std::move(p));
  }
  ::closedir(d);
  return out;
}

bool IsInterpreterName(std::string_view fileName) {
  static constexpr std::string_view kInterpreters[] = {
      "sh",   "bash", "dash", "ash",    "ksh",  "mksh", "zsh", "csh",  "tcsh",  "fish",
      "busybox", "python", "perl", "ruby", "node", "nodejs", "php", "lua", "tclsh", "wish"};
  while (!fileName.empty() && ((fileName.back() >= '0' && fileName.back() <= '9') || fileName.back() == '.'))
    fileName.remove_suffix(1);
  for (std::string_view name : kInterpreters)
    if (EqualsIgnoringCase(fileName, name)) return true;
  return false;
}

bool IsProgramFileRunning(const fs::path& program) {
  if (program.empty()) return false;
  std::error_code ec;
  const fs::path file = ResolveIgnoringCase(program).value_or(program);
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return false;
  const std::string wanted = Resolved(absolute);
  for (const ProcessInfo& p : ListProcesses()) {
    // The kernel gives the executable's path resolved already.
    if (!p.exePath.empty() && EqualsIgnoringCase(p.exePath, wanted)) return true;
    if (EqualsIgnoringCase(ResolvedFor(p, p.argv0), wanted)) return true;
    if (IsInterpreterName(FileNameOf(p.exePath)) || IsInterpreterName(FileNameOf(p.argv0))) {
      const std::string script = FirstOperand(p.args);
      if (!script.empty() && EqualsIgnoringCase(ResolvedFor(p, script), wanted)) return true;
    }
  }
  return false;
}

int32_t StartProgram(const std::vector<std::string>& argv, const EnvList& extraEnv) {
  StartOptions options;
  options.extraEnv = extraEnv;
  return StartProgram(argv, options);
}

int32_t StartProgram(const std::vector<std::string>& argv, const StartOptions& options) {
  if (argv.empty() || argv[0].empty()) throw SystemError(EINVAL, "cannot start a program without a name");
  const EnvList& extraEnv = options.extraEnv;
  for (const auto& [k, v] : extraEnv)
    if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos)
      throw SystemError(EINVAL, "cannot start " + argv[0] + " with the environment entry " + k);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    bool overridden = std::any_of(extraEnv.begin(), extraEnv.end(),
                                  [&](const auto& kv) { return kv.first == key; });
    bool removed = std::find(options.removedEnv.begin(), options.removedEnv.end(), key) !=
                   options.removedEnv.end();
    if (!overridden && !removed) env.emplace_back(entry);
  }
  for (const auto& [k, v] : extraEnv) env.push_back(k + "=" + v);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  CodeFile checked;
  const std::string path = options.checkedCode ? CheckedProgramPath(argv[0], checked) : argv[0];
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.detached) {
    flags |= POSIX_SPAWN_SETSID;  // a new session is a new process group too
  } else if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.detached) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (checked.IsOpen()) {
      // The checked program's descriptor stays open until the program is
      // executed through it (it closes on exec); every other one goes.
      for (int fd = 3; fd < checked.Fd(); ++fd) posix_spawn_file_actions_addclose(&actions, fd);
      posix_spawn_file_actions_addclosefrom_np(&actions, checked.Fd() + 1);
    } else {
      posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
  }

  pid_t pid = 0;
  Children& ch = TheChildren();
  int rc;
  {
    // Held across the spawn so the reaper cannot record the child before it
    // is known.
    std::lock_guard<std::mutex> lock(ch.mu);
    bool search = path.find('/') == std::string::npos;
    rc = search ? ::posix_spawnp(&pid, path.c_str(), &actions, &attr, cargv.data(), cenv.data())
                : ::posix_spawn(&pid, path.c_str(), &actions, &attr, cargv.data(), cenv.data());
    if (rc == 0) ch.states[pid] = Children::State{};
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw SystemError(rc, "cannot start " + argv[0], argv[0]);
  std::thread(Reap, static_cast<int32_t>(pid)).detach();
  return pid;
}

bool IsProcessAlive(int32_t pid) {
  if (pid <= 0) return false;
  Children& ch = TheChildren();
  {
    std::lock_guard<std::mutex> lock(ch.mu);
    auto it = ch.states.find(pid);
    if (it != ch.states.end()) return !it->second.done;
  }
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  char state = ProcState(pid);
  return state != 'Z' && state != 'X';
}

std::optional<int32_t> WaitForExit(int32_t pid, Clock& clock, Duration timeout) {
  Deadline deadline(clock, timeout);
  Children& ch = TheChildren();
  const Duration slice = std::chrono::milliseconds(20);
  for (;;) {
    bool ours = false;
    {
      std::unique_lock<std::mutex> lock(ch.mu);
      auto it = ch.states.find(pid);
      if (it != ch.states.end()) {
        ours = true;
        if (it->second.done) return it->second.code;
        if (!clock.IsVirtual()) {
          if (deadline.Expired()) return std::nullopt;
          ch.cv.wait_for(lock, std::min(slice, deadline.Remaining()));
          continue;
        }
        // On a virtual clock give the child a moment of real time, then
        // move the clock on.
        ch.cv.wait_for(lock, std::chrono::milliseconds(1));
        if (it->second.done) return it->second.code;
      }
    }
    if (!ours && !IsProcessAlive(pid)) return -1;
    if (deadline.Expired()) return std::nullopt;
    clock.SleepFor(std::min(slice, deadline.Remaining()));
  }
}

}  // namespace fl::base

namespace fl::base {

void CheckProgramToStart(const std::string& program) {
  CodeFile file;
  CheckedProgramPath(program, file);
}

}  // namespace fl::base
