#include "platform/base/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "platform/base/journal_file.h"
#include "platform/base/paths.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTempMark = "~fl";

// The start time of a process in clock ticks after boot (field 22 of
// /proc/<pid>/stat), or nullopt when it has gone or is a zombie.
std::optional<uint64_t> StartTimeOf(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buf, static_cast<size_t>(n));
  // The command name in parentheses may hold blanks: fields count from the
  // last ")".
  size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return std::nullopt;
  at += 2;
  int field = 3;
  while (field < 22 && at < stat.size()) {
    if (field == 3 && stat[at] == 'Z') return std::nullopt;
    const size_t blank = stat.find(' ', at);
    if (blank == std::string_view::npos) return std::nullopt;
    at = blank + 1;
    ++field;
  }
  uint64_t v = 0;
  bool any = false;
  for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9'; ++at) {
    v = v * 10 + static_cast<uint64_t>(stat[at] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return v;
}

// Looked up again in a child made by fork: it has a start time of its own,
// and a name with its parent's would read as stale while it still runs.
uint64_t OwnStartTime() {
  static thread_local int64_t pid = 0;
  static thread_local uint64_t start = 0;
  if (pid != ::getpid()) {
    pid = ::getpid();
    start = StartTimeOf(pid).value_or(0);
  }
  return start;
}

// Reads a run of decimal digits at `at`; nullopt when there is none.
std::optional<uint64_t> Digits(std::string_view s, size_t& at) {
  const size_t start = at;
  uint64_t v = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 19) {
    v = v * 10 + static_cast<uint64_t>(s[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  return v;
}

struct TempTag {
  size_t mark = 0;  // where "~fl" starts
  uint64_t pid = 0;
  uint64_t start = 0;
};

// The writer a temporary's name names: "...~fl<pid>-<start>-<hex>".
std::optional<TempTag> TagOf(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark <= 1) return std::nullopt;
  size_t at = mark + kTempMark.size();
  TempTag tag;
  tag.mark = mark;
  const auto pid = Digits(name, at);
  if (!pid || at >= name.size() || name[at] != '-') return std::nullopt;
  ++at;
  const auto start = Digits(name, at);
  if (!start || at >= name.size() || name[at] != '-') return std::nullopt;
  ++at;
  if (at == name.size()) return std::nullopt;
  for (; at < name.size(); ++at) {
    const char c = name[at];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  tag.pid = *pid;
  tag.start = *start;
  return tag;
}

// True when `name` of `folder` is a stale temporary; and, when `targetName`
// is given, one made for that target.
bool IsSweepable(const std::string& name, const std::string* targetName) {
  if (targetName ? !IsTemporaryOf(name, *targetName) : !IsTemporaryName(name)) return false;
  return IsStaleTemporary(name);
}

// Removes `name` of `folder` when it is one the running user owns, a
// regular file or a folder.
void SweepEntry(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if (S_ISREG(st.st_mode)) {
    ::unlink(path.c_str());
  } else if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
  }
}

void Sweep(const std::string& folder, const std::string* targetName) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n(e->d_name);
    if (n.size() > 1 && n[0] == '.' && n.find(kTempMark) != std::string_view::npos) names.emplace_back(n);
  }
  ::closedir(d);
  std::erase_if(names, [&](const std::string& n) { return !IsSweepable(n, targetName); });
  if (names.empty()) return;
  // A journal kept in the folder (one whose step failed) still needs the
  // temporaries it names.
  const std::set<std::string> kept = TemporariesKeptByJournals(folder);
  for (const std::string& n : names) {
    if (!kept.contains(n)) SweepEntry(folder, n);
  }
}

}  // namespace

std::string RandomHex(size_t n) {
  // From the kernel's generator: no one who sees earlier names can tell
  // the next.
  std::string bytes(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < n) {
    std::random_device device;
    for (; got < n; ++got) bytes[got] = static_cast<char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(n, '0');
  for (size_t i = 0; i < n; ++i) s[i] = kDigits[static_cast<unsigned char>(bytes[i]) & 15];
  return s;
}

fs::path TemporaryNameFor(const fs::path& target) {
  const PathParts parts = SplitPath(target.string());
  const std::string name = "." + parts.name.substr(0, kTargetNameKept) + std::string(kTempMark) +
                           std::to_string(::getpid()) + "-" + std::to_string(OwnStartTime()) + "-" + RandomHex(16);
  assert(IsTemporaryOf(name, parts.name));
  return fs::path(JoinPath(parts.folder, name));
}

bool IsTemporaryName(std::string_view name) { return TagOf(name).has_value(); }

bool IsTemporaryOf(std::string_view name, std::string_view targetName) {
  const auto tag = TagOf(name);
  return tag && name.substr(1, tag->mark - 1) == targetName.substr(0, kTargetNameKept);
}

bool IsStaleTemporary(std::string_view name) {
  const auto tag = TagOf(name);
  if (!tag || tag->pid == 0 || tag->pid > INT32_MAX) return false;
  const auto start = StartTimeOf(static_cast<int64_t>(tag->pid));
  return !start || *start != tag->start;
}

void SweepStaleTemporaries(const fs::path& folder) { Sweep(folder.empty() ? "." : folder.string(), nullptr); }

void SweepStaleTemporariesOf(const fs::path& target) {
  const PathParts parts = SplitPath(target.string());
  Sweep(parts.folder.empty() ? "." : parts.folder, &parts.name);
}

}  // namespace fl::base
