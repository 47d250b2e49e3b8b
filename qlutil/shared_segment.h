// The shared memory that holds SharedQueueState: one POSIX shared-memory
// object per user and root folder (mode 0600), guarded by one process-shared
// robust mutex.
//
// Holders. Every attached process keeps a shared flock on the object. The
// first process to attach when no other holds it (its exclusive try
// succeeds) empties the object and builds it fresh: all zero but readIndex
// -1. The last process to detach removes it. A process that crashed holds
// nothing any more (the kernel drops its lock), so a stale object left behind
// is rebuilt by the next process. Attach and detach are serialised by a lock
// file in the runtime folder of the root.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "qlutil/shared_block.h"

namespace fl::qlutil {

inline constexpr int kMaxWaitHolders = 64;

// How much of the wait counter one live process holds.
struct WaitHolder {
  int32_t pid;
  int32_t count;
  uint64_t startTime;  // the process's start time (ticks since boot), against pid reuse
};

// What the block keeps besides SharedQueueState: the lock, the wait holders
// and a counter of attachments (from which plug-in tokens are made).
struct SegmentHeader {
  uint32_t magic;
  uint32_t layoutVersion;
  uint64_t totalSize;
  uint32_t nextAttachId;
  uint32_t reserved;
  pthread_mutex_t mutex;
  WaitHolder holders[kMaxWaitHolders];
};

struct SegmentLayout {
  SegmentHeader header;
  alignas(64) SharedQueueState state;
};

class SharedSegment {
 public:
  // Attaches to the block of the current root folder (FERROLINK_ROOT),
  // creating it fresh when no process holds it. Throws fl::base::SystemError
  // when the object cannot be opened or mapped, or belongs to another user.
  static std::unique_ptr<SharedSegment> Attach();
  // A block of this process alone, for when shared memory cannot be had:
  // the library then still works inside the one process.
  static std::unique_ptr<SharedSegment> Private();
  // The object's name for a root folder ("/ferrolink-qletut40-<uid>-<hash>").
  static std::string NameForRoot(const std::filesystem::path& root);

  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  SharedQueueState& State() { return layout_->state; }
  SegmentHeader& Header() { return layout_->header; }
  // This attachment's id: non-zero, different for every attachment while
  // the block lives.
  uint32_t AttachId() const { return attachId_; }
  // True when this attachment built the block fresh.
  bool CreatedFresh() const { return createdFresh_; }
  bool IsShared() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

  // The robust mutex, held while the object lives. When the previous owner
  // died holding it, the lock is made consistent and PreviousOwnerDied()
  // says so; every change to the block is published in one store, so the
  // block is whole either way.
  class Lock {
   public:
    explicit Lock(SharedSegment& seg);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool PreviousOwnerDied() const { return ownerDied_; }

   private:
    pthread_mutex_t* mu_;
    bool ownerDied_ = false;
  };

 private:
  SharedSegment() = default;
  std::string name_;
  int fd_ = -1;
  SegmentLayout* layout_ = nullptr;
  std::filesystem::path lockPath_;
  uint32_t attachId_ = 0;
  bool createdFresh_ = false;
  int32_t attachedPid_ = 0;  // a forked child shares the lock; only this process may give it up
};

}  // namespace fl::qlutil
