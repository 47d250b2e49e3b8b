/*
 * Makes hidden temporary names beside a target file and removes the ones whose process has gone.
 * TemporaryNameFor writes ".<name>.jet-<pid>-<16 hex digits>", taking the random part from a
 * per-thread generator. ProcessOf reads that same shape back to a pid, so the two must keep one
 * pattern or the sweep will miss or misread names.
 */
#include "platform/jet/jet_temp.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace fl::jet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".jet-";

// The process id a temporary's name holds, or 0 when the name is not one.
pid_t ProcessOf(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = name.substr(mark + kMark.size());
  const size_t dash = rest.find('-');
  // The pid must be 1 to 9 digits, which cannot overflow pid_t. Because rfind takes the last mark,
  // ".db.jet-1234-0a9f" gives 1234 even when the target's own name holds ".jet-".
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return pid;
}

}  // namespace

fs::path TemporaryNameFor(const fs::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  fs::path folder = target.parent_path();
  const std::string name = "." + target.filename().string().substr(0, 64) + std::string(kMark) +
                           std::to_string(::getpid()) + "-" + suffix;
  return folder.empty() ? fs::path(name) : folder / name;
}

void SweepStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const pid_t pid = ProcessOf(it->path().filename().string());
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 only probes. Success, or any error but ESRCH (such as EPERM for another user's
    // process), counts as alive, so a file is removed only when its process is certainly gone.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code fec;
    if (it->is_regular_file(fec)) ::unlink(it->path().c_str());
  }
}

}  // namespace fl::jet
