#include "platform/base/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "platform/base/paths.h"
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
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "cannot read " + from.string(), from);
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
  Journal journal;
  journal.anchor = SplitPath(anchor_.string()).name;
  for (const Step& s : steps_) {
    if (FolderText(s.to) != folder || (s.op == 'R' && FolderText(s.from) != folder) ||
        !InTableSet(journal.anchor, SplitPath(s.to.string()).name)) {
      throw SystemError(EXDEV, "cannot replace " + s.to.string() + " together with " + anchor_.string(), s.to);
    }
    struct stat st {};
    if (s.op == 'R' && ::stat(s.to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      throw SystemError(EISDIR, "cannot replace " + s.to.string(), s.to);
    }
    journal.steps.push_back({s.op, s.op == 'R' ? SplitPath(s.from.string()).name : std::string(),
                             SplitPath(s.to.string()).name});
  }
  assert(KeepsTableSet(journal));
  testing::CommitStep("sealed");
  if (steps_.size() == 1 && steps_[0].op == 'R') {
    // One rename is atomic on its own.
    const Step& s = steps_[0];
    if (::rename(s.from.c_str(), s.to.c_str()) != 0) throw SystemError(errno, "cannot replace " + s.to.string(), s.to);
    HandOver();
    SyncFolder(folder);
    return;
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
  bool placed = false;
  for (int tries = 0, n = 0; tries < 16 && !placed; ++tries) {
    journalPath = JournalPathFor(anchor_, n);
    placed = PlaceJournal(file.TempPath().string(), journalPath.string());
    if (placed) break;
    const std::string name = SplitPath(journalPath.string()).name;
    if (const auto other = ReadTrustedJournal(folder, name)) {
      // Another commit of this anchor is half done: finish it first.
      RunJournal(folder, name, *other);
    } else {
      // A file this commit does not trust holds the name: it stays as it
      // is, and the journal takes another name.
      ++n;
    }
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
