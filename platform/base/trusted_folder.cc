#include "platform/base/trusted_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fl::base {
namespace fs = std::filesystem;
namespace {

std::string FailedCallCause(const std::string& what, int errnum) {
  return what + ": " + std::generic_category().message(errnum);
}

std::string OwnerCause(const char* what, uid_t owner) {
  return std::string(what) + " (uid " + std::to_string(owner) + ")";
}

bool Trusted(uid_t owner, TrustedOwner who) {
  return owner == ::geteuid() || (who == TrustedOwner::kUserOrSystem && owner == 0);
}

// lstat, then stat through a link of this user or the system.
std::optional<Distrust> StatFollowingTrustedLink(const fs::path& p, struct stat& st, const char* what) {
  if (::lstat(p.c_str(), &st) != 0) return Distrust{p, errno, FailedCallCause(std::string("cannot read ") + what, errno)};
  if (S_ISLNK(st.st_mode)) {
    // A link of another user is refused whatever it points at.
    if (!Trusted(st.st_uid, TrustedOwner::kUserOrSystem))
      return Distrust{p, EACCES, OwnerCause("is a symbolic link of another user", st.st_uid)};
    if (::stat(p.c_str(), &st) != 0) return Distrust{p, errno, FailedCallCause("cannot follow symbolic link", errno)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Distrust> DistrustOfFolder(const fs::path& folder, TrustedOwner owner) {
  struct stat st {};
  if (auto d = StatFollowingTrustedLink(folder, st, "folder")) return d;
  if (!S_ISDIR(st.st_mode)) return Distrust{folder, ENOTDIR, "is not a folder"};
  if (!Trusted(st.st_uid, owner)) return Distrust{folder, EACCES, OwnerCause("belongs to another user", st.st_uid)};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Distrust{folder, EACCES, "group or others may write to it"};
  return std::nullopt;
}

std::optional<Distrust> DistrustOfCodeFile(const fs::path& file) {
  struct stat st {};
  if (auto d = StatFollowingTrustedLink(file, st, "file")) return d;
  if (!Trusted(st.st_uid, TrustedOwner::kUserOrSystem))
    return Distrust{file, EACCES, OwnerCause("belongs to another user", st.st_uid)};
  if (auto d = DistrustOfFolder(file.parent_path(), TrustedOwner::kUserOrSystem)) return d;
  // The folder the file really lies in, when a link leads elsewhere.
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec) return Distrust{file, ec.value(), FailedCallCause("cannot follow symbolic link", ec.value())};
  if (real.parent_path() != file.parent_path())
    if (auto d = DistrustOfFolder(real.parent_path(), TrustedOwner::kUserOrSystem)) return d;
  return std::nullopt;
}

}  // namespace fl::base
