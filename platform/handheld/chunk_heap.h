// The storage heap of card 0: chunks of bytes (records, resources,
// information blocks, loose handles) under local ids, their locks, and the
// account of the RAM they take against the card's limits. Chunks of ROM
// databases are kept but not counted.
//
// Local ids are one space for chunks and databases, as on the handheld
// (a database's id is that of its header), so the heap also hands out the
// ids of databases. A locked chunk is pinned: its bytes neither move nor
// change size until the last unlock, and it can be found by its address.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/handheld/fault_hooks.h"
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

struct CardLimits {
  uint64_t storage = 64ull << 20;  // RAM for chunks, in bytes
  uint32_t chunk = 65535;          // largest chunk, in bytes
};

class ChunkHeap {
 public:
  struct Chunk {
    std::vector<uint8_t> bytes;
    uint16_t locks = 0;
    LocalID owner = 0;        // database; 0 for a loose chunk
    uint32_t looseOwner = 0;  // creator that made a loose chunk
    bool counted = false;     // counts against the storage limit (RAM)
  };

  explicit ChunkHeap(FaultHooks& faults) : faults_(faults) {}
  ChunkHeap(const ChunkHeap&) = delete;
  ChunkHeap& operator=(const ChunkHeap&) = delete;

  void SetLimits(const CardLimits& limits) { limits_ = limits; }
  const CardLimits& Limits() const { return limits_; }
  // A fresh local id (for a chunk or a database).
  LocalID NewId() { return nextId_++; }

  // A new zeroed chunk. kErrZeroSize for size 0; kErrMemory past the chunk
  // limit, past the storage limit (counted chunks) or when the fault hooks
  // say so. `replacing` bytes count as free: the caller frees the chunk this
  // one replaces once it is made.
  Err Allocate(uint32_t size, LocalID owner, bool counted, uint32_t looseOwner, LocalID* id,
               uint64_t replacing = 0);
  // A chunk holding a copy of `bytes` (1 byte or more), as a database is
  // loaded: only the chunk limit applies (kErrMemory).
  Err Adopt(std::span<const uint8_t> bytes, LocalID owner, bool counted, LocalID* id);
  // New size of an unlocked chunk (growth zero-filled): kErrZeroSize,
  // kErrChunkLocked, kErrMemory as for Allocate.
  Err Resize(LocalID id, uint32_t size);
  // Frees a chunk, locked or not; no chunk, no effect.
  void Free(LocalID id);

  Chunk* Find(LocalID id);
  const Chunk* Find(LocalID id) const;
  std::span<const uint8_t> Bytes(LocalID id) const;  // empty for no chunk

  // The chunk's bytes, pinned; nullptr for no chunk or a lock count at its
  // maximum.
  uint8_t* Lock(LocalID id);
  Err Unlock(LocalID id);
  // The locked chunk whose bytes start at p, or 0.
  LocalID LockedAt(const void* p) const;

  uint64_t Used() const { return used_; }

 private:
  Err CheckGrowth(uint64_t grow, bool counted, uint64_t replacing);

  FaultHooks& faults_;
  CardLimits limits_;
  std::unordered_map<LocalID, std::unique_ptr<Chunk>> chunks_;
  std::unordered_map<const void*, LocalID> lockedAt_;
  LocalID nextId_ = 1;
  uint64_t used_ = 0;
};

}  // namespace fl::handheld
