// Card 0 of the simulated handheld: databases, records, resources, chunks
// and open references. Persistence is in device_folder.cc, launches in
// launch.cc.
#include "platform/handheld/device.h"

#include <algorithm>
#include <cstring>

namespace fl::handheld {

namespace {

uint32_t EntryBytes(bool resource) { return resource ? 10u : 8u; }

}  // namespace

// ---------------------------------------------------------------- lookups

Device::Db* Device::FindDb(LocalID id) {
  if (id == 0) return nullptr;
  for (auto& d : dbs_)
    if (d->id == id) return d.get();
  return nullptr;
}

const Device::Db* Device::FindDb(LocalID id) const {
  return const_cast<Device*>(this)->FindDb(id);
}

Device::Chunk* Device::FindChunk(LocalID id) {
  auto it = chunks_.find(id);
  return it == chunks_.end() ? nullptr : it->second.get();
}

const Device::Chunk* Device::FindChunk(LocalID id) const {
  auto it = chunks_.find(id);
  return it == chunks_.end() ? nullptr : it->second.get();
}

Err Device::RefDb(OpenId ref, Db** db, bool forWrite) {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  Db* d = FindDb(it->second.db);
  if (!d) return kErrNoOpenDatabase;
  if (forWrite && !(it->second.mode & kModeWrite)) return kErrReadOnly;
  *db = d;
  return kErrNone;
}

Err Device::RefDb(OpenId ref, const Db** db) const {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  const Db* d = FindDb(it->second.db);
  if (!d) return kErrNoOpenDatabase;
  *db = d;
  return kErrNone;
}

void Device::Touch(Db* db) {
  db->dirty = true;
  db->info.modNum++;
}

// ---------------------------------------------------------------- chunks

Err Device::Allocate(Db* db, uint32_t size, LocalID* chunk, uint32_t looseOwner) {
  if (size == 0) return kErrZeroSize;
  if (failAllocationIn_ > 0) {
    if (--failAllocationIn_ == 0) return kErrMemory;
  }
  const bool counts = !(db && db->info.rom);
  if (size > settings_.chunkLimit) return kErrMemory;
  if (counts && used_ + size > settings_.storageLimit) return kErrMemory;
  auto c = std::make_unique<Chunk>();
  c->bytes.assign(size, 0);
  c->owner = db ? db->id : 0;
  c->looseOwner = looseOwner;
  c->counted = counts;
  const LocalID id = NextLocalId();
  chunks_.emplace(id, std::move(c));
  if (counts) used_ += size;
  *chunk = id;
  return kErrNone;
}

void Device::FreeChunk(LocalID id) {
  auto it = chunks_.find(id);
  if (it == chunks_.end()) return;
  if (it->second->counted) used_ -= std::min<uint64_t>(used_, it->second->bytes.size());
  if (it->second->locks > 0) lockedAt_.erase(it->second->bytes.data());
  chunks_.erase(it);
}

bool Device::ChunkExists(LocalID chunk) const { return FindChunk(chunk) != nullptr; }

uint32_t Device::ChunkSize(LocalID chunk) const {
  const Chunk* c = FindChunk(chunk);
  return c ? static_cast<uint32_t>(c->bytes.size()) : 0;
}

const uint8_t* Device::ChunkData(LocalID chunk) const {
  const Chunk* c = FindChunk(chunk);
  return c ? c->bytes.data() : nullptr;
}

std::vector<uint8_t> Device::ChunkBytes(LocalID chunk) const {
  const Chunk* c = FindChunk(chunk);
  return c ? c->bytes : std::vector<uint8_t>{};
}

uint8_t* Device::LockChunk(LocalID chunk) {
  Chunk* c = FindChunk(chunk);
  if (!c) return nullptr;
  if (c->locks == 0xFFFF) return nullptr;
  if (c->locks++ == 0) lockedAt_[c->bytes.data()] = chunk;
  return c->bytes.data();
}

Err Device::UnlockChunk(LocalID chunk) {
  Chunk* c = FindChunk(chunk);
  if (!c) return kErrInvalidHandle;
  if (c->locks == 0) return kErrChunkNotLocked;
  if (--c->locks == 0) lockedAt_.erase(c->bytes.data());
  return kErrNone;
}

uint16_t Device::LockCount(LocalID chunk) const {
  const Chunk* c = FindChunk(chunk);
  return c ? c->locks : 0;
}

LocalID Device::ChunkAt(const void* p) const {
  auto it = lockedAt_.find(p);
  return it == lockedAt_.end() ? 0 : it->second;
}

LocalID Device::OwnerOf(LocalID chunk) const {
  const Chunk* c = FindChunk(chunk);
  return c ? c->owner : 0;
}

Err Device::WriteChunk(LocalID chunk, uint32_t offset, const void* src, uint32_t bytes) {
  Chunk* c = FindChunk(chunk);
  if (!c) return kErrInvalidHandle;
  const uint64_t end = uint64_t(offset) + bytes;
  if (end > c->bytes.size()) return kErrWriteOutOfBounds;
  Db* owner = FindDb(c->owner);
  if (owner) {
    if (owner->info.rom) return kErrROMBased;
    bool writable = false;
    for (const auto& [id, o] : opens_)
      if (o.db == owner->id && (o.mode & kModeWrite)) writable = true;
    if (!writable) return kErrReadOnly;
  }
  if (bytes > 0 && src) std::memmove(c->bytes.data() + offset, src, bytes);
  if (owner) owner->dirty = true;
  return kErrNone;
}

Err Device::FillChunk(LocalID chunk, uint32_t offset, uint8_t value, uint32_t bytes) {
  Chunk* c = FindChunk(chunk);
  if (!c) return kErrInvalidHandle;
  const uint64_t end = uint64_t(offset) + bytes;
  if (end > c->bytes.size()) return kErrWriteOutOfBounds;
  std::vector<uint8_t> fill(bytes, value);
  return WriteChunk(chunk, offset, fill.data(), bytes);
}

Err Device::NewHandle(OpenId ref, uint32_t size, LocalID* chunk, uint32_t owner) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, false)) return e;
  if (db->info.rom) return kErrROMBased;
  // A loose chunk belongs to no database until it is attached.
  Err e = Allocate(nullptr, size, chunk, owner ? owner : 1);
  return e;
}

Err Device::FreeHandle(LocalID chunk) {
  Chunk* c = FindChunk(chunk);
  if (!c) return kErrInvalidHandle;
  if (c->owner != 0) return kErrInvalidParam;  // attached chunks go with their record
  if (c->locks > 0) return kErrChunkLocked;
  FreeChunk(chunk);
  return kErrNone;
}

// ---------------------------------------------------------------- databases

uint16_t Device::NumDatabases() const { return static_cast<uint16_t>(dbs_.size()); }

LocalID Device::DatabaseAt(uint16_t index) const {
  return index < dbs_.size() ? dbs_[index]->id : 0;
}

LocalID Device::FindDatabase(std::string_view name) const {
  for (const auto& d : dbs_)
    if (d->info.name == name) return d->id;
  return 0;
}

bool Device::Exists(LocalID db) const { return FindDb(db) != nullptr; }

std::vector<LocalID> Device::Databases(bool rom) const {
  std::vector<LocalID> out;
  for (const auto& d : dbs_)
    if (d->info.rom == rom) out.push_back(d->id);
  return out;
}

std::vector<LocalID> Device::FindByTypeCreator(uint32_t type, uint32_t creator,
                                               bool latestOnly) const {
  std::vector<const Db*> hits;
  for (const auto& d : dbs_) {
    if (type && d->info.type != type) continue;
    if (creator && d->info.creator != creator) continue;
    hits.push_back(d.get());
  }
  std::vector<LocalID> out;
  for (const Db* d : hits) {
    if (latestOnly) {
      bool newer = false;
      for (const Db* o : hits) {
        if (o == d || o->info.type != d->info.type || o->info.creator != d->info.creator) continue;
        // A higher version wins; on a tie the first in index order.
        if (o->info.version > d->info.version) newer = true;
        if (o->info.version == d->info.version &&
            std::find(hits.begin(), hits.end(), o) < std::find(hits.begin(), hits.end(), d))
          newer = true;
      }
      if (newer) continue;
    }
    out.push_back(d->id);
  }
  return out;
}

Err Device::CheckName(std::string_view name, LocalID except) const {
  if (name.empty() || name.size() > kMaxDbNameLength) return kErrInvalidDatabaseName;
  if (name.find('\0') != std::string_view::npos) return kErrInvalidDatabaseName;
  for (const auto& d : dbs_)
    if (d->id != except && d->info.name == name) return kErrAlreadyExists;
  return kErrNone;
}

Err Device::CreateDatabase(std::string_view name, uint32_t creator, uint32_t type, bool resource,
                           LocalID* id, bool rom) {
  if (Err e = CheckName(name, 0)) return e;
  auto db = std::make_unique<Db>();
  db->id = NextLocalId();
  db->info.name = std::string(name);
  db->info.creator = creator;
  db->info.type = type;
  db->info.attributes = resource ? kDbAttrResource : 0;
  db->info.rom = rom;
  db->info.created = db->info.modified = ClockSeconds();
  db->resource = resource;
  db->seq = nextSeq_++;
  db->dirty = true;
  if (id) *id = db->id;
  if (rom) {
    // ROM databases come first in the index order.
    auto pos = std::find_if(dbs_.begin(), dbs_.end(), [](const auto& d) { return !d->info.rom; });
    dbs_.insert(pos, std::move(db));
  } else {
    dbs_.push_back(std::move(db));
  }
  return kErrNone;
}

bool Device::IsOpen(LocalID db) const {
  for (const auto& [id, o] : opens_)
    if (o.db == db) return true;
  return false;
}

Err Device::DeleteDatabase(LocalID id) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  if (db->info.rom) return kErrROMBased;
  if (IsOpen(id)) return kErrDatabaseOpen;
  for (const auto& r : db->records)
    if (r.chunk && LockCount(r.chunk) > 0) return kErrChunkLocked;
  for (const auto& r : db->records)
    if (r.chunk) FreeChunk(r.chunk);
  for (const auto& r : db->resources)
    if (r.chunk) FreeChunk(r.chunk);
  if (db->info.appInfo) FreeChunk(db->info.appInfo);
  if (db->info.sortInfo) FreeChunk(db->info.sortInfo);
  const std::filesystem::path file = db->file;
  dbs_.erase(std::find_if(dbs_.begin(), dbs_.end(), [&](const auto& d) { return d->id == id; }));
  if (!file.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) orphanFiles_.push_back(file);
  }
  return kErrNone;
}

Err Device::GetDatabaseInfo(LocalID id, DatabaseInfo& info) const {
  const Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  info = db->info;
  if (IsOpen(id)) info.attributes |= kDbAttrOpen;
  return kErrNone;
}

Err Device::SetDatabaseInfo(LocalID id, const DatabaseInfoChange& ch) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  if (db->info.rom) return kErrROMBased;
  if (ch.name) {
    if (Err e = CheckName(*ch.name, id)) return e;
  }
  // Blocks must be loose chunks (or this database's own block, or 0).
  auto checkBlock = [&](const std::optional<LocalID>& block, LocalID current) -> Err {
    if (!block || *block == 0 || *block == current) return kErrNone;
    const Chunk* c = FindChunk(*block);
    if (!c) return kErrInvalidHandle;
    if (c->owner != 0) return kErrInvalidParam;
    return kErrNone;
  };
  if (Err e = checkBlock(ch.appInfo, db->info.appInfo)) return e;
  if (Err e = checkBlock(ch.sortInfo, db->info.sortInfo)) return e;
  if (ch.appInfo && ch.sortInfo && *ch.appInfo && *ch.appInfo == *ch.sortInfo)
    return kErrInvalidParam;
  auto attach = [&](LocalID& slot, LocalID block) {
    if (block == slot) return;
    if (slot) FreeChunk(slot);
    slot = block;
    if (block) FindChunk(block)->owner = db->id;
  };
  if (ch.name && *ch.name != db->info.name) {
    // A new file name; a new sequence number keeps the old file apart
    // until the new one is whole.
    db->info.name = *ch.name;
    db->seq = nextSeq_++;
    // The index order follows the sequence numbers: a renamed (RAM)
    // database moves to the end, as it will be after the next load.
    auto it = std::find_if(dbs_.begin(), dbs_.end(), [&](const auto& d) { return d->id == id; });
    std::rotate(it, it + 1, dbs_.end());
  }
  if (ch.attributes)
    db->info.attributes = static_cast<uint16_t>(
        (*ch.attributes & ~(kDbAttrResource | kDbAttrOpen)) | (db->resource ? kDbAttrResource : 0));
  if (ch.version) db->info.version = *ch.version;
  if (ch.created) db->info.created = *ch.created;
  if (ch.modified) db->info.modified = *ch.modified;
  if (ch.backedUp) db->info.backedUp = *ch.backedUp;
  if (ch.modNum) db->info.modNum = *ch.modNum;
  if (ch.appInfo) attach(db->info.appInfo, *ch.appInfo);
  if (ch.sortInfo) attach(db->info.sortInfo, *ch.sortInfo);
  if (ch.type) db->info.type = *ch.type;
  if (ch.creator) db->info.creator = *ch.creator;
  if (ch.uniqueIdSeed) db->info.uniqueIdSeed = *ch.uniqueIdSeed;
  db->dirty = true;
  return kErrNone;
}

Err Device::DatabaseSize(LocalID id, uint32_t* count, uint32_t* totalBytes,
                         uint32_t* dataBytes) const {
  const Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  const size_t n = db->resource ? db->resources.size() : db->records.size();
  uint64_t data = 0;
  if (db->resource) {
    for (const auto& r : db->resources) data += ChunkSize(r.chunk);
  } else {
    for (const auto& r : db->records) data += ChunkSize(r.chunk);
  }
  const uint64_t blocks = ChunkSize(db->info.appInfo) + ChunkSize(db->info.sortInfo);
  // The size of the database's file image.
  const uint64_t total = 78 + EntryBytes(db->resource) * n + 2 + blocks + data;
  if (count) *count = static_cast<uint32_t>(n);
  if (totalBytes) *totalBytes = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  if (dataBytes) *dataBytes = static_cast<uint32_t>(std::min<uint64_t>(data, UINT32_MAX));
  return kErrNone;
}

// ---------------------------------------------------------------- open references

Err Device::OpenDatabase(LocalID id, uint16_t mode, OpenId* ref, uint32_t owner) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  if (!(mode & kModeReadWrite)) return kErrInvalidParam;
  if (mode & kModeWrite) {
    if (db->info.rom) return kErrROMBased;
    if (db->info.attributes & kDbAttrReadOnly) return kErrReadOnly;
  }
  for (const auto& [oid, o] : opens_) {
    if (o.db != id) continue;
    if ((o.mode & kModeExclusive) || (mode & kModeExclusive)) return kErrOpenedByAnotherTask;
    if ((o.mode & kModeWrite) && (mode & kModeWrite)) return kErrAlreadyOpenForWrites;
  }
  const OpenId oid = nextOpen_++;
  opens_[oid] = OpenRef{id, mode, owner};
  *ref = oid;
  return kErrNone;
}

Err Device::CloseDatabase(OpenId ref) {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  Db* db = FindDb(it->second.db);
  if (db && (it->second.mode & kModeWrite)) {
    for (auto& r : db->records) r.busy = false;
  }
  opens_.erase(it);
  return kErrNone;
}

LocalID Device::DatabaseOf(OpenId ref) const {
  auto it = opens_.find(ref);
  return it == opens_.end() ? 0 : it->second.db;
}

uint16_t Device::ModeOf(OpenId ref) const {
  auto it = opens_.find(ref);
  return it == opens_.end() ? 0 : it->second.mode;
}

std::vector<OpenId> Device::OpenReferences() const {
  std::vector<OpenId> out;
  for (auto it = opens_.rbegin(); it != opens_.rend(); ++it) out.push_back(it->first);
  return out;
}

std::vector<OpenId> Device::ReferencesOf(uint32_t owner) const {
  std::vector<OpenId> out;
  for (const auto& [id, o] : opens_)
    if (o.owner == owner) out.push_back(id);
  return out;
}

// ---------------------------------------------------------------- records

Err Device::NumRecords(OpenId ref, uint16_t* count) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  *count = static_cast<uint16_t>(db->records.size());
  return kErrNone;
}

Err Device::RecordInfo(OpenId ref, uint16_t index, uint8_t* attr, uint32_t* uid,
                       LocalID* chunk) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (index >= db->records.size()) return kErrIndexOutOfRange;
  const RecordSlot& r = db->records[index];
  if (attr) *attr = static_cast<uint8_t>(r.attr | (r.busy ? kRecAttrBusy : 0));
  if (uid) *uid = r.uid;
  if (chunk) *chunk = r.chunk;
  return kErrNone;
}

Err Device::SetRecordInfo(OpenId ref, uint16_t index, const uint8_t* attr, const uint32_t* uid) {
  Db* db = nullptr;
  RecordSlot* slot = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &slot)) return e;
  RecordSlot& r = *slot;
  if (uid) {
    const uint32_t u = *uid & 0xFFFFFF;
    for (size_t i = 0; i < db->records.size(); ++i)
      if (i != index && db->records[i].uid == u) return kErrInvalidParam;
    r.uid = u;
  }
  if (attr) r.attr = static_cast<uint8_t>(*attr & ~kRecAttrBusy);
  Touch(db);
  return kErrNone;
}

Err Device::FindRecordByUid(OpenId ref, uint32_t uid, uint16_t* index) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  for (size_t i = 0; i < db->records.size(); ++i) {
    if (db->records[i].uid == (uid & 0xFFFFFF)) {
      *index = static_cast<uint16_t>(i);
      return kErrNone;
    }
  }
  return kErrUniqueIDNotFound;
}

Err Device::QueryRecord(OpenId ref, uint16_t index, LocalID* chunk) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (index >= db->records.size()) return kErrIndexOutOfRange;
  if (!db->records[index].chunk) return kErrRecordDeleted;
  *chunk = db->records[index].chunk;
  return kErrNone;
}

Err Device::GetRecord(OpenId ref, uint16_t index, LocalID* chunk) {
  Db* db = nullptr;
  RecordSlot* slot = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &slot)) return e;
  RecordSlot& r = *slot;
  if (r.busy) return kErrRecordBusy;
  if (!r.chunk) return kErrRecordDeleted;
  r.busy = true;
  *chunk = r.chunk;
  return kErrNone;
}

Err Device::ReleaseRecord(OpenId ref, uint16_t index, bool dirty) {
  Db* db = nullptr;
  RecordSlot* slot = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &slot)) return e;
  RecordSlot& r = *slot;
  r.busy = false;
  if (dirty) {
    r.attr |= kRecAttrDirty;
    Touch(db);
  }
  return kErrNone;
}

namespace {
uint32_t NextUid(std::vector<uint32_t>& used, uint32_t& seed) {
  for (;;) {
    seed = (seed + 1) & 0xFFFFFF;
    if (seed == 0) continue;
    if (std::find(used.begin(), used.end(), seed) == used.end()) return seed;
  }
}
}  // namespace

Err Device::NewRecord(OpenId ref, uint16_t* index, uint32_t size, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (db->records.size() >= 0xFFFF) return kErrMemory;
  LocalID c = 0;
  if (Err e = Allocate(db, size, &c)) return e;
  std::vector<uint32_t> used;
  used.reserve(db->records.size());
  for (const auto& r : db->records) used.push_back(r.uid);
  RecordSlot slot;
  slot.attr = kRecAttrDirty;
  slot.uid = NextUid(used, db->info.uniqueIdSeed);
  slot.chunk = c;
  slot.busy = true;
  size_t at = index ? *index : kMaxRecordIndex;
  if (at > db->records.size()) at = db->records.size();
  db->records.insert(db->records.begin() + static_cast<std::ptrdiff_t>(at), slot);
  if (index) *index = static_cast<uint16_t>(at);
  *chunk = c;
  Touch(db);
  return kErrNone;
}

Err Device::AddRecord(OpenId ref, uint16_t* index, std::span<const uint8_t> data, uint8_t attr,
                      uint32_t uid, uint32_t* uidOut) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (db->resource) return kErrNotRecordDB;
  if (db->records.size() >= 0xFFFF) return kErrMemory;
  std::vector<uint32_t> used;
  used.reserve(db->records.size());
  for (const auto& r : db->records) used.push_back(r.uid);
  uid &= 0xFFFFFF;
  if (uid != 0 && std::find(used.begin(), used.end(), uid) != used.end()) return kErrInvalidParam;
  LocalID c = 0;
  if (!data.empty()) {
    if (Err e = Allocate(db, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)), &c))
      return e;
    std::memcpy(FindChunk(c)->bytes.data(), data.data(), data.size());
  }
  RecordSlot slot;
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

Err Device::ReplaceRecordData(OpenId ref, uint16_t index, std::span<const uint8_t> data) {
  Db* db = nullptr;
  RecordSlot* slot = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &slot)) return e;
  RecordSlot& r = *slot;
  if (r.busy) return kErrRecordBusy;
  if (r.chunk && LockCount(r.chunk) > 0) return kErrChunkLocked;
  LocalID c = 0;
  if (!data.empty()) {
    if (data.size() > settings_.chunkLimit) return kErrMemory;
    // Count the old chunk as free while allocating the new one.
    const uint64_t old = r.chunk ? ChunkSize(r.chunk) : 0;
    used_ -= old;
    Err e = Allocate(db, static_cast<uint32_t>(data.size()), &c);
    used_ += old;
    if (e) return e;
    std::memcpy(FindChunk(c)->bytes.data(), data.data(), data.size());
  }
  if (r.chunk) FreeChunk(r.chunk);
  r.chunk = c;
  Touch(db);
  return kErrNone;
}

Err Device::ResizeRecord(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk) {
  Db* db = nullptr;
  RecordSlot* slot = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &slot)) return e;
  RecordSlot& r = *slot;
  if (newSize == 0) return kErrZeroSize;
  if (newSize > settings_.chunkLimit) return kErrMemory;
  if (!r.chunk) {
    LocalID c = 0;
    if (Err e = Allocate(db, newSize, &c)) return e;
    r.chunk = c;
  } else {
    Chunk* c = FindChunk(r.chunk);
    if (c->locks > 0) return kErrChunkLocked;
    const uint64_t old = c->bytes.size();
    if (newSize > old) {
      if (failAllocationIn_ > 0 && --failAllocationIn_ == 0) return kErrMemory;
      if (used_ + (newSize - old) > settings_.storageLimit) return kErrMemory;
    }
    if (c->counted) used_ = used_ - old + newSize;
    c->bytes.resize(newSize, 0);
  }
  if (chunk) *chunk = r.chunk;
  Touch(db);
  return kErrNone;
}

Err Device::WritableRecord(OpenId ref, uint16_t index, Db** db, RecordSlot** slot) {
  if (Err e = RefDb(ref, db, true)) return e;
  if ((*db)->resource) return kErrNotRecordDB;
  if (index >= (*db)->records.size()) return kErrIndexOutOfRange;
  *slot = &(*db)->records[index];
  return kErrNone;
}

Err Device::FreeRecordData(RecordSlot* r) {
  if (r->chunk && LockCount(r->chunk) > 0) return kErrChunkLocked;
  if (r->chunk) FreeChunk(r->chunk);
  r->chunk = 0;
  return kErrNone;
}

Err Device::RemoveRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  if (Err e = FreeRecordData(r)) return e;
  db->records.erase(db->records.begin() + index);
  Touch(db);
  return kErrNone;
}

Err Device::DeleteRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  if (Err e = FreeRecordData(r)) return e;
  r->busy = false;
  r->attr |= kRecAttrDelete | kRecAttrDirty;
  Touch(db);
  return kErrNone;
}

Err Device::ArchiveRecord(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  RecordSlot* r = nullptr;
  if (Err e = WritableRecord(ref, index, &db, &r)) return e;
  r->busy = false;
  r->attr |= kRecAttrDelete | kRecAttrDirty;
  Touch(db);
  return kErrNone;
}

// ---------------------------------------------------------------- resources

Err Device::NumResources(OpenId ref, uint16_t* count) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (!db->resource) return kErrNotResourceDB;
  *count = static_cast<uint16_t>(db->resources.size());
  return kErrNone;
}

Err Device::ResourceInfo(OpenId ref, uint16_t index, uint32_t* type, uint16_t* id,
                         LocalID* chunk) const {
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

Err Device::FindResource(OpenId ref, uint32_t type, uint16_t id, uint16_t* index) const {
  const Db* db = nullptr;
  if (Err e = RefDb(ref, &db)) return e;
  if (!db->resource) return kErrNotResourceDB;
  for (size_t i = 0; i < db->resources.size(); ++i) {
    if (db->resources[i].type == type && db->resources[i].id == id) {
      *index = static_cast<uint16_t>(i);
      return kErrNone;
    }
  }
  return kErrResourceNotFound;
}

Err Device::NewResource(OpenId ref, uint32_t type, uint16_t id, uint32_t size, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (db->resources.size() >= 0xFFFF) return kErrMemory;
  for (const auto& r : db->resources)
    if (r.type == type && r.id == id) return kErrAlreadyExists;
  LocalID c = 0;
  if (Err e = Allocate(db, size, &c)) return e;
  db->resources.push_back(ResourceSlot{type, id, c});
  *chunk = c;
  Touch(db);
  return kErrNone;
}

Err Device::PutResource(OpenId ref, uint32_t type, uint16_t id, std::span<const uint8_t> data) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  ResourceSlot* slot = nullptr;
  for (auto& r : db->resources)
    if (r.type == type && r.id == id) slot = &r;
  if (!slot && db->resources.size() >= 0xFFFF) return kErrMemory;
  if (slot && slot->chunk && LockCount(slot->chunk) > 0) return kErrChunkLocked;
  LocalID c = 0;
  if (!data.empty()) {
    if (data.size() > settings_.chunkLimit) return kErrMemory;
    const uint64_t old = slot && slot->chunk ? ChunkSize(slot->chunk) : 0;
    used_ -= old;
    Err e = Allocate(db, static_cast<uint32_t>(data.size()), &c);
    used_ += old;
    if (e) return e;
    std::memcpy(FindChunk(c)->bytes.data(), data.data(), data.size());
  }
  if (slot) {
    if (slot->chunk) FreeChunk(slot->chunk);
    slot->chunk = c;
  } else {
    db->resources.push_back(ResourceSlot{type, id, c});
  }
  Touch(db);
  return kErrNone;
}

Err Device::ResizeResource(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (index >= db->resources.size()) return kErrIndexOutOfRange;
  if (newSize == 0) return kErrZeroSize;
  if (newSize > settings_.chunkLimit) return kErrMemory;
  ResourceSlot& r = db->resources[index];
  if (!r.chunk) {
    LocalID c = 0;
    if (Err e = Allocate(db, newSize, &c)) return e;
    r.chunk = c;
  } else {
    Chunk* c = FindChunk(r.chunk);
    if (c->locks > 0) return kErrChunkLocked;
    const uint64_t old = c->bytes.size();
    if (newSize > old && used_ + (newSize - old) > settings_.storageLimit) return kErrMemory;
    if (c->counted) used_ = used_ - old + newSize;
    c->bytes.resize(newSize, 0);
  }
  if (chunk) *chunk = r.chunk;
  Touch(db);
  return kErrNone;
}

Err Device::RemoveResource(OpenId ref, uint16_t index) {
  Db* db = nullptr;
  if (Err e = RefDb(ref, &db, true)) return e;
  if (!db->resource) return kErrNotResourceDB;
  if (index >= db->resources.size()) return kErrIndexOutOfRange;
  ResourceSlot& r = db->resources[index];
  if (r.chunk && LockCount(r.chunk) > 0) return kErrChunkLocked;
  if (r.chunk) FreeChunk(r.chunk);
  db->resources.erase(db->resources.begin() + index);
  Touch(db);
  return kErrNone;
}

// ---------------------------------------------------------------- errors

std::string ErrText(Err err) {
  switch (err) {
    case kErrNone: return "no error";
    case kErrMemory: return "not enough storage";
    case kErrIndexOutOfRange: return "index out of range";
    case kErrInvalidParam: return "invalid parameter";
    case kErrReadOnly: return "read-only";
    case kErrDatabaseOpen: return "database is open";
    case kErrCantOpen: return "cannot open database";
    case kErrCantFind: return "not found";
    case kErrRecordInWrongCard: return "no such card";
    case kErrCorruptDatabase: return "corrupt database";
    case kErrRecordDeleted: return "record has no data";
    case kErrRecordArchived: return "record is archived";
    case kErrNotRecordDB: return "not a record database";
    case kErrNotResourceDB: return "not a resource database";
    case kErrROMBased: return "database is in ROM";
    case kErrRecordBusy: return "record is busy";
    case kErrResourceNotFound: return "resource not found";
    case kErrNoOpenDatabase: return "database is not open";
    case kErrInvalidCategory: return "invalid category";
    case kErrNotValidRecord: return "not a valid record";
    case kErrWriteOutOfBounds: return "write past the end of a chunk";
    case kErrSeekFailed: return "seek failed";
    case kErrAlreadyOpenForWrites: return "database is already open for writing";
    case kErrOpenedByAnotherTask: return "database is opened exclusively";
    case kErrUniqueIDNotFound: return "unique id not found";
    case kErrAlreadyExists: return "a database of that name exists";
    case kErrInvalidDatabaseName: return "invalid database name";
    case kErrDatabaseProtected: return "database is protected";
    case kErrChunkLocked: return "chunk is locked";
    case kErrInvalidHandle: return "invalid handle";
    case kErrChunkNotLocked: return "chunk is not locked";
    case kErrZeroSize: return "size 0";
    case kErrFileGeneric: return "file stream error";
    case kErrFileBadRef: return "bad file stream";
    case kErrFileNotFound: return "file stream not found";
    case kErrFileTypeCreatorMismatch: return "file stream of another type or creator";
    case kErrFileReadOnly: return "file stream is read-only";
    case kErrFileEOF: return "end of file stream";
    case kErrFileOutOfBounds: return "position out of bounds";
    case kErrFileInUse: return "file stream in use";
    case kErrFileInvalidParam: return "invalid file stream parameter";
    case kErrFileMemory: return "not enough storage for the file stream";
    case kErrAppNotFound: return "application not installed";
    case kErrAppNotRunnable: return "application not made for the simulator";
    case kErrNoImplementation: return "no implementation of the application";
    case kErrAppFailed: return "application failed";
    case kErrLibNotFound: return "library not found";
    case kErrLibNotOpen: return "library not open";
    case kErrLibInUse: return "library in use";
    case kErrFtrNotFound: return "feature not found";
    case kErrAlarmNoApp: return "no application for the alarm";
    default: return "error " + std::to_string(err);
  }
}

bool CodeFromText(std::string_view text, uint32_t& code) {
  if (text.size() != 4) return false;
  code = (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
  return true;
}

std::string CodeToText(uint32_t code) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(code >> 24);
  s[1] = static_cast<char>(code >> 16);
  s[2] = static_cast<char>(code >> 8);
  s[3] = static_cast<char>(code);
  return s;
}

}  // namespace fl::handheld
