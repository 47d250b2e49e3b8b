/*
 * Brings a table folder back to a usable state: RecoverFolder runs each trusted journal through
 * RunJournal and then sweeps stale temporaries, HasPendingCommit looks for a trusted journal
 * naming a table, and StillNames checks an open descriptor against what a path names now.
 */
#include "platform/base/recovery.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/temporaries.h"
#include "platform/base/text.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// An empty path stands for the current folder, so listing and JoinPath get "." instead of an empty
// name.
std::string FolderOrCurrent(const fs::path& folder) { return folder.empty() ? "." : folder.string(); }

bool Touches(const Journal& journal, std::string_view name) {
  if (EqualsIgnoringCase(journal.anchor, name)) return true;
  for (const JournalStep& s : journal.steps) {
    if (EqualsIgnoringCase(s.to, name)) return true;
  }
  return false;
}

}  // namespace

void RecoverFolder(const fs::path& folder) {
  const std::string dir = FolderOrCurrent(folder);
  for (const std::string& n : JournalNamesIn(dir)) {
    const auto journal = ReadTrustedJournal(dir, n);
    if (!journal) continue;
    // A nonzero result is an errno value, used only in the report text.
    if (const int err = RunJournal(dir, n, *journal)) {
      ReportLeft(JoinPath(dir, n), "a change of the table " + journal->anchor + " was left half done (" +
                                       std::strerror(err) + ")");
    }
  }
  // Runs after every journal has had its turn, so temporaries that journal steps still name are
  // not swept first.
  SweepStaleTemporaries(dir);
}

bool HasPendingCommit(const fs::path& folder, const fs::path& table) {
  const std::string dir = FolderOrCurrent(folder);
  // Only the table's file name is matched, so "data/t.tbl" and "t.tbl" find the same journals.
  const std::string name = FileNameOf(table.string());
  for (const std::string& n : JournalNamesIn(dir)) {
    if (const auto journal = ReadTrustedJournal(dir, n); journal && Touches(*journal, name)) return true;
  }
  return false;
}

bool StillNames(int fd, const fs::path& path) {
  struct stat a {}, b {};
  // stat follows symbolic links; a vanished path or any failing call gives false.
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace fl::base
