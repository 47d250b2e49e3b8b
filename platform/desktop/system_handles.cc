/*
 * Gives out window handles from a counter kept in the folder's "handles" file. HandleFile opens
 * that file and holds an exclusive flock on it for as long as the object exists, so TakeHandle
 * reads, searches and writes the counter as one step across processes. A requested handle is
 * checked against the live windows. Otherwise the counter is walked forward, and the window tables
 * are consulted only once the counter has wrapped.
 */
#include "platform/desktop/system_handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "platform/desktop/system_posix.h"

namespace fl::desktop {
namespace {

constexpr Hwnd kHandleStart = 4096;

// The counter file, locked for the life of the object.
class HandleFile {
 public:
  explicit HandleFile(int dirFd) {
    fd_ = ::openat(dirFd, "handles", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // When the lock cannot be taken the descriptor is closed, so ok() is false and no handle is
    // given without the lock.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) CloseFd(fd_);
  }
  ~HandleFile() { CloseFd(fd_); }
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // The counter and whether it has wrapped once.
  void Read(Hwnd& next, bool& wrapped) const {
    uint32_t v[2] = {0, 0};
    next = kHandleStart;
    wrapped = false;
    // A short read, as from a new empty file, or a counter out of range falls back to kHandleStart
    // with no wrap.
    if (::pread(fd_, v, sizeof v, 0) == static_cast<ssize_t>(sizeof v) && v[0] >= kFirstHandle &&
        v[0] <= kMaxHandle) {
      next = v[0];
      wrapped = v[1] != 0;
    }
  }
  bool Write(Hwnd next, bool wrapped) const {
    const uint32_t v[2] = {next, wrapped ? 1u : 0u};
    return ::pwrite(fd_, v, sizeof v, 0) == static_cast<ssize_t>(sizeof v);
  }

 private:
  int fd_ = -1;
};

}  // namespace

Hwnd TakeHandle(const DesktopFolder& folder, WindowTables& tables, Hwnd requested) {
  HandleFile file(folder.fd());
  if (!file.ok()) return kNoWindow;
  Hwnd next;
  bool wrapped;
  file.Read(next, wrapped);
  if (requested != kNoWindow) {
    if (requested < kFirstHandle || requested > kMaxHandle) return kNoWindow;
    tables.RefreshPeers();
    if (tables.InUse(requested)) return kNoWindow;
    // The counter moves past a requested handle only when that handle is ahead of an unwrapped
    // counter, so the counter never gives it later: next 5000 and requested 6000 leave 6001.
    if (requested >= next && !wrapped) {
      const bool wraps = requested == kMaxHandle;
      if (!file.Write(wraps ? kFirstHandle : requested + 1, wraps)) return kNoWindow;
    }
    return requested;
  }
  if (wrapped) tables.RefreshPeers();
  Hwnd h = kNoWindow;
  for (uint32_t tries = 0; tries < 1'000'000 && h == kNoWindow; ++tries) {
    const Hwnd c = next;
    if (next >= kMaxHandle) {
      next = kFirstHandle;
      if (!wrapped) tables.RefreshPeers();
      wrapped = true;
    } else {
      ++next;
    }
    // `c` is the value before the advance. Before the wrap it is taken at once; after it, live
    // handles are skipped, for up to a million tries.
    if (!wrapped || !tables.InUse(c)) h = c;
  }
  if (h == kNoWindow || !file.Write(next, wrapped)) return kNoWindow;
  return h;
}

}  // namespace fl::desktop
