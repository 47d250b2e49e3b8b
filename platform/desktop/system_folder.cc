/*
 * Sets up and keeps the shared desktop folder. It makes sure the folder exists, belongs to this
 * user and is private, gives this process a unique stem, and holds that stem's lock for the whole
 * life of the process. Another process is judged by trying its lock: if the lock can be taken,
 * that process has ended and its files are removed. Files are opened relative to the directory
 * descriptor with O_NOFOLLOW. Whole-file writes go through a temporary file and a rename, so a
 * reader never sees a partly written file.
 */
#include "platform/desktop/system_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

#include "platform/base/root.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/system_posix.h"

namespace fl::desktop {

DesktopFolder::DesktopFolder() {
  pid_ = static_cast<int32_t>(::getpid());
  const std::filesystem::path dir = base::RuntimeFolder() / "desktop";
  path_ = dir.string();
  // EEXIST is accepted because another process may have made the folder already.
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
    throw DesktopError(ErrnoText("cannot create " + path_));
  dirFd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dirFd_ < 0) throw DesktopError(ErrnoText("cannot open " + path_));
  struct stat st {};
  // Each failure below closes the descriptors opened so far before it throws.
  if (::fstat(dirFd_, &st) != 0 || st.st_uid != ::geteuid()) {
    CloseFd(dirFd_);
    throw DesktopError("the desktop folder " + path_ + " belongs to another user");
  }
  if ((st.st_mode & 0777) != 0700 && ::fchmod(dirFd_, 0700) != 0) {
    const std::string what = ErrnoText("cannot make " + path_ + " private");
    CloseFd(dirFd_);
    throw DesktopError(what);
  }

  std::random_device rd;
  // Two random words are mixed with the monotonic time. Together with the pid this gives a stem
  // such as "1234-" followed by 16 zero-padded hex digits, which keeps two processes that reuse
  // the same pid apart.
  const uint64_t nonce = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(MonotonicNs());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%016llx", pid_, static_cast<unsigned long long>(nonce));
  stem_ = buf;

  const std::string lockTmp = stem_ + ".lock.tmp";
  // The lock file is created under a temporary name with O_EXCL and locked before it is renamed
  // into place. Otherwise a sweeping peer could find an unlocked .lock, take it as proof of death
  // and remove the files.
  lockFd_ = ::openat(dirFd_, lockTmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    const std::string what = ErrnoText("cannot create the desktop lock");
    CloseFd(dirFd_);
    throw DesktopError(what);
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(dirFd_, lockTmp.c_str(), dirFd_, (stem_ + ".lock").c_str()) != 0) {
    const std::string what = ErrnoText("cannot take the desktop lock");
    ::unlinkat(dirFd_, lockTmp.c_str(), 0);
    CloseFd(lockFd_);
    CloseFd(dirFd_);
    throw DesktopError(what);
  }

  // The sweep runs after this process's own lock is in place, and it skips this stem.
  SweepDead();
}

// The files are removed while the lock is still held, and closing the descriptor then releases the
// lock.
DesktopFolder::~DesktopFolder() {
  RemoveFiles(stem_);
  CloseFd(lockFd_);
  CloseFd(dirFd_);
}

void DesktopFolder::RemoveFiles(const std::string& s) const {
  ::unlinkat(dirFd_, (s + ".win").c_str(), 0);
  ::unlinkat(dirFd_, (s + ".sock").c_str(), 0);
  ::unlinkat(dirFd_, (s + ".lock").c_str(), 0);
}

// lockFd is passed in and out: if it is negative, the lock file is opened here and the descriptor
// is handed back for reuse. A missing lock file counts as dead and its leftovers are removed. A
// lock that can be taken also counts as dead. EWOULDBLOCK or EINTR counts as alive, and any other
// error counts as not alive.
bool DesktopFolder::Alive(const std::string& s, int& lockFd) const {
  if (lockFd < 0) {
    lockFd = ::openat(dirFd_, (s + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd < 0) {
      if (errno == ENOENT) RemoveFiles(s);
      return false;
    }
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
    RemoveFiles(s);
    CloseFd(lockFd);
    return false;
  }
  return errno == EWOULDBLOCK || errno == EINTR;
}

// All names are collected before any file is removed, so removals do not disturb readdir. dup is
// needed because closedir closes the descriptor it was given, and dirFd_ must stay open.
void DesktopFolder::SweepDead() const {
  int fd = ::dup(dirFd_);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  const auto now = std::chrono::system_clock::now();
  for (const std::string& n : names) {
    if (n.ends_with(".lock")) {
      const std::string s = n.substr(0, n.size() - 5);
      if (s == stem_) continue;
      int lfd = -1;
      Alive(s, lfd);
      CloseFd(lfd);
    } else if (n.ends_with(".tmp")) {
      // Left-overs of a process that ended while writing; a live writer's
      // temporary file is younger than a minute.
      struct stat st {};
      if (::fstatat(dirFd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        if (now - mtime > std::chrono::minutes(1)) ::unlinkat(dirFd_, n.c_str(), 0);
      }
    } else if (n.ends_with(".win") || n.ends_with(".sock")) {
      const std::string s = n.substr(0, n.rfind('.'));
      struct stat st {};
      if (::fstatat(dirFd_, (s + ".lock").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        ::unlinkat(dirFd_, n.c_str(), 0);
    }
  }
}

// sun_path has a fixed size. A path that is too long is tried again through
// /proc/self/fd/<dirFd>/name, which reaches the same file through the open directory, and false
// means it is still too long. len counts the closing NUL.
bool DesktopFolder::Address(const std::string& name, sockaddr_un& addr, socklen_t& len) const {
  std::string p = path_ + "/" + name;
  if (p.size() >= sizeof addr.sun_path) p = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name;
  if (p.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
  return true;
}

// Only a regular file owned by this user and no larger than limit is read. The limit is checked
// again while reading in case the file grows after fstat. On failure out may hold part of the
// file, and stOut is written only on success.
bool DesktopFolder::ReadFile(const std::string& name, std::size_t limit, std::string& out,
                             struct stat* stOut) const {
  int fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::size_t>(st.st_size) <= limit;
  if (ok) {
    out.clear();
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > limit) {
        ok = false;
        break;
      }
    }
  }
  if (ok && stOut) *stOut = st;
  ::close(fd);
  return ok;
}

// Short writes continue and EINTR retries. A failed close also counts as failure. On any failure
// the temporary file is removed; one left behind after a crash is deleted by SweepDead once it is
// older than a minute.
bool DesktopFolder::WriteWhole(const std::string& name, const std::string& bytes) const {
  const std::string tmp = name + ".tmp";
  int fd = ::openat(dirFd_, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::renameat(dirFd_, tmp.c_str(), dirFd_, name.c_str()) != 0) ok = false;
  if (!ok) ::unlinkat(dirFd_, tmp.c_str(), 0);
  return ok;
}

}  // namespace fl::desktop
