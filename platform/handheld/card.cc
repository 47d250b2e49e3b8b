// The card's databases and the references open on them.
#include "platform/handheld/card.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/pdb/pdb_layout.h"

namespace fl::handheld {

// The fault hooks go to the chunk heap; the clock is read only for a new database's dates.
Card::Card(FaultHooks& faults, std::function<uint32_t()> clockSeconds)
    : clockSeconds_(std::move(clockSeconds)), heap_(faults) {}

Card::~Card() = default;

Card::Db* Card::FindDb(LocalID id) {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

// The const lookup reuses the non-const one, which only reads the map.
const Card::Db* Card::FindDb(LocalID id) const { return const_cast<Card*>(this)->FindDb(id); }

// A reference whose database has since gone answers kErrNoOpenDatabase just like an unknown one;
// the write-mode check runs only when forWrite is set.
Err Card::RefDb(OpenId ref, Db** db, bool forWrite) {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  Db* d = FindDb(it->second.db);
  if (!d) return kErrNoOpenDatabase;
  if (forWrite && !(it->second.mode & kModeWrite)) return kErrReadOnly;
  *db = d;
  return kErrNone;
}

Err Card::RefDb(OpenId ref, const Db** db) const {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  const Db* d = FindDb(it->second.db);
  if (!d) return kErrNoOpenDatabase;
  *db = d;
  return kErrNone;
}

// Marks the database for write-back and bumps its modification number; the modified date is left
// alone.
void Card::Touch(Db* db) {
  db->dirty = true;
  db->info.modNum++;
}

// Chunks are owned by the database id and counted against the limits unless the database is in
// ROM; replacing is passed to the heap unchanged.
Err Card::Allocate(const Db& db, uint32_t size, LocalID* chunk, uint64_t replacing) {
  return heap_.Allocate(size, db.id, !db.info.rom, 0, chunk, replacing);
}

uint16_t Card::NumDatabases() const { return static_cast<uint16_t>(dbs_.size()); }

LocalID Card::DatabaseAt(uint16_t index) const { return index < dbs_.size() ? dbs_[index]->id : 0; }

// Exact byte comparison, returning the first hit in index order.
LocalID Card::FindDatabase(std::string_view name) const {
  for (const auto& d : dbs_)
    if (d->info.name == name) return d->id;
  return 0;
}

bool Card::Exists(LocalID db) const { return FindDb(db) != nullptr; }

std::vector<LocalID> Card::Databases(bool rom) const {
  std::vector<LocalID> out;
  for (const auto& d : dbs_)
    if (d->info.rom == rom) out.push_back(d->id);
  return out;
}

// A type or creator of 0 matches anything. With latestOnly, a hit is dropped when another hit of
// the same type and creator has a higher version, or the same version and an earlier index. For
// example, A v1, B v2 and C v2 in that order keep only B. The result stays in index order.
std::vector<LocalID> Card::FindByTypeCreator(uint32_t type, uint32_t creator, bool latestOnly) const {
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

// except lets a rename keep the database's current name without the database counting as a clash
// with itself; pass 0 to check against every database.
Err Card::CheckName(std::string_view name, LocalID except) const {
  if (name.empty() || name.size() > kMaxDbNameLength) return kErrInvalidDatabaseName;
  if (name.find('\0') != std::string_view::npos) return kErrInvalidDatabaseName;
  for (const auto& d : dbs_)
    if (d->id != except && d->info.name == name) return kErrAlreadyExists;
  return kErrNone;
}

Card::Db* Card::InsertDatabase(std::unique_ptr<Db> db) {
  // ROM databases first, each kind by order. Most go to the end, so the
  // search starts there.
  auto comesAfter = [&](const Db& d) { return d.info.rom != db->info.rom ? db->info.rom : d.order > db->order; };
  auto pos = dbs_.end();
  while (pos != dbs_.begin() && comesAfter(**std::prev(pos))) --pos;
  Db* added = dbs_.insert(pos, std::move(db))->get();
  // byId_ points at the heap object the unique_ptr owns, so the pointer stays valid when dbs_
  // reallocates.
  byId_[added->id] = added;
  return added;
}

Err Card::CreateDatabase(std::string_view name, uint32_t creator, uint32_t type, bool resource,
                         LocalID* id, bool rom) {
  if (Err e = CheckName(name, 0)) return e;
  auto db = std::make_unique<Db>();
  db->id = heap_.NewId();
  db->info.name = std::string(name);
  db->info.creator = creator;
  db->info.type = type;
  // A new database starts with only the resource bit, both dates at the clock's current value, and
  // dirty so that it is written back.
  db->info.attributes = resource ? kDbAttrResource : 0;
  db->info.rom = rom;
  db->info.created = db->info.modified = clockSeconds_();
  db->resource = resource;
  db->order = NextOrder();
  db->dirty = true;
  if (id) *id = db->id;
  InsertDatabase(std::move(db));
  return kErrNone;
}

bool Card::IsOpen(LocalID db) const {
  for (const auto& [id, o] : opens_)
    if (o.db == db) return true;
  return false;
}

void Card::FreeChunksOf(Db& db) {
  for (const auto& r : db.records) heap_.Free(r.chunk);
  for (const auto& r : db.resources) heap_.Free(r.chunk);
  heap_.Free(db.info.appInfo);
  heap_.Free(db.info.sortInfo);
  db.records.clear();
  db.resources.clear();
  db.info.appInfo = db.info.sortInfo = 0;
}

// All checks come before any change, so a refused delete leaves the database whole: missing, ROM,
// open, then any record chunk still locked.
Err Card::DeleteDatabase(LocalID id) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  if (db->info.rom) return kErrROMBased;
  if (IsOpen(id)) return kErrDatabaseOpen;
  for (const auto& r : db->records)
    if (r.chunk && LockCount(r.chunk) > 0) return kErrChunkLocked;
  FreeChunksOf(*db);
  auto it = std::find_if(dbs_.begin(), dbs_.end(), [&](const auto& d) { return d->id == id; });
  // The entry moves to deleted_ rather than being destroyed, so TakeDeleted can hand its storedAs
  // to the device.
  deleted_.push_back(std::move(*it));
  dbs_.erase(it);
  byId_.erase(id);
  return kErrNone;
}

std::vector<std::unique_ptr<Card::Db>> Card::TakeDeleted() { return std::exchange(deleted_, {}); }

Err Card::GetDatabaseInfo(LocalID id, DatabaseInfo& info) const {
  const Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  info = db->info;
  // The open bit is worked out from the open references and never stored.
  if (IsOpen(id)) info.attributes |= kDbAttrOpen;
  return kErrNone;
}

// Every check runs before the first field changes, so a refused change leaves the database as it
// was.
Err Card::SetDatabaseInfo(LocalID id, const DatabaseInfoChange& ch) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  if (db->info.rom) return kErrROMBased;
  if (ch.name) {
    if (Err e = CheckName(*ch.name, id)) return e;
  }
  // Blocks must be loose chunks (or this database's own block, or 0).
  auto checkBlock = [&](const std::optional<LocalID>& block, LocalID current) -> Err {
    if (!block || *block == 0 || *block == current) return kErrNone;
    const ChunkHeap::Chunk* c = heap_.Find(*block);
    // A block must be a known chunk with no owner; a chunk already attached to a database is
    // refused.
    if (!c) return kErrInvalidHandle;
    if (c->owner != 0) return kErrInvalidParam;
    return kErrNone;
  };
  if (Err e = checkBlock(ch.appInfo, db->info.appInfo)) return e;
  if (Err e = checkBlock(ch.sortInfo, db->info.sortInfo)) return e;
  // One nonzero chunk cannot serve as both blocks.
  if (ch.appInfo && ch.sortInfo && *ch.appInfo && *ch.appInfo == *ch.sortInfo) return kErrInvalidParam;
  // Attaching frees the block it replaces and hands the new chunk to this database; setting the
  // same id again does nothing.
  auto attach = [&](LocalID& slot, LocalID block) {
    if (block == slot) return;
    if (slot) heap_.Free(slot);
    slot = block;
    if (block) heap_.Find(block)->owner = db->id;
  };
  // A rename keeps the database's place in the index order.
  if (ch.name) db->info.name = *ch.name;
  // Whatever the caller passes for the resource and open bits is dropped, and the resource bit is
  // set again from the database's kind.
  if (ch.attributes)
    db->info.attributes = static_cast<uint16_t>((*ch.attributes & ~(kDbAttrResource | kDbAttrOpen)) |
                                                (db->resource ? kDbAttrResource : 0));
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
  // The database is marked dirty, but its modNum changes only if the request sets it.
  db->dirty = true;
  return kErrNone;
}

// Sizes are summed in 64 bits and clamped to UINT32_MAX on output; any output pointer may be null.
Err Card::DatabaseSize(LocalID id, uint32_t* count, uint32_t* totalBytes, uint32_t* dataBytes) const {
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
  // The size of the database's file image: header, entry list, the two
  // filler bytes, blocks and data.
  const uint64_t front = db->resource ? pdb::PrcResourceDataStart(n) : pdb::PdbRecordDataStart(n);
  const uint64_t total = front + blocks + data;
  if (count) *count = static_cast<uint32_t>(n);
  if (totalBytes) *totalBytes = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  if (dataBytes) *dataBytes = static_cast<uint32_t>(std::min<uint64_t>(data, UINT32_MAX));
  return kErrNone;
}

Err Card::OpenDatabase(LocalID id, uint16_t mode, OpenId* ref, uint32_t owner) {
  Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  // At least one of the read or write bits is required.
  if (!(mode & kModeReadWrite)) return kErrInvalidParam;
  if (mode & kModeWrite) {
    if (db->info.rom) return kErrROMBased;
    if (db->info.attributes & kDbAttrReadOnly) return kErrReadOnly;
  }
  // Several readers may share a database with one writer; an exclusive open on either side, or a
  // second writer, is refused.
  for (const auto& [oid, o] : opens_) {
    if (o.db != id) continue;
    if ((o.mode & kModeExclusive) || (mode & kModeExclusive)) return kErrOpenedByAnotherTask;
    if ((o.mode & kModeWrite) && (mode & kModeWrite)) return kErrAlreadyOpenForWrites;
  }
  // Reference ids count up from 1, so a higher id is a newer reference.
  const OpenId oid = nextOpen_++;
  opens_[oid] = OpenRef{id, mode, owner};
  *ref = oid;
  return kErrNone;
}

Err Card::CloseDatabase(OpenId ref) {
  auto it = opens_.find(ref);
  if (it == opens_.end()) return kErrNoOpenDatabase;
  Db* db = FindDb(it->second.db);
  // Closing a write reference clears busy on every record of the database.
  if (db && (it->second.mode & kModeWrite)) {
    for (auto& r : db->records) r.busy = false;
  }
  opens_.erase(it);
  return kErrNone;
}

LocalID Card::DatabaseOf(OpenId ref) const {
  auto it = opens_.find(ref);
  return it == opens_.end() ? 0 : it->second.db;
}

uint16_t Card::ModeOf(OpenId ref) const {
  auto it = opens_.find(ref);
  return it == opens_.end() ? 0 : it->second.mode;
}

std::vector<OpenId> Card::OpenReferences() const {
  std::vector<OpenId> out;
  // Walking the id-ordered map backwards gives the newest reference first.
  for (auto it = opens_.rbegin(); it != opens_.rend(); ++it) out.push_back(it->first);
  return out;
}

std::vector<OpenId> Card::ReferencesOf(uint32_t owner) const {
  std::vector<OpenId> out;
  // Results come in ascending id order, so the oldest comes first.
  for (const auto& [id, o] : opens_)
    if (o.owner == owner) out.push_back(id);
  return out;
}

}  // namespace fl::handheld
