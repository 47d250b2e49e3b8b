#include "platform/base/recovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/base/journal_file.h"
#include "platform/base/temporaries.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// The journal names in `folder`; none when it cannot be read.
std::vector<std::string> JournalNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    if (IsJournalName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

std::string FolderOrCurrent(const fs::path& folder) { return folder.empty() ? "." : folder.string(); }

}  // namespace

void RecoverFolder(const fs::path& folder) {
  const std::string dir = FolderOrCurrent(folder);
  for (const std::string& n : JournalNames(dir)) {
    if (const auto journal = ReadTrustedJournal(dir, n)) RunJournal(dir, n, *journal);
  }
  SweepStaleTemporaries(dir);
}

bool HasPendingCommit(const fs::path& folder) {
  const std::string dir = FolderOrCurrent(folder);
  for (const std::string& n : JournalNames(dir)) {
    if (ReadTrustedJournal(dir, n)) return true;
  }
  return false;
}

bool StillNames(int fd, const fs::path& path) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace fl::base
