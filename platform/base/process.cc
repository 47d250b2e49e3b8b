#include "platform/base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/text.h"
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

// The real user id in a /proc/<pid>/status file, or -1.
int64_t RealUid(const std::string& statusFile) {
  const std::string status = ReadSmallFile(statusFile);
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const char* from = status.c_str() + at + 5;
  const long long uid = std::strtoll(from, &end, 10);
  return end == from ? -1 : uid;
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

// The "#!" line of a script as the kernel reads it: within the file's first
// 256 bytes, the interpreter's path up to the first blank, and the rest of
// the line, blanks (spaces and tabs, nothing else: a carriage return stays
// part of the name, as the kernel and env see it) around it taken off, as
// its one argument.
struct Shebang {
  bool unreadable = false;  // the file could not be read (it may only be run)
  bool script = false;
  std::string interpreter;
  std::string argument;
};

Shebang ReadShebang(int fd) {
  char head[256];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  Shebang s;
  s.unreadable = n < 0;
  if (n < 2 || head[0] != '#' || head[1] != '!') return s;
  s.script = true;
  std::string_view line(head + 2, static_cast<size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  line = trim(line);
  const size_t blank = std::min(line.find_first_of(" \t"), line.size());
  s.interpreter = std::string(line.substr(0, blank));
  s.argument = std::string(trim(line.substr(blank)));
  return s;
}

// The kernel runs a script's interpreter, and that one's interpreter when
// it is a script too, up to five scripts deep; the file after them must be
// a program.
constexpr int kMaxScriptNesting = 5;
// env may start a script whose interpreter is env again: a bound on the
// programs env starts in turn, far above any real use.
constexpr int kMaxEnvStarts = 8;

// Why a program named by a setting may not run: its path and the file or
// folder refused.
SystemError Refused(const std::string& program, const Distrust& d) {
  return SystemError(d.errnum, "cannot start " + program + ": " + d.what.string() + ": " + d.cause, program);
}

SystemError RefusedFor(const std::string& program, int errnum, const std::string& why) {
  return SystemError(errnum, "cannot start " + program + ": " + why, program);
}

// Whether an interpreter is env, which starts the program its argument
// names as it finds it on PATH.
bool IsEnv(const std::string& interpreter) {
  if (FileNameOf(interpreter) == "env") return true;
  std::error_code ec;
  const fs::path real = fs::canonical(interpreter, ec);
  return !ec && real.filename() == "env";
}

// The program `env ARGUMENT` starts, as env reads its one argument from a
// "#!" line: a program name, or "-S" and words of which the first is the
// program. "" when env starts nothing (it prints the environment). Options,
// assignments and quoting, which could change what or where env looks, are
// refused.
std::string EnvProgramName(const std::string& program, const std::string& argument) {
  std::string_view arg = argument;
  if (arg.empty()) return {};
  std::string name;
  if (arg.substr(0, 2) == "-S") {
    arg.remove_prefix(2);
    while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t')) arg.remove_prefix(1);
    name = std::string(arg.substr(0, arg.find_first_of(" \t")));
  } else {
    name = std::string(arg);  // env takes the whole argument as the name
  }
  if (name.empty() || name.front() == '-' || name.find_first_of("=\\\"'$") != std::string::npos)
    throw RefusedFor(program, ENOEXEC, "its interpreter env is given \"" + argument +
                                           "\": only a program's name (after -S, if any) can be checked");
  return name;
}

// The file env finds for `name` on `path` (the PATH the program gets), as
// execvp looks: each folder in turn, the first executable file. Each folder
// looked in must be one where no one but this user or the system can put
// the name later, and the file found must pass the rule of code.
std::string FindOnPath(const std::string& program, const std::string& name, const std::string& path) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (name.find('/') != std::string::npos) return (fs::path(name).is_absolute() ? fs::path(name) : cwd / name).string();
  for (size_t from = 0; from <= path.size();) {
    size_t colon = path.find(':', from);
    if (colon == std::string::npos) colon = path.size();
    fs::path folder = path.substr(from, colon - from);
    from = colon + 1;
    if (folder.empty()) folder = ".";
    if (folder.is_relative()) folder = cwd / folder;
    const fs::path candidate = folder / name;
    CodeFile file;
    const std::optional<Distrust> d = OpenCodeFile(candidate, file);
    if (!d) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      continue;  // env passes over a file it may not run
    }
    if (d->errnum == ENOENT || d->errnum == ENOTDIR) {
      // Not there: the folder that lacks it must take no entry from others.
      if (auto f = DistrustOfFolder(d->what.parent_path(), TrustedOwner::kUserOrSystem)) throw Refused(program, *f);
      continue;
    }
    throw Refused(program, *d);
  }
  throw RefusedFor(program, ENOENT, "its interpreter env finds no " + name + " on PATH");
}

// Checks, by the rule of code, every file the kernel follows from the
// script `program` (open in `file`): each interpreter, and the
// interpreter's interpreter while it is a script; for env, the program env
// finds on `path` and that program's interpreters in turn.
void CheckInterpreters(const std::string& program, const CodeFile& file, const std::string& path) {
  Shebang at = ReadShebang(file.Fd());
  int scripts = 1;
  int envStarts = 0;
  // A file this user may only run is read by the kernel all the same: what
  // it would follow from there cannot be checked.
  auto read = [&program](const CodeFile& f, const std::string& shown) {
    Shebang s = ReadShebang(f.Fd());
    if (s.unreadable) throw RefusedFor(program, EACCES, shown + ": cannot be read, so what it runs cannot be checked");
    return s;
  };
  while (at.script) {
    if (at.interpreter.empty() || at.interpreter.front() != '/')
      throw RefusedFor(program, ENOEXEC, "its interpreter is not named by an absolute path");
    CodeFile next;
    if (auto d = OpenCodeFile(at.interpreter, next)) throw Refused(program, *d);
    const Shebang nested = read(next, at.interpreter);
    if (nested.script) {
      if (++scripts > kMaxScriptNesting)
        throw RefusedFor(program, ELOOP, "its interpreters are scripts nested deeper than the system follows (" +
                                             at.interpreter + ")");
      at = nested;
      continue;
    }
    if (!IsEnv(at.interpreter)) return;
    const std::string name = EnvProgramName(program, at.argument);
    if (name.empty()) return;
    if (++envStarts > kMaxEnvStarts)
      throw RefusedFor(program, ELOOP, "env starts " + name + " in turn too many times");
    const std::string found = FindOnPath(program, name, path);
    CodeFile started;
    if (auto d = OpenCodeFile(found, started)) throw Refused(program, *d);
    at = read(started, found);
    scripts = 1;
  }
}

// What to start for a checked program: the path the child executes (the
// checked descriptor's, or a script's own path). `path` is the PATH the
// program gets.
std::string CheckedProgramPath(const std::string& program, CodeFile& file, const std::string& path) {
  if (program.empty() || program.front() != '/')
    throw SystemError(EINVAL, "cannot start " + program + ": a program is started by its absolute path only");
  if (auto d = OpenCodeFile(program, file)) throw Refused(program, *d);
  if (!ReadShebang(file.Fd()).script) return "/proc/self/fd/" + std::to_string(file.Fd());
  CheckInterpreters(program, file, path);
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
    p.uid = RealUid(base + "/status");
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
  struct stat want {};
  const bool known = ::stat(wanted.c_str(), &want) == 0 && S_ISREG(want.st_mode);
  // The file a path names is the one wanted: the same file when both can be
  // looked at, else (a program file deleted or replaced since it started)
  // the same path.
  auto same = [&](const std::string& path, const std::string& shown) {
    struct stat st {};
    if (known && !path.empty() && ::stat(path.c_str(), &st) == 0)
      return st.st_dev == want.st_dev && st.st_ino == want.st_ino;
    return !shown.empty() && EqualsIgnoringCase(shown, wanted);
  };
  const int64_t me = ::getuid();
  for (const ProcessInfo& p : ListProcesses()) {
    if (p.uid != me) continue;
    if (same("/proc/" + std::to_string(p.pid) + "/exe", p.exePath)) return true;
    if (IsInterpreterName(FileNameOf(p.exePath)) || IsInterpreterName(FileNameOf(p.argv0))) {
      const std::string script = ResolvedFor(p, FirstOperand(p.args));
      if (!script.empty() && same(script, script)) return true;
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
  std::string childPath = "/bin:/usr/bin";  // execvp's own when PATH is not set
  for (const std::string& entry : env)
    if (entry.compare(0, 5, "PATH=") == 0) childPath = entry.substr(5);
  const std::string path = options.checkedCode ? CheckedProgramPath(argv[0], checked, childPath) : argv[0];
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

void CheckProgramToStart(const std::string& program) {
  CodeFile file;
  // The PATH the program will get: this process's own, as StartProgram
  // passes it on.
  const char* path = std::getenv("PATH");
  CheckedProgramPath(program, file, path != nullptr ? path : "/bin:/usr/bin");
}

}  // namespace fl::base
