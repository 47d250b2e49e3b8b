/*
 * Backs a headless file picker. The constructor picks a starting folder, and SetDrive, SetDirPath
 * and SetPattern each rebuild the sorted file list through Refresh, which also clears the
 * selection. Clicking a file or typing fills the name box through SetText1, which keeps Ok enabled
 * exactly while the box holds non-blank text. PressOk checks the box, joins it to the current
 * folder into FileName and, in save mode, adds the ".bmp" ending and asks before returning a
 * non-empty file. Paths written as "C:\..." are mapped onto the home folder before any folder is
 * used.
 */
#include "synccontrol/file_dialog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/base/msgbox.h"
#include "platform/base/text.h"

namespace fl::synccontrol {
namespace fs = std::filesystem;
namespace {

// Wildcard match with one-step backtracking: on a mismatch after a '*', the star takes one more
// name character and matching resumes after it. For example, "Logo.bmp" against "*.BMP" retries
// until n reaches the '.', and then "bmp" matches "BMP" with case ignored.
bool Glob(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || base::LowerAscii(pattern[p]) == base::LowerAscii(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A folder counts only if it is a directory the user can both read and enter; a failed status
// check counts as not a directory.
bool UsableFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && access(path.c_str(), R_OK | X_OK) == 0;
}

// "C:\" and paths below it name the home folder; "\" separates like "/".
fs::path HostPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // For example, "C:\Pics\" becomes "C:/Pics/", its rest "Pics/" is joined to the home folder, and
  // "c:" alone gives the home folder itself.
  if (p.size() >= 2 && base::LowerAscii(p[0]) == 'c' && p[1] == ':') {
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    return rest.empty() ? HomeFolder() : HomeFolder() / rest;
  }
  return fs::path(p);
}

bool IsPlainName(std::string_view name) {
  // The NUL is part of the searched set because the view is built with an explicit length of 3.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

fs::path HomeFolder() {
  // HOME is used only when it holds an absolute path; otherwise the password entry is used, and
  // "/" as the last resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

bool MatchesPattern(std::string_view name, std::string_view patterns) {
  size_t start = 0;
  // The "<=" lets an empty or trailing segment be tried, so an empty pattern list matches only an
  // empty name.
  while (start <= patterns.size()) {
    const size_t end = std::min(patterns.find(';', start), patterns.size());
    if (Glob(name, base::TrimBlanks(patterns.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

FileDialog::FileDialog() {
  std::error_code ec;
  dir_ = fs::current_path(ec);
  if (ec || !UsableFolder(dir_)) dir_ = HomeFolder();
  Refresh();
}

void FileDialog::SetPattern(std::string pattern) {
  pattern_ = std::move(pattern);
  Refresh();
}

void FileDialog::SetDrive(std::string_view drive) {
  const std::string d = base::ToLowerAscii(base::TrimBlanks(drive));
  if (d.rfind("c:", 0) == 0) {
    drive_ = "C:\\";
    SetDirPath(HomeFolder().string());
  } else if (d.rfind("/", 0) == 0) {
    drive_ = "/";
    SetDirPath("/");
  }
}

void FileDialog::SetDirPath(std::string_view path) {
  const fs::path target = HostPath(path).lexically_normal();
  // A relative or unusable target leaves the folder, the list and the name box as they were.
  if (!target.is_absolute() || !UsableFolder(target)) return;
  dir_ = target;
  Refresh();
  // Clearing the box also disables Ok, so a new folder always needs a new pick or name.
  SetText1("");
}

void FileDialog::Refresh() {
  files_.clear();
  selected_ = -1;
  std::error_code ec;
  // A listing error ends the loop quietly with whatever was gathered, and entries whose type
  // cannot be read are skipped.
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc) || !MatchesPattern(name, pattern_)) continue;
    if (access(it->path().c_str(), R_OK) != 0) continue;
    files_.push_back(name);
  }
  std::sort(files_.begin(), files_.end());
}

std::vector<std::string> FileDialog::Folders() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    if (UsableFolder(it->path())) out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void FileDialog::ClickFile(int index) {
  // Goes through SetText1, not TypeText1, so a click fills the box even while it is locked.
  if (index < 0 || static_cast<size_t>(index) >= files_.size()) return;
  selected_ = index;
  SetText1(files_[static_cast<size_t>(index)]);
}

void FileDialog::ClickFile(std::string_view name) {
  const auto it = std::find(files_.begin(), files_.end(), name);
  if (it != files_.end()) ClickFile(static_cast<int>(it - files_.begin()));
}

void FileDialog::TypeText1(std::string_view text) {
  if (!text1Locked_) SetText1(std::string(text));
}

void FileDialog::SetText1(std::string text) {
  text1_ = std::move(text);
  okEnabled_ = !base::TrimBlanks(text1_).empty();
}

void FileDialog::ShowModal(const DialogUser& user) {
  visible_ = true;
  if (user) user(*this);
  visible_ = false;
}

FileDialog::OkOutcome FileDialog::PressOk() {
  if (!okEnabled_) return OkOutcome::kDisabled;
  // In open mode only a clicked file passes, since clicking is the only way to fill the locked
  // box.
  if (text1Locked_ && selected_ < 0) return OkOutcome::kNothingPicked;
  if (!IsPlainName(text1_)) return OkOutcome::kNotAName;
  std::string folder = dir_.string();
  // For example, "/" stays "/" while "/home/u" becomes "/home/u/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  FileName = folder + text1_;
  if (!text1Locked_) {
    // The ending check is case-sensitive, so "pic.BMP" becomes "pic.BMP.bmp".
    if (text1_.size() < 4 || text1_.compare(text1_.size() - 4, 4, ".bmp") != 0) {
      text1_ += ".bmp";
      FileName += ".bmp";
    }
    std::error_code ec;
    const auto size = fs::file_size(FileName, ec);
    // A missing file or an unreadable size sets ec, so no question is asked, and none is asked for
    // an empty file either.
    if (!ec && size > 0) {
      const int answer = base::ShowMessageBox(kFileDialogCaption, "OverWrite " + text1_,
                                              base::kMbOkCancel);
      // On Cancel, FileName is cleared and the dialog stays shown, with ".bmp" already added to
      // the box.
      if (answer == base::kIdCancel) {
        FileName.clear();
        return OkOutcome::kKeptExisting;
      }
    }
  }
  visible_ = false;
  return OkOutcome::kClosed;
}

}  // namespace fl::synccontrol
