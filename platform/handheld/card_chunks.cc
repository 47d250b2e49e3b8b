// The card's chunks as applications reach them: loose handles, locks, reads
// and the checked writes.
#include <cstring>
#include <vector>

#include "platform/handheld/card.h"

namespace fl::handheld {

// The ref is only checked here: its database must exist and not be in ROM, and nothing ties the
// new chunk to it. The chunk is counted against the storage limit with owner 0. A creator of 0 is
// stored as 1, so a handle made here never has looseOwner 0.
Err Card::NewHandle(OpenId ref, uint32_t size, LocalID* chunk, uint32_t owner) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, false)) return e;
  if (db->info.rom) return kErrROMBased;
  // A loose chunk belongs to no database until it is attached.
  return heap_.Allocate(size, 0, true, owner ? owner : 1, chunk);
}

// Only loose, unlocked chunks are freed here. A chunk attached to a database is refused, whether
// locked or not.
Err Card::FreeHandle(LocalID chunk) {
  const ChunkHeap::Chunk* c = heap_.Find(chunk);
  if (!c) return kErrInvalidHandle;
  if (c->owner != 0) return kErrInvalidParam;  // attached chunks go with their record
  if (c->locks > 0) return kErrChunkLocked;
  heap_.Free(chunk);
  return kErrNone;
}

bool Card::ChunkExists(LocalID chunk) const { return heap_.Find(chunk) != nullptr; }

// A missing chunk gives an empty span from Bytes, so its size reads as 0.
uint32_t Card::ChunkSize(LocalID chunk) const { return static_cast<uint32_t>(heap_.Bytes(chunk).size()); }

const uint8_t* Card::ChunkData(LocalID chunk) const {
  const ChunkHeap::Chunk* c = heap_.Find(chunk);
  return c ? c->bytes.data() : nullptr;
}

std::vector<uint8_t> Card::ChunkBytes(LocalID chunk) const {
  const auto bytes = heap_.Bytes(chunk);
  return {bytes.begin(), bytes.end()};
}

uint8_t* Card::LockChunk(LocalID chunk) { return heap_.Lock(chunk); }

Err Card::UnlockChunk(LocalID chunk) { return heap_.Unlock(chunk); }

uint16_t Card::LockCount(LocalID chunk) const {
  const ChunkHeap::Chunk* c = heap_.Find(chunk);
  return c ? c->locks : 0;
}

// Maps a pointer returned by LockChunk back to its id. Only the start address of a chunk that is
// still locked matches; any other pointer gives 0.
LocalID Card::ChunkAt(const void* p) const { return heap_.LockedAt(p); }

LocalID Card::OwnerOf(LocalID chunk) const {
  const ChunkHeap::Chunk* c = heap_.Find(chunk);
  return c ? c->owner : 0;
}

// Loose chunks skip the owner checks. An attached chunk needs a database that is not in ROM and at
// least one entry in opens_ with write mode on it. The bounds sum is taken in 64 bits so it cannot
// wrap: offset 0xFFFFFFF0 plus 0x20 bytes gives 0x100000010 and is refused.
Err Card::WriteChunk(LocalID chunk, uint32_t offset, const void* src, uint32_t bytes) {
  ChunkHeap::Chunk* c = heap_.Find(chunk);
  if (!c) return kErrInvalidHandle;
  if (uint64_t{offset} + bytes > c->bytes.size()) return kErrWriteOutOfBounds;
  Db* owner = FindDb(c->owner);
  if (owner) {
    if (owner->info.rom) return kErrROMBased;
    bool writable = false;
    for (const auto& [id, o] : opens_)
      if (o.db == owner->id && (o.mode & kModeWrite)) writable = true;
    if (!writable) return kErrReadOnly;
  }
  // Zero bytes or a null src copies nothing, but the call still succeeds and marks the owner
  // dirty.
  if (bytes > 0 && src) std::memmove(c->bytes.data() + offset, src, bytes);
  if (owner) owner->dirty = true;
  return kErrNone;
}

Err Card::FillChunk(LocalID chunk, uint32_t offset, uint8_t value, uint32_t bytes) {
  const ChunkHeap::Chunk* c = heap_.Find(chunk);
  if (!c) return kErrInvalidHandle;
  if (uint64_t{offset} + bytes > c->bytes.size()) return kErrWriteOutOfBounds;
  // The bounds check is repeated before the buffer is built, so a fill that is out of range never
  // allocates it. The write then passes the same ROM and write-mode checks as WriteChunk.
  const std::vector<uint8_t> fill(bytes, value);
  return WriteChunk(chunk, offset, fill.data(), bytes);
}

}  // namespace fl::handheld
