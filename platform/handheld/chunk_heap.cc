/*
 * Owns every chunk in a map keyed by local ids from a single counter. used_ keeps a running total
 * of the bytes in counted chunks, checked against the storage limit. lockedAt_ indexes locked
 * chunks by their data address so a raw pointer can be turned back into an id. Allocate and Adopt
 * create chunks, Resize and Free adjust used_, and Lock and Unlock add and remove the address
 * entry on the first lock and the last unlock. Resize refuses locked chunks, so a registered
 * address stays valid while its chunk is locked.
 */
#include "platform/handheld/chunk_heap.h"

#include <algorithm>

namespace fl::handheld {

Err ChunkHeap::CheckGrowth(uint64_t grow, bool counted, uint64_t replacing) {
  if (faults_.AllocationFails()) return kErrMemory;
  // The replaced bytes are subtracted with a floor of zero: used 1000 and replacing 1500 give 0
  // plus grow. Uncounted chunks face only the fault hook.
  if (counted && used_ - std::min(used_, replacing) + grow > limits_.storage) return kErrMemory;
  return kErrNone;
}

Err ChunkHeap::Allocate(uint32_t size, LocalID owner, bool counted, uint32_t looseOwner, LocalID* id,
                        uint64_t replacing) {
  // Checks run in this order: zero size, then the fault hook and storage limit, then the chunk
  // limit. So a request over the chunk limit can fail in either memory check.
  if (size == 0) return kErrZeroSize;
  if (Err e = CheckGrowth(size, counted, replacing)) return e;
  if (size > limits_.chunk) return kErrMemory;
  auto c = std::make_unique<Chunk>();
  c->bytes.assign(size, 0);
  c->owner = owner;
  c->looseOwner = looseOwner;
  c->counted = counted;
  *id = NewId();
  chunks_.emplace(*id, std::move(c));
  if (counted) used_ += size;
  return kErrNone;
}

// Neither the fault hook nor the storage limit applies here, so loading can leave used_ above the
// storage limit.
Err ChunkHeap::Adopt(std::span<const uint8_t> bytes, LocalID owner, bool counted, LocalID* id) {
  if (bytes.empty()) return kErrZeroSize;
  if (bytes.size() > limits_.chunk) return kErrMemory;
  auto c = std::make_unique<Chunk>();
  c->bytes.assign(bytes.begin(), bytes.end());
  c->owner = owner;
  c->counted = counted;
  *id = NewId();
  chunks_.emplace(*id, std::move(c));
  if (counted) used_ += bytes.size();
  return kErrNone;
}

Err ChunkHeap::Resize(LocalID id, uint32_t size) {
  Chunk* c = Find(id);
  if (!c) return kErrInvalidHandle;
  if (size == 0) return kErrZeroSize;
  if (size > limits_.chunk) return kErrMemory;
  if (c->locks > 0) return kErrChunkLocked;
  const uint64_t old = c->bytes.size();
  // Only growth is checked; shrinking never fails on storage.
  if (size > old) {
    if (Err e = CheckGrowth(size - old, true, 0)) return e;
  }
  if (c->counted) used_ = used_ - old + size;
  c->bytes.resize(size, 0);
  return kErrNone;
}

void ChunkHeap::Free(LocalID id) {
  auto it = chunks_.find(id);
  if (it == chunks_.end()) return;
  // The subtraction is floored at zero, so used_ cannot wrap below it.
  if (it->second->counted) used_ -= std::min<uint64_t>(used_, it->second->bytes.size());
  // The address entry is dropped with a locked chunk, so LockedAt no longer returns its freed id.
  if (it->second->locks > 0) lockedAt_.erase(it->second->bytes.data());
  chunks_.erase(it);
}

ChunkHeap::Chunk* ChunkHeap::Find(LocalID id) {
  auto it = chunks_.find(id);
  return it == chunks_.end() ? nullptr : it->second.get();
}

const ChunkHeap::Chunk* ChunkHeap::Find(LocalID id) const {
  auto it = chunks_.find(id);
  return it == chunks_.end() ? nullptr : it->second.get();
}

std::span<const uint8_t> ChunkHeap::Bytes(LocalID id) const {
  const Chunk* c = Find(id);
  return c ? std::span<const uint8_t>(c->bytes) : std::span<const uint8_t>();
}

uint8_t* ChunkHeap::Lock(LocalID id) {
  Chunk* c = Find(id);
  // The lock count stops at 0xFFFF; Lock then returns nullptr instead of wrapping to 0.
  if (!c || c->locks == 0xFFFF) return nullptr;
  // The address is registered only on the first lock.
  if (c->locks++ == 0) lockedAt_[c->bytes.data()] = id;
  return c->bytes.data();
}

Err ChunkHeap::Unlock(LocalID id) {
  Chunk* c = Find(id);
  if (!c) return kErrInvalidHandle;
  if (c->locks == 0) return kErrChunkNotLocked;
  // The address is removed only on the last unlock.
  if (--c->locks == 0) lockedAt_.erase(c->bytes.data());
  return kErrNone;
}

LocalID ChunkHeap::LockedAt(const void* p) const {
  auto it = lockedAt_.find(p);
  return it == lockedAt_.end() ? 0 : it->second;
}

}  // namespace fl::handheld
