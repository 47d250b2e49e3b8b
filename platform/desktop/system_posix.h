// Small POSIX helpers of the real desktop (internal to SystemDesktop).
#pragma once

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace fl::desktop {

// Nanoseconds of the machine's monotonic clock: deadlines cross processes
// in this form.
inline int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// "what: <the text of errno>".
inline std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Closes a descriptor if it is open and marks it closed.
inline void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace fl::desktop
