/*
 * Opens a file only once it is known to be a regular file, and reads such a file whole.
 * OpenRegularForReading is the one open. OpenRegularOrThrow turns its -1 into a SystemError, using
 * the thread-local flag that the open sets. ReadRegular pairs the throwing open with ReadAll and
 * closes the descriptor whether the read returns or throws.
 */
#include "platform/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// Set when the last OpenRegularForReading of this thread refused a file
// that opened but was no regular file.
thread_local bool notRegular = false;

// Reads with pread from offset 0 until a read returns zero bytes, so the descriptor's own position
// is neither used nor moved. The fstat size only reserves room, and a file that changes size
// meanwhile is still read to its real end.
template <typename Container>
Container ReadAll(int fd, const fs::path& path) {
  Container out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      // An interrupted read is retried at the same offset.
      if (errno == EINTR) continue;
      throw SystemError(errno, "cannot read " + path.string(), path);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    at += n;
  }
  return out;
}

template <typename Container>
Container ReadRegular(const fs::path& path) {
  const int fd = OpenRegularOrThrow(path);
  try {
    Container out = ReadAll<Container>(fd, path);
    ::close(fd);
    return out;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace

int OpenRegularForReading(const fs::path& path) {
  // Cleared first, so that a flag left by an earlier call on this thread never marks this call's
  // failure.
  notRegular = false;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    // A folder gives EISDIR and any other file that is not regular gives EACCES.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared only after the check, so the caller gets an ordinary blocking descriptor
  // for the regular file.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int OpenRegularOrThrow(const fs::path& path) {
  const int fd = OpenRegularForReading(path);
  if (fd >= 0) return fd;
  const int err = errno;
  // The flag is read straight after the call on the same thread, before anything can reset it.
  if (notRegular) throw SystemError(err, "cannot read " + path.string() + ": not a regular file", path);
  throw SystemError(err, "cannot read " + path.string(), path);
}

std::string OpenFailureCause(const fs::path& path, int err) {
  struct stat st {};
  // Checks again with stat, because an EACCES alone cannot tell a refused FIFO from a real lack of
  // permission.
  if ((err == EACCES || err == EISDIR) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  }
  return std::strerror(err);
}

std::vector<uint8_t> ReadRegularFile(const fs::path& path) { return ReadRegular<std::vector<uint8_t>>(path); }
std::string ReadRegularText(const fs::path& path) { return ReadRegular<std::string>(path); }
std::string ReadWholeDescriptor(int fd, const fs::path& path) { return ReadAll<std::string>(fd, path); }

}  // namespace fl::base
