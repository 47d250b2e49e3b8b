#include "platform/jet/reader_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <vector>

#include "platform/jet/error.h"

namespace fl::jet {

namespace {

// CPU seconds a reading process may use before it is stopped: a file that
// sends libmdb round in circles ends as unreadable.
constexpr rlim_t kReaderCpuSeconds = 120;
}  // namespace

// Writes all of `bytes` into the pipe; false when the reader has gone.
bool WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `n` bytes into `out` (grown as they come); false at the
// end of the pipe or on a failure.
bool ReadExactly(int fd, size_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    const size_t want = std::min<size_t>(n - out.size(), size_t{1} << 20);
    const size_t at = out.size();
    out.resize(at + want);
    const ssize_t got = ::read(fd, out.data() + at, want);
    if (got < 0 && errno == EINTR) {
      out.resize(at);
      continue;
    }
    if (got <= 0) return false;
    out.resize(at + static_cast<size_t>(got));
  }
  return true;
}

namespace {

// In a child: closes every descriptor but the standard ones and `keep`, so
// the child holds no other child's pipe open (which would keep that child
// from seeing the end of its pipe).
void CloseAllBut(std::initializer_list<int> keep) {
  std::vector<int> open(keep);
  open.push_back(2);
  std::sort(open.begin(), open.end());
  unsigned from = 3;
  for (int fd : open) {
    if (fd < 0 || static_cast<unsigned>(fd) < from) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

}  // namespace

Child StartChild(int keep, bool asked, const std::function<void(int out, int in)>& work,
                 const std::function<std::string(const com::ComError&)>& onError) {
  int fds[2];
  int ask[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) Raise(kErrDiskIo);
  if (asked && ::pipe2(ask, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    Raise(kErrDiskIo);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {fds[0], fds[1], ask[0], ask[1]}) {
      if (fd >= 0) ::close(fd);
    }
    Raise(kErrDiskIo);
  }
  if (pid == 0) {
    CloseAllBut({fds[1], ask[0], keep});
    // libmdb's own complaints about a damaged file are not for the user:
    // the reader's error says what went wrong.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
      ::dup2(quiet, 2);
      ::close(quiet);
    }
    const rlimit cpu{kReaderCpuSeconds, kReaderCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Room for several frames, so reading and using the rows overlap.
    (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    try {
      work(fds[1], ask[0]);
    } catch (const com::ComError& e) {
      if (!WriteAll(fds[1], onError(e))) ::_exit(1);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  if (asked) ::close(ask[0]);
  return Child{pid, fds[0], ask[1]};
}

// Waits for a child; true when it ended well. With `stop` it is stopped
// first (a reader that is let go before the end).
bool EndChild(Child& c, bool stop) {
  for (int* fd : {&c.fd, &c.control}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (c.pid <= 0) return false;
  if (stop) ::kill(c.pid, SIGKILL);
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  c.pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fl::jet
