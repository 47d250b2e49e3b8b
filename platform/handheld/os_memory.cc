// The Memory Manager calls: handles, locks, local ids and loose blocks.
#include <memory>
#include <utility>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

MemPtr DeviceOs::MemHandleLock(MemHandle h) {
  // A null pointer means the device couldn't lock the handle.
  uint8_t* p = dev_.LockChunk(h.id);
  if (!p) {
    Set(kErrInvalidHandle);
    return nullptr;
  }
  locks_[h.id]++;
  return p;
}

Err DeviceOs::MemHandleUnlock(MemHandle h) {
  const Err e = dev_.UnlockChunk(h.id);
  // operator[] creates a 0 entry for a chunk this face never locked, and the guard keeps the count
  // from wrapping below zero.
  if (e == kErrNone && locks_[h.id] > 0) locks_[h.id]--;
  return Set(e);
}

Err DeviceOs::MemPtrUnlock(MemPtr p) {
  const LocalID c = dev_.ChunkAt(p);
  // A pointer that doesn't lie in any chunk is refused before any unlock.
  if (!c) return Set(kErrInvalidParam);
  return MemHandleUnlock(MemHandle{c});
}

uint32_t DeviceOs::MemHandleSize(MemHandle h) { return dev_.ChunkSize(h.id); }

Err DeviceOs::MemHandleFree(MemHandle h) {
  const Err e = dev_.FreeHandle(h.id);
  if (e == kErrNone) {
    loose_.erase(h.id);
    locks_.erase(h.id);
  }
  return Set(e);
}

// Gives 0 for a handle whose chunk no longer exists.
LocalID DeviceOs::MemHandleToLocalID(MemHandle h) { return dev_.ChunkExists(h.id) ? h.id : 0; }

MemHandle DeviceOs::MemLocalIDToGlobal(LocalID local, uint16_t card) {
  if (card != 0 || !dev_.ChunkExists(local)) return {};
  return MemHandle{local};
}

MemPtr DeviceOs::MemLocalIDToLockedPtr(LocalID local, uint16_t card) {
  if (card != 0 || !dev_.ChunkExists(local)) return nullptr;
  // Going through MemHandleLock counts this lock in locks_ like any other.
  return MemHandleLock(MemHandle{local});
}

MemHandle DeviceOs::MemPtrRecoverHandle(MemPtr p) { return MemHandle{dev_.ChunkAt(p)}; }

MemPtr DeviceOs::MemPtrNew(uint32_t size) {
  // Zero and anything over 16 << 20 = 16,777,216 bytes are refused, and the last error is not set.
  if (size == 0 || size > (16u << 20)) return nullptr;
  auto block = std::make_unique<uint8_t[]>(size);
  void* p = block.get();
  ptrs_.emplace(p, std::move(block));
  return p;
}

Err DeviceOs::MemPtrFree(MemPtr p) {
  auto it = ptrs_.find(p);
  if (it == ptrs_.end()) return Set(kErrInvalidParam);
  // Erasing destroys the unique_ptr, which frees the block. Pointers not from MemPtrNew get
  // kErrInvalidParam above.
  ptrs_.erase(it);
  return Set(kErrNone);
}

}  // namespace fl::handheld
