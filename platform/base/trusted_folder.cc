#include "platform/base/trusted_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <system_error>
#include <utility>

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// Enough for any real chain of links, as the kernel's own limit.
constexpr int kMaxLinks = 40;

std::string FailedCallCause(const std::string& what, int errnum) {
  return what + ": " + std::generic_category().message(errnum);
}

std::string OwnerCause(const char* what, uid_t owner) {
  return std::string(what) + " (uid " + std::to_string(owner) + ")";
}

bool Trusted(uid_t owner, TrustedOwner who) {
  return owner == ::geteuid() || (who == TrustedOwner::kUserOrSystem && owner == 0);
}

std::string WritableCause(mode_t mode) {
  return (mode & S_IWOTH) != 0 ? "writable by others" : "writable by its group";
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

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The names of a path, "" and "." left out.
void PushNamesInFront(std::string_view path, std::deque<std::string>& names) {
  std::deque<std::string> front;
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    std::string_view name = path.substr(i, end - i);
    if (!name.empty() && name != ".") front.emplace_back(name);
    i = end + 1;
  }
  names.insert(names.begin(), front.begin(), front.end());
}

// An entry met on the way to a code file, once it is known to be no link:
// it belongs to this user or the system, and no one else may write it (a
// sticky folder excepted: its entries are checked on their own, and the
// file is never in one, see OpenCodeFile).
std::optional<Distrust> DistrustOfCodeEntry(const fs::path& shown, const struct stat& st) {
  if (!Trusted(st.st_uid, TrustedOwner::kUserOrSystem))
    return Distrust{shown, EACCES, OwnerCause("belongs to another user", st.st_uid)};
  const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyFolder)
    return Distrust{shown, EACCES, WritableCause(st.st_mode)};
  return std::nullopt;
}

std::optional<Distrust> OpenRoot(Fd& dir, mode_t& mode) {
  dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (dir.Get() < 0 || ::fstat(dir.Get(), &st) != 0)
    return Distrust{"/", errno, FailedCallCause("cannot open", errno)};
  mode = st.st_mode;
  return DistrustOfCodeEntry("/", st);
}

}  // namespace

std::optional<Distrust> DistrustOfFolder(const fs::path& folder, TrustedOwner owner) {
  struct stat st {};
  if (auto d = StatFollowingTrustedLink(folder, st, "folder")) return d;
  if (!S_ISDIR(st.st_mode)) return Distrust{folder, ENOTDIR, "is not a folder"};
  if (!Trusted(st.st_uid, owner)) return Distrust{folder, EACCES, OwnerCause("belongs to another user", st.st_uid)};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Distrust{folder, EACCES, WritableCause(st.st_mode)};
  return std::nullopt;
}

CodeFile::~CodeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

CodeFile::CodeFile(CodeFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folderFd_(std::exchange(other.folderFd_, -1)), stat_(other.stat_) {}

CodeFile& CodeFile::operator=(CodeFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
    fd_ = std::exchange(other.fd_, -1);
    folderFd_ = std::exchange(other.folderFd_, -1);
    stat_ = other.stat_;
  }
  return *this;
}

std::optional<Distrust> OpenCodeFile(const fs::path& file, CodeFile& out) {
  out = CodeFile();
  const std::string path = file.string();
  if (path.empty() || path.front() != '/') return Distrust{file, EINVAL, "is not an absolute path"};
  if (path.find('\0') != std::string::npos) return Distrust{file, EINVAL, "is not a path"};
  std::deque<std::string> names;
  PushNamesInFront(path, names);
  Fd dir;
  mode_t dirMode = 0;
  if (auto d = OpenRoot(dir, dirMode)) return d;
  fs::path shown = "/";  // the folder `dir` holds, as the walk named it
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    const fs::path here = name == ".." ? shown.parent_path() : shown / name;
    Fd entry;
    struct stat st {};
    if (last) {
      // The file is opened for reading at once (O_NOFOLLOW: a link is
      // looked at below instead); a program that may only be run is opened
      // as a path, which starting it through needs no more.
      entry = Fd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (entry.Get() < 0 && errno == EACCES)
        entry = Fd(::openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (entry.Get() < 0 && (!last || errno == ELOOP))
      entry = Fd(::openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.Get() < 0) return Distrust{here, errno, FailedCallCause("cannot open", errno)};
    if (::fstat(entry.Get(), &st) != 0) return Distrust{here, errno, FailedCallCause("cannot read", errno)};
    if (S_ISLNK(st.st_mode)) {
      // A link of another user is refused whatever it points at.
      if (!Trusted(st.st_uid, TrustedOwner::kUserOrSystem))
        return Distrust{here, EACCES, OwnerCause("is a symbolic link of another user", st.st_uid)};
      if (++links > kMaxLinks) return Distrust{here, ELOOP, "has too many symbolic links on its way"};
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
      const ssize_t n = ::readlinkat(entry.Get(), "", target.data(), target.size());
      if (n < 0) return Distrust{here, errno, FailedCallCause("cannot read symbolic link", errno)};
      if (static_cast<size_t>(n) >= target.size()) return Distrust{here, ENAMETOOLONG, "symbolic link changed while read"};
      target.resize(static_cast<size_t>(n));
      PushNamesInFront(target, names);
      if (!target.empty() && target.front() == '/') {
        if (auto d = OpenRoot(dir, dirMode)) return d;
        shown = "/";
      }
      continue;
    }
    if (auto d = DistrustOfCodeEntry(here, st)) return d;
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return Distrust{here, ENOTDIR, "is not a folder"};
      dir = std::move(entry);
      dirMode = st.st_mode;
      shown = here;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return Distrust{here, EACCES, "is not a file"};
    // A sticky folder is crossed, never trusted to hold code itself: its
    // files are not all this user's choice (another user may add one under
    // a name this user has yet to use).
    if ((dirMode & (S_IWGRP | S_IWOTH)) != 0) return Distrust{shown, EACCES, WritableCause(dirMode)};
    out.fd_ = entry.Release();
    out.folderFd_ = dir.Release();
    out.stat_ = st;
    return std::nullopt;
  }
  return Distrust{shown, EISDIR, "is not a file"};
}

std::optional<Distrust> DistrustOfCodeFile(const fs::path& file) {
  CodeFile opened;
  return OpenCodeFile(file, opened);
}

}  // namespace fl::base
