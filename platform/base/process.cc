#include "platform/base/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/win_error.h"

extern char** environ;

namespace fl::base {
namespace {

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

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
char ProcState(int32_t pid) {
  std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

std::string WithoutExe(std::string_view name) {
  if (name.size() >= 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".exe"))
    name.remove_suffix(4);
  return std::string(name);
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
    char buf[4096];
    ssize_t len = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
    if (len > 0) {
      p.exePath.assign(buf, static_cast<size_t>(len));
      const std::string deleted = " (deleted)";
      if (p.exePath.size() > deleted.size() &&
          p.exePath.compare(p.exePath.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.exePath.resize(p.exePath.size() - deleted.size());
    }
    std::string cmdline = ReadSmallFile(base + "/cmdline");
    p.argv0 = cmdline.substr(0, cmdline.find('\0'));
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

bool IsProgramRunning(std::string_view name) {
  std::string wanted = WithoutExe(FileNameOf(name));
  if (wanted.empty()) return false;
  for (const ProcessInfo& p : ListProcesses()) {
    if (EqualsIgnoringCase(WithoutExe(p.name), wanted)) return true;
    if (!p.argv0.empty() && EqualsIgnoringCase(WithoutExe(FileNameOf(p.argv0)), wanted)) return true;
  }
  return false;
}

int32_t StartProgram(const std::vector<std::string>& argv, const EnvList& extraEnv) {
  if (argv.empty() || argv[0].empty()) throw SystemError(EINVAL, "cannot start a program without a name");
  for (const auto& [k, v] : extraEnv)
    if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos)
      throw SystemError(EINVAL, "cannot start " + argv[0] + " with the environment entry " + k);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    bool overridden = std::any_of(extraEnv.begin(), extraEnv.end(),
                                  [&](const auto& kv) { return kv.first == key; });
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& [k, v] : extraEnv) env.push_back(k + "=" + v);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  Children& ch = TheChildren();
  int rc;
  {
    // Held across the spawn so the reaper cannot record the child before it
    // is known.
    std::lock_guard<std::mutex> lock(ch.mu);
    bool search = argv[0].find('/') == std::string::npos;
    rc = search ? ::posix_spawnp(&pid, argv[0].c_str(), nullptr, &attr, cargv.data(), cenv.data())
                : ::posix_spawn(&pid, argv[0].c_str(), nullptr, &attr, cargv.data(), cenv.data());
    if (rc == 0) ch.states[pid] = Children::State{};
  }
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
