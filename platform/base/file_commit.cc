#include "platform/base/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "platform/base/atomic_file.h"
#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/temporaries.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

std::string FolderText(const fs::path& path) {
  const std::string folder = SplitPath(path.string()).folder;
  return folder.empty() ? "." : folder;
}

// Puts the sealed journal `temp` in place as `journal` unless a journal is
// there already (false then).
bool PlaceJournal(const std::string& temp, const std::string& journal) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, journal.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw SystemError(errno, "cannot write " + journal, journal);
  // A file system without the no-replace rename: a hard link refuses an
  // existing name just as well.
  if (::link(temp.c_str(), journal.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st {};
  if (::lstat(journal.c_str(), &st) == 0) return false;
  if (::rename(temp.c_str(), journal.c_str()) != 0) throw SystemError(errno, "cannot write " + journal, journal);
  return true;
}

}  // namespace

FileSet::FileSet(fs::path anchor) : anchor_(std::move(anchor)) {}

FileSet::~FileSet() {
  for (const fs::path& p : moved_) ::unlink(p.c_str());
}

void FileSet::Replace(AtomicFile& file) {
  file.Seal();
  steps_.push_back({'R', file.TempPath(), file.Target()});
  files_.push_back(&file);
}

void FileSet::Move(const fs::path& from, const fs::path& target) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw SystemError(errno, "cannot read " + from.string(), from);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw SystemError(EINVAL, "cannot read " + from.string() + ": it is not a file", from);
  }
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) throw SystemError(err, "cannot write " + from.string(), from);
  const fs::path temp = TemporaryNameFor(target);
  if (::rename(from.c_str(), temp.c_str()) != 0) throw SystemError(errno, "cannot move " + from.string(), from);
  moved_.push_back(temp);
  steps_.push_back({'R', temp, target});
}

void FileSet::Remove(const fs::path& target) { steps_.push_back({'D', {}, target}); }

void FileSet::Commit() {
  const std::string folder = FolderText(anchor_);
  // A commit a killed writer left half done goes first (its journal has a
  // name of its own), and the temporaries of writers that have gone go,
  // before this commit records the files it replaces.
  RecoverFolder(folder);
  Journal journal;
  journal.anchor = SplitPath(anchor_.string()).name;
  std::vector<Step> steps;
  for (const Step& s : steps_) {
    if (FolderText(s.to) != folder || (s.op == 'R' && FolderText(s.from) != folder)) {
      throw SystemError(EXDEV, "cannot replace " + s.to.string() + " together with " + anchor_.string(), s.to);
    }
    // The journal records each file as it is now: a recovery acts only on
    // these very files.
    JournalStep step;
    step.op = s.op;
    if (s.op == 'R') step.from = SplitPath(s.from.string()).name;
    step.to = SplitPath(s.to.string()).name;
    struct stat st {};
    if (::lstat(s.to.c_str(), &st) == 0) {
      if (s.op == 'R' && S_ISDIR(st.st_mode)) throw SystemError(EISDIR, "cannot replace " + s.to.string(), s.to);
      step.toId = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    } else if (errno != ENOENT) {
      throw SystemError(errno, "cannot replace " + s.to.string(), s.to);
    } else if (s.op == 'D') {
      continue;  // nothing to remove
    }
    if (s.op == 'R') {
      if (::lstat(s.from.c_str(), &st) != 0) throw SystemError(errno, "cannot replace " + s.to.string(), s.to);
      step.fromId = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    journal.steps.push_back(std::move(step));
    steps.push_back(s);
  }
  testing::CommitStep("sealed");
  if (steps.empty()) return;
  if (steps.size() == 1 && steps[0].op == 'R') {
    // One rename is atomic on its own.
    const Step& s = steps[0];
    if (::rename(s.from.c_str(), s.to.c_str()) != 0) throw SystemError(errno, "cannot replace " + s.to.string(), s.to);
    HandOver();
    SyncFolder(folder);
    return;
  }
  if (!KeepsTableSet(journal)) {
    const fs::path& to = steps.back().to;
    throw SystemError(EXDEV, "cannot replace " + to.string() + " together with " + anchor_.string(), to);
  }
  fs::path journalPath = JournalPathFor(anchor_);
  AtomicFile file(journalPath);
  file.Write(EncodeJournal(journal));
  // A recovery trusts only a journal no one else may change.
  if (::chmod(file.TempPath().c_str(), 0600) != 0) {
    throw SystemError(errno, "cannot write " + journalPath.string(), journalPath);
  }
  file.Seal();
  testing::CommitStep("journal written");
  // The name is random: a file another user put there ahead is all but
  // impossible, and is never replaced.
  bool placed = false;
  for (int tries = 0; tries < 16 && !placed; ++tries) {
    if (tries > 0) journalPath = JournalPathFor(anchor_);
    placed = PlaceJournal(file.TempPath().string(), journalPath.string());
  }
  if (!placed) throw SystemError(EEXIST, "cannot write " + journalPath.string(), journalPath);
  const std::string journalName = SplitPath(journalPath.string()).name;
  file.HandOver();
  SyncFolder(folder);
  // Committed: the temporaries now belong to the journal.
  HandOver();
  testing::CommitStep("journal placed");
  if (const int err = RunJournal(folder, journalName, journal)) {
    throw SystemError(err, "cannot replace the files of " + anchor_.string(), anchor_);
  }
}

void FileSet::HandOver() {
  for (AtomicFile* f : files_) f->HandOver();
  moved_.clear();
}

}  // namespace fl::base
