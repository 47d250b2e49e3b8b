// The records of a record database.
#include <algorithm>
#include <cstring>

#include "platform/handheld/card.h"

namespace fl::handheld {

namespace {

// The next unique id after the seed that no record holds (never 0).
uint32_t NextUid(const std::vector<uint32_t>& used, uint32_t& seed) {
  // The seed is advanced in place, so the database's stored seed moves too. It stays within 24
  // bits and skips 0: a seed of 0xFFFFFF wraps to 0, which is passed over, and the loop tries 1
  // next.
  for (;;) {
    seed = (seed + 1) & 0xFFFFFF;
    if (seed == 0) continue;
    if (std::find(used.begin(), used.end(), seed) == used.end()) return seed;
  }
}

}  // namespace

// Shared entry check for record edits: a write-mode ref, a record database, and an index in range.
// The slot pointer points into the records vector and lasts only until that vector is inserted
// into or erased from.
Err Card::WritableRecord(OpenId ref, uint16_t index, Db** db, RecordSlot** slot) {
  if (Err e = RefDb(ref, db, true)) return e;
  if ((*db)->resource) return kErrNotRecordDB;
  if (index >= (*db)->records.size()) return kErrIndexOutOfRange;
  *slot = &(*db)->records[index];
  return kErrNone;
}

// After this the slot remains but holds chunk 0, which QueryRecord and GetRecord report as
// deleted. Ids start at 1, so Free(0) finds nothing.
Err Card::FreeRecordData(RecordSlot* r) {
  if (r->chunk && LockCount(r->chunk) > 0) return kErrChunkLocked;
  heap_.Free(r->chunk);
  r->chunk = 0;
  return kErrNone;
}

Err Card::NumRecords(OpenId ref, uint16_t* count) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  *count = static_cast<uint16_t>(db->records.size());
  return kErrNone;
}

Err Card::RecordInfo(OpenId ref, uint16_t index, uint8_t* attr, uint32_t* uid, LocalID* chunk) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (index >= db->records.size()) return kErrIndexOutOfRange;
  const RecordSlot& r = db->records[index];
  // Busy is stored apart from attr and merged into the reported bits. Every writer strips
  // kRecAttrBusy from the stored attr.
  if (attr) *attr = static_cast<uint8_t>(r.attr | (r.busy ? kRecAttrBusy : 0));
  if (uid) *uid = r.uid;
  if (chunk) *chunk = r.chunk;
  return kErrNone;
}

Err Card::SetRecordInfo(OpenId ref, uint16_t index, const uint8_t* attr, const uint32_t* uid) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  if (uid) {
    // The uid is cut to 24 bits before the duplicate check. Setting a record's own uid again is
    // allowed; a uid held by any other record is refused.
    const uint32_t u = *uid & 0xFFFFFF;
    for (size_t i = 0; i < db->records.size(); ++i)
      if (i != index && db->records[i].uid == u) return kErrInvalidParam;
    r->uid = u;
  }
  // The busy bit is dropped, so only GetRecord and ReleaseRecord change busy.
  if (attr) r->attr = static_cast<uint8_t>(*attr & ~kRecAttrBusy);
  Touch(db);
  return kErrNone;
}

Err Card::FindRecordByUid(OpenId ref, uint32_t uid, uint16_t* index) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  for (size_t i = 0; i < db->records.size(); ++i) {
    // The lookup is masked the same way, so uid 0x01000005 finds the record with uid 5. The first
    // match wins.
    if (db->records[i].uid == (uid & 0xFFFFFF)) {
      *index = static_cast<uint16_t>(i);
      return kErrNone;
    }
  }
  return kErrUniqueIDNotFound;
}

// Unlike GetRecord, this needs no write access and leaves the busy flag alone.
Err Card::QueryRecord(OpenId ref, uint16_t index, LocalID* chunk) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (index >= db->records.size()) return kErrIndexOutOfRange;
  if (!db->records[index].chunk) return kErrRecordDeleted;
  *chunk = db->records[index].chunk;
  return kErrNone;
}

Err Card::GetRecord(OpenId ref, uint16_t index, LocalID* chunk) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  // A record already taken by GetRecord is refused until ReleaseRecord clears busy.
  if (r->busy) return kErrRecordBusy;
  if (!r->chunk) return kErrRecordDeleted;
  r->busy = true;
  *chunk = r->chunk;
  return kErrNone;
}

Err Card::ReleaseRecord(OpenId ref, uint16_t index, bool dirty) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  // Busy is cleared even when it was not set. Only a dirty release marks the record and touches
  // the database.
  r->busy = false;
  if (dirty) {
    r->attr |= kRecAttrDirty;
    Touch(db);
  }
  return kErrNone;
}

Err Card::NewRecord(OpenId ref, uint16_t* index, uint32_t size, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (db->resource) return kErrNotRecordDB;
  // The count is capped at 0xFFFF because indexes and counts are uint16_t.
  if (db->records.size() >= 0xFFFF) return kErrMemory;
  LocalID c = 0;
  // The chunk is made before the slot exists, so a failed allocation leaves the records unchanged.
  if (Err e = Allocate(*db, size, &c)) return e;
  std::vector<uint32_t> used;
  used.reserve(db->records.size());
  for (const auto& r : db->records) used.push_back(r.uid);
  RecordSlot slot;
  slot.attr = kRecAttrDirty;
  // A new record starts busy and dirty, so the caller must ReleaseRecord it before GetRecord can
  // take it.
  slot.uid = NextUid(used, db->info.uniqueIdSeed);
  slot.chunk = c;
  slot.busy = true;
  // An index past the end is clamped. For example, with 3 records, *index 10 becomes 3: the record
  // is appended and 3 is written back.
  size_t at = index ? *index : kMaxRecordIndex;
  if (at > db->records.size()) at = db->records.size();
  db->records.insert(db->records.begin() + static_cast<std::ptrdiff_t>(at), slot);
  if (index) *index = static_cast<uint16_t>(at);
  *chunk = c;
  Touch(db);
  return kErrNone;
}

Err Card::AddRecord(OpenId ref, uint16_t* index, std::span<const uint8_t> data, uint8_t attr, uint32_t uid,
                    uint32_t* uidOut) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (db->records.size() >= 0xFFFF) return kErrMemory;
  std::vector<uint32_t> used;
  used.reserve(db->records.size());
  for (const auto& r : db->records) used.push_back(r.uid);
  uid &= 0xFFFFFF;
  // A uid of 0 asks for the next free uid from the seed. A nonzero uid already in use is refused
  // before anything is allocated.
  if (uid != 0 && std::find(used.begin(), used.end(), uid) != used.end()) return kErrInvalidParam;
  LocalID c = 0;
  // Empty data makes a record with no chunk, which reads back as deleted.
  if (!data.empty()) {
    if (Err e = Allocate(*db, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)), &c)) return e;
    std::memcpy(heap_.Find(c)->bytes.data(), data.data(), data.size());
  }
  RecordSlot slot;
  // Unlike NewRecord, the record is not left busy.
  slot.attr = static_cast<uint8_t>(attr & ~kRecAttrBusy);
  slot.uid = uid ? uid : NextUid(used, db->info.uniqueIdSeed);
  slot.chunk = c;
  size_t at = index ? *index : kMaxRecordIndex;
  if (at > db->records.size()) at = db->records.size();
  db->records.insert(db->records.begin() + static_cast<std::ptrdiff_t>(at), slot);
  if (index) *index = static_cast<uint16_t>(at);
  if (uidOut) *uidOut = slot.uid;
  Touch(db);
  return kErrNone;
}

Err Card::ReplaceRecordData(OpenId ref, uint16_t index, std::span<const uint8_t> data) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  if (r->busy) return kErrRecordBusy;
  if (r->chunk && LockCount(r->chunk) > 0) return kErrChunkLocked;
  LocalID c = 0;
  if (!data.empty()) {
    // The chunk limit is checked before the size is cast to uint32_t.
    if (data.size() > Limits().chunk) return kErrMemory;
    // The old chunk counts as free while the new one is made.
    if (Err e = Allocate(*db, static_cast<uint32_t>(data.size()), &c, ChunkSize(r->chunk))) return e;
    std::memcpy(heap_.Find(c)->bytes.data(), data.data(), data.size());
  }
  // The old chunk is freed only after the new one is filled, so any earlier failure leaves the
  // record as it was. Empty data leaves the record with chunk 0.
  heap_.Free(r->chunk);
  r->chunk = c;
  Touch(db);
  return kErrNone;
}

Err Card::ResizeRecord(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  // A deleted record (chunk 0) gets a fresh zeroed chunk. An existing chunk goes through the
  // heap's Resize, which refuses locked chunks; busy is not checked here.
  if (newSize == 0) return kErrZeroSize;
  if (newSize > Limits().chunk) return kErrMemory;
  if (!r->chunk) {
    LocalID c = 0;
    if (Err e = Allocate(*db, newSize, &c)) return e;
    r->chunk = c;
  } else if (Err e = heap_.Resize(r->chunk, newSize)) {
    return e;
  }
  if (chunk) *chunk = r->chunk;
  Touch(db);
  return kErrNone;
}

Err Card::RemoveRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  if (Err e = FreeRecordData(r)) return e;
  // Erasing the slot shifts every later record down one index.
  db->records.erase(db->records.begin() + index);
  Touch(db);
  return kErrNone;
}

Err Card::DeleteRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  // The data goes, but the slot and its uid stay, flagged deleted and dirty.
  if (Err e = FreeRecordData(r)) return e;
  r->busy = false;
  r->attr |= kRecAttrDelete | kRecAttrDirty;
  Touch(db);
  return kErrNone;
}

Err Card::ArchiveRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  // The same flags as DeleteRecord, but the data chunk is kept.
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  r->busy = false;
  r->attr |= kRecAttrDelete | kRecAttrDirty;
  Touch(db);
  return kErrNone;
}

}  // namespace fl::handheld
