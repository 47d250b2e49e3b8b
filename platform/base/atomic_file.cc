/*
 * Writes a file through a hidden temporary beside the target. The constructor sweeps stale
 * temporaries, creates a fresh one exclusively and fixes its mode; Write and WriteAt fill it;
 * Finish seals it, renames it over the target and syncs the folder; Abandon, also run by the
 * destructor, closes and unlinks whatever is left. An empty temp_ means no temporary is owned any
 * more, and an fd_ of -1 means the file is closed. SealFile must run before the rename, and
 * FileSet takes the temporary over through HandOver.
 */
#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/temporaries.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// Loops because write may store fewer bytes than asked; EINTR retries, any other error throws
// naming the path.
void WriteAll(int fd, const uint8_t* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno, "cannot write " + path.string(), path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  PathParts parts = SplitPath(target_.string());
  // A path whose last part is empty, "." or ".." names no file to replace, so it is refused before
  // anything is created.
  if (parts.name.empty() || parts.name == "." || parts.name == "..")
    throw SystemError(EINVAL, "cannot write " + target_.string());
  mode_t mode = 0666;
  struct stat st {};
  // stat follows a symlink, so the mode kept is its target's, setuid, setgid and sticky bits
  // included.
  bool keepMode = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (keepMode) {
    mode = st.st_mode & 07777;
  } else if (IsInsideRoot(target_)) {
    // A new file in the root is the user's alone, whatever the umask.
    mode = 0600;
    // keepMode now means fchmod sets the mode exactly after open, since open lets the umask clear
    // bits.
    keepMode = true;
  }
  SweepStaleTemporariesOf(target_);
  // A hidden name beside the target, so the rename stays inside one folder.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Up to 100 names are tried: O_EXCL makes a taken name fail with EEXIST, which only moves on
    // to the next; O_NOFOLLOW refuses a symlink at the name, and any other error ends the
    // constructor.
    fs::path candidate = TemporaryNameFor(target_);
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd_ >= 0) {
      temp_ = candidate;
      break;
    }
    if (errno != EEXIST) throw SystemError(errno, "cannot create " + target_.string(), target_);
  }
  // Every candidate name was taken, so fd_ is still -1.
  if (fd_ < 0) throw SystemError(EEXIST, "cannot create a temporary file for " + target_.string());
  if (keepMode) ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Write(std::span<const uint8_t> bytes) {
  // After Seal, Commit or Abandon fd_ is -1, so writing throws EBADF.
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  WriteAll(fd_, bytes.data(), bytes.size(), target_);
}

void AtomicFile::Write(std::string_view bytes) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void AtomicFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    // pwrite leaves the file offset alone, which is why the next Write still appends.
    ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno, "cannot write " + target_.string(), target_);
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void AtomicFile::Seal() { SealFile(true); }

void AtomicFile::SealFile(bool sync) {
  // A Commit after an explicit Seal returns here without touching fd_.
  if (sealed_) return;
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  if (sync && ::fsync(fd_) != 0) throw SystemError(errno, "cannot write " + target_.string(), target_);
  int fd = fd_;
  // fd_ is cleared before close, so Abandon never closes the descriptor a second time even when
  // close fails.
  fd_ = -1;
  if (::close(fd) != 0) throw SystemError(errno, "cannot write " + target_.string(), target_);
  sealed_ = true;
}

void AtomicFile::Commit() { Finish(true); }
void AtomicFile::CommitUnsynced() { Finish(false); }

void AtomicFile::Finish(bool sync) {
  // temp_ is empty after a commit, HandOver or Abandon, so a second Commit throws.
  if (temp_.empty()) throw SystemError(EBADF, "cannot write " + target_.string());
  SealFile(sync);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    throw SystemError(err, "cannot replace " + target_.string(), target_);
  }
  temp_.clear();
  committed_ = true;
  if (!sync) return;
  // Make the rename itself durable.
  std::string folder = SplitPath(target_.string()).folder;
  // A target with no folder part syncs the current folder; a folder that cannot be opened is
  // skipped, as the rename has already happened.
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Clearing temp_ without unlinking leaves the file for the FileSet when this object is destroyed.
void AtomicFile::HandOver() {
  temp_.clear();
  committed_ = true;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes) {
  // If Write throws, the destructor removes the temporary and the target stays unchanged.
  AtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  AtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

}  // namespace fl::base
