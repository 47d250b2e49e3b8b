// The memory that holds SharedQueueState: one file, "qletut40.block" (mode
// 0600), mapped from the private runtime folder of the root, so that only the
// user who owns the root can name it; guarded by one process-shared robust
// mutex.
//
// Holders. Every attached process keeps a shared flock on the file. The
// first process to attach when no other holds it (its exclusive try
// succeeds) empties the file and builds the block fresh: all zero but
// readIndex -1. The last process to detach removes it. A process that crashed
// holds nothing any more (the kernel drops its lock), so a stale block left
// behind is rebuilt by the next process. Attach and detach are serialised by
// a lock file beside the block.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <memory>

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
  // creating it fresh when no process holds it. Throws when the block cannot
  // be shared: fl::base::RootError for a runtime folder that is refused,
  // fl::base::SystemError when a call on the file fails (a symbolic link in
  // its place is never followed), std::runtime_error ("<file>: <cause>")
  // for a file that is no plain file of this user or that holds a block of
  // another layout.
  static std::unique_ptr<SharedSegment> Attach();
  // A stand-in of this process alone, for after the failure to attach has
  // been reported: it keeps the exports working on something, and
  // IsShared() is false so that the queue refuses every add.
  static std::unique_ptr<SharedSegment> StandIn();
  // The block's file for a runtime folder.
  static std::filesystem::path PathIn(const std::filesystem::path& runtimeFolder);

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
  // The block's file ("" for the stand-in).
  const std::filesystem::path& Path() const { return path_; }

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
  std::filesystem::path path_;
  int fd_ = -1;
  SegmentLayout* layout_ = nullptr;
  std::filesystem::path lockPath_;
  uint32_t attachId_ = 0;
  bool createdFresh_ = false;
  int32_t attachedPid_ = 0;  // a forked child shares the lock; only this process may give it up
};

}  // namespace fl::qlutil
