// The resources of a resource database.
#include <cstring>

#include "platform/handheld/card.h"

namespace fl::handheld {

Err Card::NumResources(OpenId ref, uint16_t* count) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (!db->resource) return kErrNotResourceDB;
  *count = static_cast<uint16_t>(db->resources.size());
  return kErrNone;
}

Err Card::ResourceInfo(OpenId ref, uint16_t index, uint32_t* type, uint16_t* id, LocalID* chunk) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (index >= db->resources.size()) return kErrIndexOutOfRange;
  const ResourceSlot& r = db->resources[index];
  if (type) *type = r.type;
  if (id) *id = r.id;
  if (chunk) *chunk = r.chunk;
  return kErrNone;
}

Err Card::FindResource(OpenId ref, uint32_t type, uint16_t id, uint16_t* index) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (!db->resource) return kErrNotResourceDB;
  for (size_t i = 0; i < db->resources.size(); ++i) {
    // The first match is returned. NewResource and PutResource keep each type and id pair unique.
    if (db->resources[i].type == type && db->resources[i].id == id) {
      *index = static_cast<uint16_t>(i);
      return kErrNone;
    }
  }
  return kErrResourceNotFound;
}

Err Card::NewResource(OpenId ref, uint32_t type, uint16_t id, uint32_t size, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  // The count is capped at 0xFFFF because indexes are uint16_t.
  if (db->resources.size() >= 0xFFFF) return kErrMemory;
  // A type and id pair already present is refused before any chunk is made.
  for (const auto& r : db->resources)
    if (r.type == type && r.id == id) return kErrAlreadyExists;
  LocalID c = 0;
  if (Err e = Allocate(*db, size, &c)) return e;
  // New resources are appended, so indexes follow creation order.
  db->resources.push_back(ResourceSlot{type, id, c});
  *chunk = c;
  Touch(db);
  return kErrNone;
}

// Creates the resource if the pair is absent, otherwise replaces its data. The new chunk is made
// before the old one is freed.
Err Card::PutResource(OpenId ref, uint32_t type, uint16_t id, std::span<const uint8_t> data) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  ResourceSlot* slot = nullptr;
  for (auto& r : db->resources)
    if (r.type == type && r.id == id) slot = &r;
  // The cap matters only when a new slot would be added.
  if (!slot && db->resources.size() >= 0xFFFF) return kErrMemory;
  if (slot && slot->chunk && LockCount(slot->chunk) > 0) return kErrChunkLocked;
  LocalID c = 0;
  if (!data.empty()) {
    if (data.size() > Limits().chunk) return kErrMemory;
    // The old chunk counts as free while the new one is made.
    const uint64_t old = slot ? ChunkSize(slot->chunk) : 0;
    if (Err e = Allocate(*db, static_cast<uint32_t>(data.size()), &c, old)) return e;
    std::memcpy(heap_.Find(c)->bytes.data(), data.data(), data.size());
  }
  // With empty data, an existing slot ends with chunk 0 and a new slot is added with no chunk.
  if (slot) {
    heap_.Free(slot->chunk);
    slot->chunk = c;
  } else {
    db->resources.push_back(ResourceSlot{type, id, c});
  }
  Touch(db);
  return kErrNone;
}

Err Card::ResizeResource(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (index >= db->resources.size()) return kErrIndexOutOfRange;
  if (newSize == 0) return kErrZeroSize;
  if (newSize > Limits().chunk) return kErrMemory;
  ResourceSlot& r = db->resources[index];
  // A resource with no chunk gets a fresh zeroed one; an existing chunk is resized, which refuses
  // locked chunks.
  if (!r.chunk) {
    LocalID c = 0;
    if (Err e = Allocate(*db, newSize, &c)) return e;
    r.chunk = c;
  } else if (Err e = heap_.Resize(r.chunk, newSize)) {
    return e;
  }
  if (chunk) *chunk = r.chunk;
  Touch(db);
  return kErrNone;
}

Err Card::RemoveResource(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (index >= db->resources.size()) return kErrIndexOutOfRange;
  ResourceSlot& r = db->resources[index];
  if (r.chunk && LockCount(r.chunk) > 0) return kErrChunkLocked;
  heap_.Free(r.chunk);
  // Erasing shifts every later resource down one index.
  db->resources.erase(db->resources.begin() + index);
  Touch(db);
  return kErrNone;
}

}  // namespace fl::handheld
