// A stand-in for the file system running out of space or failing, loaded
// into a program with LD_PRELOAD by the tests: the Nth write into a regular
// file (write, pwrite, writev, pwritev, counted from 1 over the program's
// life) fails with the errno asked for, every other write is the system's.
//
//   FL_FAIL_WRITE_AT      N; 0 or unset fails none
//   FL_FAIL_WRITE_ERRNO   the errno of the failed write (default ENOSPC)
//   FL_WRITE_COUNT_FILE   at exit, the number of writes made is put there
//
// Writes to anything but a regular file (a terminal, a pipe) and to the
// standard descriptors are neither counted nor failed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> writes{0};

long FailAt() {
  static const long at = [] {
    const char* v = std::getenv("FL_FAIL_WRITE_AT");
    return v ? std::atol(v) : 0L;
  }();
  return at;
}

int FailErrno() {
  static const int e = [] {
    const char* v = std::getenv("FL_FAIL_WRITE_ERRNO");
    return v ? std::atoi(v) : ENOSPC;
  }();
  return e;
}

// True when this write is to fail: counts the writes into regular files.
bool Fails(int fd) {
  if (fd <= 2) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const long n = ++writes;
  if (n != FailAt()) return false;
  errno = FailErrno();
  return true;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

struct CountAtExit {
  ~CountAtExit() {
    const char* path = std::getenv("FL_WRITE_COUNT_FILE");
    if (!path) return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", writes.load());
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd < 0) return;
    [[maybe_unused]] const long w = ::syscall(SYS_write, fd, text, static_cast<size_t>(n));
    ::syscall(SYS_close, fd);
  }
} countAtExit;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  if (Fails(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (Fails(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  if (Fails(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return real(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
  if (Fails(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return real(fd, iov, n);
}

ssize_t pwritev(int fd, const struct iovec* iov, int n, off_t offset) {
  if (Fails(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  return real(fd, iov, n, offset);
}

}  // extern "C"
