/*
 * Finds, vets and replays commit journals that lie beside their tables. JournalPathFor and
 * IsJournalOf build and recognise a journal's hidden, randomly named file. ReadOwnFile loads its
 * bytes only from this user's unshared regular file, DecodeJournal checks them, and CheckStep
 * compares each step's recorded device and inode with what the folder holds now.
 * ReadTrustedJournal runs this vetting before RunJournal replays the steps in order, syncs the
 * folder, and only then unlinks the journal. A kill at any point therefore leaves a journal whose
 * finished steps check as done on the next run. The test hook and the set of reported paths are
 * the only state shared across calls.
 */
#include "platform/base/journal_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/paths.h"
#include "platform/base/temporaries.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kJournalMark = "~fljournal";
constexpr size_t kJournalRandomDigits = 16;
// No journal of ours is this long.
constexpr size_t kMaxJournalBytes = 1u << 20;

// Null unless a test sets one, and CommitStep does nothing while it is null.
testing::CommitStepHook g_hook = nullptr;

// The bytes of the journal `path` when it is the running user's own regular
// file that no one else may write; else nothing, with the reason.
std::optional<std::string> ReadOwnFile(const std::string& path, std::string& why) {
  // Nothing but a regular file is even opened (a device may act on an
  // open); the open neither follows a link nor waits on a pipe put there
  // since.
  struct stat seen {};
  // lstat comes before open, so a device or pipe under the name is refused without being opened.
  // An empty reason tells ReadTrustedJournal to stay silent.
  if (::lstat(path.c_str(), &seen) != 0) {
    why = "";
    return std::nullopt;
  }
  if (S_ISLNK(seen.st_mode)) {
    why = "a journal's name on a symbolic link";
    return std::nullopt;
  }
  if (!S_ISREG(seen.st_mode)) {
    why = "a journal's name on something other than a file";
    return std::nullopt;
  }
  // The name may have been swapped since lstat. O_NOFOLLOW turns a link into ELOOP, and O_NONBLOCK
  // keeps a pipe from stalling the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    why = errno == ELOOP ? "a journal's name on a symbolic link" : "";
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> out;
  // These checks run on the descriptor, so they judge the file actually opened rather than
  // whatever the name held at lstat time.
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
      // Reads until end of file and retries on EINTR. Any other error or passing the cap discards
      // all bytes read so far.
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

FileId IdOf(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// kDone means nothing is left to do, kToRun that the recorded files are in place, kForeign that
// they are not, and kFailed that lstat failed with an errno.
enum class StepState { kDone, kToRun, kForeign, kFailed };

struct StepCheck {
  StepState state = StepState::kDone;
  int err = 0;      // kFailed: the errno
  std::string why;  // kForeign: the reason
};

StepCheck Checked(StepState state) {
  StepCheck c;
  c.state = state;
  return c;
}

StepCheck Failed(int err) {
  StepCheck c = Checked(StepState::kFailed);
  c.err = err;
  return c;
}

StepCheck Foreign(std::string why) {
  StepCheck c = Checked(StepState::kForeign);
  c.why = std::move(why);
  return c;
}

// Where the step `s` of a journal in `folder` stands, as journal_file.h
// says: done, to run, or not the files it was written for.
StepCheck CheckStep(const std::string& folder, const JournalStep& s) {
  const std::string to = JoinPath(folder, s.to);
  struct stat toSt {};
  // lstat does not follow a link, so a link put at the target shows its own identity and fails the
  // comparison.
  const bool toThere = ::lstat(to.c_str(), &toSt) == 0;
  if (!toThere && errno != ENOENT) return Failed(errno);
  if (s.op == 'R') {
    // The target already carries the temporary's identity, so the rename took place before.
    if (toThere && IdOf(toSt) == s.fromId) return Checked(StepState::kDone);
    const std::string from = JoinPath(folder, s.from);
    struct stat fromSt {};
    if (::lstat(from.c_str(), &fromSt) != 0) {
      // The temporary recorded leaves its name only by this rename.
      if (errno == ENOENT) return Checked(StepState::kDone);
      return Failed(errno);
    }
    // The temporary must still be the recorded file, a regular file, and the running user's own.
    if (IdOf(fromSt) != s.fromId || !S_ISREG(fromSt.st_mode) || fromSt.st_uid != ::geteuid()) {
      return Foreign(s.from + " is not the temporary it was written for");
    }
    // A target that is gone is fine. One that exists must match the recorded identity, and there
    // must be one recorded.
    if (toThere && (!s.toId || IdOf(toSt) != *s.toId)) {
      return Foreign(s.to + " is not the file it was written to replace");
    }
    return Checked(StepState::kToRun);
  }
  // A removal is done once its file is missing; otherwise the file must be the recorded one.
  if (!toThere) return Checked(StepState::kDone);
  if (!s.toId || IdOf(toSt) != *s.toId) return Foreign(s.to + " is not the file it was written to remove");
  return Checked(StepState::kToRun);
}

// Runs one step. Returns errno of a failure (ESTALE when its files are not
// the ones recorded), 0 when done.
int RunStep(const std::string& folder, const JournalStep& s) {
  assert(IsPlainFileName(s.to) && (s.op != 'R' || IsPlainFileName(s.from)));
  // The check runs right before acting, so the rename or unlink applies only to files just matched
  // to the journal.
  const StepCheck check = CheckStep(folder, s);
  switch (check.state) {
    case StepState::kDone: return 0;
    case StepState::kForeign: return ESTALE;
    case StepState::kFailed: return check.err;
    case StepState::kToRun: break;
  }
  const std::string to = JoinPath(folder, s.to);
  if (s.op == 'R') {
    const std::string from = JoinPath(folder, s.from);
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  } else if (::unlink(to.c_str()) == 0) {
    return 0;
  }
  const int err = errno;
  // Another program completing the same journal may have run it first.
  if (err == ENOENT && CheckStep(folder, s).state == StepState::kDone) return 0;
  return err;
}

}  // namespace

// The anchor's name is cut to kTargetNameKept characters and given 16 random hex digits, e.g.
// ".<name>~<digits>~fljournal" beside the anchor.
fs::path JournalPathFor(const fs::path& anchor) {
  const PathParts parts = SplitPath(anchor.string());
  return fs::path(JoinPath(parts.folder, "." + parts.name.substr(0, kTargetNameKept) + "~" +
                                             RandomHex(kJournalRandomDigits) + std::string(kJournalMark)));
}

bool IsJournalOf(std::string_view name, std::string_view anchor) {
  // The anchor is cut the same way as in JournalPathFor, so names made from one anchor always
  // match it.
  const std::string start = "." + std::string(anchor.substr(0, kTargetNameKept)) + "~";
  if (!IsJournalName(name) || name.size() < start.size() + kJournalMark.size() ||
      name.substr(0, start.size()) != start) {
    return false;
  }
  const std::string_view middle = name.substr(start.size(), name.size() - start.size() - kJournalMark.size());
  // The middle must be exactly 16 lowercase hex digits, as RandomHex gives them to JournalPathFor.
  return middle.size() == kJournalRandomDigits && middle.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsJournalName(std::string_view name) {
  // At least one character must stand between the leading dot and the mark, so a bare
  // ".~fljournal" is no journal.
  return name.size() > kJournalMark.size() + 1 && name[0] == '.' &&
         name.substr(name.size() - kJournalMark.size()) == kJournalMark;
}

std::vector<std::string> JournalNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  // An unreadable folder yields no names rather than an error, and the order of the names is the
  // order readdir gives.
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    if (IsJournalName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

std::optional<Journal> ReadTrustedJournal(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  std::string why;
  const auto bytes = ReadOwnFile(path, why);
  if (!bytes) {
    // A missing file gives an empty reason and goes unreported.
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
  // It is run only on the files it was written for.
  if (journal) {
    // Every step is checked before any of them runs, so one foreign step keeps the whole journal
    // from running.
    for (const JournalStep& s : journal->steps) {
      const StepCheck check = CheckStep(folder, s);
      if (check.state == StepState::kForeign) {
        why = check.why;
        journal.reset();
        break;
      }
    }
  }
  if (!journal) ReportLeft(path, why);
  return journal;
}

std::set<std::string> TemporariesKeptByJournals(const std::string& folder) {
  std::set<std::string> kept;
  for (const std::string& name : JournalNamesIn(folder)) {
    std::string why;
    const auto bytes = ReadOwnFile(JoinPath(folder, name), why);
    // Unreadable journals are skipped silently. The anchor name and step identities go unchecked,
    // so temporaries stay even for journals that ReadTrustedJournal refuses.
    if (!bytes) continue;
    if (const auto journal = DecodeJournal(*bytes)) {
      for (const JournalStep& s : journal->steps) {
        if (s.op == 'R') kept.insert(s.from);
      }
    }
  }
  return kept;
}

int RunJournal(const std::string& folder, const std::string& name, const Journal& journal) {
  assert(KeepsTableSet(journal));
  int n = 0;
  for (const JournalStep& s : journal.steps) {
    // The first failure stops the run and leaves the journal in place for a later attempt; steps
    // already done check as done then.
    if (const int err = RunStep(folder, s)) return err;
    testing::CommitStep("step " + std::to_string(++n));
  }
  // The renames are made durable before the journal goes, so a crash never leaves half-applied
  // steps without their journal.
  SyncFolder(folder);
  const std::string path = JoinPath(folder, name);
  // ENOENT is accepted because another program completing the same journal may have removed it
  // first.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  testing::CommitStep("journal removed");
  return 0;
}

std::optional<FileId> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

void ReportLeft(const std::string& path, std::string_view reason) {
  static std::mutex mutex;
  // Keyed by path alone and guarded by the mutex, so a path is reported once per process even when
  // the reasons differ.
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (!reported.insert(path).second) return;
  std::fprintf(stderr, "%s: %s: %.*s; it was left as it is\n", program_invocation_short_name, path.c_str(),
               static_cast<int>(reason.size()), reason.data());
}

void SyncFolder(const std::string& folder) {
  // A folder that cannot be opened goes unsynced without an error; the fsync result is not checked
  // either.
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
