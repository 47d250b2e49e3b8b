#include "platform/base/journal_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/base/paths.h"
#include "platform/base/temporaries.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kJournalMark = "~fljournal";
// No journal of ours is this long.
constexpr size_t kMaxJournalBytes = 1u << 20;

testing::CommitStepHook g_hook = nullptr;

// Says once per process that the journal `path` was left alone.
void ReportLeft(const std::string& path, std::string_view reason) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (!reported.insert(path).second) return;
  std::fprintf(stderr, "%s: %s: %.*s; it was left as it is\n", program_invocation_short_name, path.c_str(),
               static_cast<int>(reason.size()), reason.data());
}

// The bytes of the journal `path` when it is the running user's own regular
// file that no one else may write; else nothing, with the reason.
std::optional<std::string> ReadOwnFile(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ELOOP ? "a journal's name on a symbolic link" : "";
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "a journal's name on something other than a file";
  } else if (st.st_uid != ::geteuid()) {
    why = "a journal of another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "a journal that other users may change";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxJournalBytes) {
    why = "it is not a journal this product wrote";
  } else {
    out.emplace();
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.reset();
        why = "";
        break;
      }
      if (n == 0) break;
      out->append(buf, static_cast<size_t>(n));
      if (out->size() > kMaxJournalBytes) {
        out.reset();
        why = "it is not a journal this product wrote";
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

// Runs one step; a rename whose temporary is gone was done already. Returns
// errno of a failure, 0 when done.
int RunStep(const std::string& folder, const JournalStep& s) {
  assert(IsPlainFileName(s.to) && (s.op != 'R' || IsPlainFileName(s.from)));
  const std::string to = JoinPath(folder, s.to);
  if (s.op == 'R') {
    const std::string from = JoinPath(folder, s.from);
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    struct stat st {};
    if (err == ENOENT && ::lstat(from.c_str(), &st) != 0) return 0;
    return err;
  }
  if (::unlink(to.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

fs::path JournalPathFor(const fs::path& anchor, int n) {
  const PathParts parts = SplitPath(anchor.string());
  const std::string other = n > 0 ? "~" + std::to_string(n) : std::string();
  return fs::path(JoinPath(parts.folder, "." + parts.name.substr(0, kTargetNameKept) + other + std::string(kJournalMark)));
}

bool IsJournalOf(std::string_view name, std::string_view anchor) {
  const std::string start = "." + std::string(anchor.substr(0, kTargetNameKept));
  if (!IsJournalName(name) || name.substr(0, start.size()) != start) return false;
  std::string_view middle = name.substr(start.size(), name.size() - start.size() - kJournalMark.size());
  if (middle.empty()) return true;
  // "~<n>"
  if (middle.size() < 2 || middle.size() > 4 || middle[0] != '~') return false;
  middle.remove_prefix(1);
  return middle.find_first_not_of("0123456789") == std::string_view::npos && middle[0] != '0';
}

bool IsJournalName(std::string_view name) {
  return name.size() > kJournalMark.size() + 1 && name[0] == '.' &&
         name.substr(name.size() - kJournalMark.size()) == kJournalMark;
}

std::optional<Journal> ReadTrustedJournal(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  std::string why;
  const auto bytes = ReadOwnFile(path, why);
  if (!bytes) {
    if (!why.empty()) ReportLeft(path, why);
    return std::nullopt;
  }
  auto journal = DecodeJournal(*bytes, &why);
  // A journal is named after its anchor: one that names another anchor
  // is not where its writer put it.
  if (journal && !IsJournalOf(name, journal->anchor)) {
    why = "it names the table " + journal->anchor + ", whose journal has another name";
    journal.reset();
  }
  if (!journal) ReportLeft(path, why);
  return journal;
}

int RunJournal(const std::string& folder, const std::string& name, const Journal& journal) {
  assert(KeepsTableSet(journal));
  int n = 0;
  for (const JournalStep& s : journal.steps) {
    if (const int err = RunStep(folder, s)) return err;
    testing::CommitStep("step " + std::to_string(++n));
  }
  SyncFolder(folder);
  const std::string path = JoinPath(folder, name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  testing::CommitStep("journal removed");
  return 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace testing {
void SetCommitStepHook(CommitStepHook hook) { g_hook = hook; }
void CommitStep(std::string_view step) {
  if (g_hook) g_hook(step);
}
}  // namespace testing

}  // namespace fl::base
