#include "qlutil/shared_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/base/root.h"
#include "platform/base/win_error.h"

namespace fl::qlutil {
namespace {

constexpr uint32_t kMagic = 0x51555431;  // "QUT1"
constexpr uint32_t kLayoutVersion = 1;
constexpr size_t kSegmentSize = sizeof(SegmentLayout);

// Holds the attach/detach lock file while it lives.
class AttachLock {
 public:
  explicit AttachLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw base::SystemError(errno, "cannot open the lock file " + path.string(), path);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        int e = errno;
        ::close(fd_);
        throw base::SystemError(e, "cannot lock " + path.string(), path);
      }
    }
  }
  ~AttachLock() { ::close(fd_); }  // closing drops the lock
  AttachLock(const AttachLock&) = delete;
  AttachLock& operator=(const AttachLock&) = delete;

 private:
  int fd_ = -1;
};

int FlockRetry(int fd, int op) {
  int r;
  do r = ::flock(fd, op);
  while (r != 0 && errno == EINTR);
  return r;
}

void InitMutex(pthread_mutex_t* mu) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int r = pthread_mutex_init(mu, &attr);
  pthread_mutexattr_destroy(&attr);
  if (r != 0) throw base::SystemError(r, "cannot set up the command queue lock");
}

}  // namespace

std::filesystem::path SharedSegment::PathIn(const std::filesystem::path& runtimeFolder) {
  return runtimeFolder / "qletut40.block";
}

std::unique_ptr<SharedSegment> SharedSegment::Attach() {
  std::unique_ptr<SharedSegment> seg(new SharedSegment());
  const std::filesystem::path folder = base::RuntimeFolder();  // refused unless private to this user
  seg->path_ = PathIn(folder);
  seg->attachedPid_ = static_cast<int32_t>(::getpid());
  seg->lockPath_ = folder / "qletut40.lock";
  AttachLock guard(seg->lockPath_);
  const std::string name = seg->path_.string();

  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw base::SystemError(errno, "cannot open the command queue " + name, seg->path_);
  seg->fd_ = fd;  // closed by the destructor from here on

  struct stat st {};
  if (::fstat(fd, &st) != 0) throw base::SystemError(errno, "cannot read the command queue " + name);
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(name + ": is no plain file");
  if (st.st_uid != ::geteuid())
    throw std::runtime_error(name + ": belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
    throw base::SystemError(errno, "cannot make the command queue private " + name);

  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds the block: build it fresh.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(kSegmentSize)) != 0)
      throw base::SystemError(errno, "cannot size the command queue " + name);
    void* p = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw base::SystemError(errno, "cannot map the command queue " + name);
    seg->layout_ = static_cast<SegmentLayout*>(p);
    SegmentHeader& h = seg->layout_->header;
    InitMutex(&h.mutex);
    h.layoutVersion = kLayoutVersion;
    h.totalSize = kSegmentSize;
    h.nextAttachId = 1;
    seg->layout_->state.readIndex = -1;  // everything else starts at zero
    __atomic_store_n(&h.magic, kMagic, __ATOMIC_RELEASE);
    if (FlockRetry(fd, LOCK_SH) != 0) throw base::SystemError(errno, "cannot hold the command queue " + name);
    seg->createdFresh_ = true;
  } else {
    if (errno != EWOULDBLOCK) throw base::SystemError(errno, "cannot lock the command queue " + name);
    if (FlockRetry(fd, LOCK_SH) != 0) throw base::SystemError(errno, "cannot hold the command queue " + name);
    if (::fstat(fd, &st) != 0) throw base::SystemError(errno, "cannot read the command queue " + name);
    if (static_cast<uint64_t>(st.st_size) != kSegmentSize)
      throw std::runtime_error(name + ": holds a block of another layout");
    void* p = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) throw base::SystemError(errno, "cannot map the command queue " + name);
    seg->layout_ = static_cast<SegmentLayout*>(p);
    const SegmentHeader& h = seg->layout_->header;
    if (__atomic_load_n(&h.magic, __ATOMIC_ACQUIRE) != kMagic || h.layoutVersion != kLayoutVersion ||
        h.totalSize != kSegmentSize)
      throw std::runtime_error(name + ": holds a block of another layout");
  }

  // An id for this attachment (never 0).
  {
    Lock lock(*seg);
    SegmentHeader& h = seg->layout_->header;
    if (h.nextAttachId == 0) h.nextAttachId = 1;
    seg->attachId_ = h.nextAttachId++;
  }
  return seg;
}

std::unique_ptr<SharedSegment> SharedSegment::StandIn() {
  std::unique_ptr<SharedSegment> seg(new SharedSegment());
  void* p = ::mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  seg->layout_ = static_cast<SegmentLayout*>(p);
  SegmentHeader& h = seg->layout_->header;
  InitMutex(&h.mutex);
  h.magic = kMagic;
  h.layoutVersion = kLayoutVersion;
  h.totalSize = kSegmentSize;
  h.nextAttachId = 2;
  seg->layout_->state.readIndex = -1;
  seg->attachId_ = 1;
  seg->createdFresh_ = true;
  return seg;
}

SharedSegment::~SharedSegment() {
  // Only a whole attachment made by this very process gives its hold up: a
  // forked child's descriptor shares the parent's lock, which must stay as
  // it is, and a failed attach holds a file that never became its block.
  if (fd_ < 0 || attachId_ == 0 || attachedPid_ != static_cast<int32_t>(::getpid())) {
    if (layout_) ::munmap(layout_, kSegmentSize);
    if (fd_ >= 0) ::close(fd_);
    return;
  }
  try {
    AttachLock guard(lockPath_);
    if (layout_) ::munmap(layout_, kSegmentSize);
    // The last holder removes the file (our shared lock turns exclusive
    // only when no other process holds one).
    if (FlockRetry(fd_, LOCK_EX | LOCK_NB) == 0) {
      // Only while the name still leads to this file: a block that replaced
      // it has holders of its own.
      struct stat mine {}, named {};
      if (::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
          mine.st_ino == named.st_ino)
        ::unlink(path_.c_str());
    }
    ::close(fd_);
  } catch (...) {
    // Without the lock file the block stays; the next attach rebuilds it.
    if (layout_) ::munmap(layout_, kSegmentSize);
    ::close(fd_);
  }
}

SharedSegment::Lock::Lock(SharedSegment& seg) : mu_(&seg.layout_->header.mutex) {
  int r = pthread_mutex_lock(mu_);
  if (r == EOWNERDEAD) {
    // The owner died inside a change; every change is published in one
    // store at its end, so what the block holds is whole.
    pthread_mutex_consistent(mu_);
    ownerDied_ = true;
  } else if (r != 0) {
    throw base::SystemError(r, "cannot lock the command queue");
  }
}

SharedSegment::Lock::~Lock() { pthread_mutex_unlock(mu_); }

}  // namespace fl::qlutil
