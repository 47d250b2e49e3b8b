// Card 0 of the simulated handheld as the Data Manager sees it: its
// databases in index order, their records or resources and information
// blocks held in the chunk heap, and the open references through which
// applications and the desktop reach them. All of it lives in memory; the
// device (device.h) fills the card from its folder and writes back what
// changed.
//
// Database names are code-page bytes: 1 to 31, no NUL, unique on the card.
// The index order is ROM databases first, then RAM databases, each by the
// database's `order`: a number given when the database is made (or read
// from its file name when it is loaded) and kept for its life, a rename
// included.
//
// The calls keep the handheld's rules and answer with its Err codes: a
// record is busy while it is got for writing, a locked chunk is pinned,
// nothing in ROM or opened read-only is written, and no write passes the
// end of a chunk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pdb/pdb_image.h"
#include "platform/handheld/chunk_heap.h"
#include "platform/handheld/fault_hooks.h"
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

// The header facts of a database. Names are code-page bytes.
struct DatabaseInfo {
  std::string name;
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t created = 0;
  uint32_t modified = 0;
  uint32_t backedUp = 0;
  uint32_t modNum = 0;
  LocalID appInfo = 0;   // chunk of the application-information block, 0 = none
  LocalID sortInfo = 0;  // chunk of the sort-information block, 0 = none
  uint32_t type = 0;
  uint32_t creator = 0;
  uint32_t uniqueIdSeed = 0;
  bool rom = false;
};

// What SetDatabaseInfo changes; unset fields stay. The resource and open
// attribute bits are never changed. appInfo/sortInfo take a loose chunk
// (from NewHandle) or 0 to remove the block; the block they replace is
// freed.
struct DatabaseInfoChange {
  std::optional<std::string> name;
  std::optional<uint16_t> attributes;
  std::optional<uint16_t> version;
  std::optional<uint32_t> created, modified, backedUp, modNum;
  std::optional<LocalID> appInfo, sortInfo;
  std::optional<uint32_t> type, creator;
  std::optional<uint32_t> uniqueIdSeed;
};

// An open reference to a database (0 = none).
using OpenId = uint32_t;

class Card {
 public:
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // ---- databases (card.cc) ----
  uint16_t NumDatabases() const;
  // The database at an index (ROM databases first); 0 past the end.
  LocalID DatabaseAt(uint16_t index) const;
  // The database of that exact name (code-page bytes), or 0.
  LocalID FindDatabase(std::string_view name) const;
  // Databases of a type and creator (0 = any) in index order; with
  // latestOnly, only the highest version of each creator.
  std::vector<LocalID> FindByTypeCreator(uint32_t type, uint32_t creator, bool latestOnly) const;
  std::vector<LocalID> Databases(bool rom) const;
  bool Exists(LocalID db) const;

  // Names must be 1..31 bytes without NUL and unused.
  Err CreateDatabase(std::string_view name, uint32_t creator, uint32_t type, bool resource,
                     LocalID* id, bool rom = false);
  // Fails for ROM databases (kErrROMBased) and open ones (kErrDatabaseOpen).
  Err DeleteDatabase(LocalID db);
  Err GetDatabaseInfo(LocalID db, DatabaseInfo& info) const;
  Err SetDatabaseInfo(LocalID db, const DatabaseInfoChange& change);
  // Records or resources, bytes of the database's file image, bytes of the
  // data only.
  Err DatabaseSize(LocalID db, uint32_t* count, uint32_t* totalBytes, uint32_t* dataBytes) const;
  bool IsOpen(LocalID db) const;

  // ---- open references (card.cc) ----
  // kModeReadOnly / kModeReadWrite (+kModeExclusive, kModeShowSecret).
  // Writing is refused for ROM and read-only databases; a second writer,
  // or any open of a database opened exclusively, is refused.
  Err OpenDatabase(LocalID db, uint16_t mode, OpenId* ref, uint32_t owner = 0);
  // Releases records still got through this reference.
  Err CloseDatabase(OpenId ref);
  LocalID DatabaseOf(OpenId ref) const;  // 0 for a stale reference
  uint16_t ModeOf(OpenId ref) const;
  // Open references, newest first (the resource search order).
  std::vector<OpenId> OpenReferences() const;
  // Open references made on behalf of an owner (a launched application).
  std::vector<OpenId> ReferencesOf(uint32_t owner) const;

  // ---- records (card_records.cc) ----
  Err NumRecords(OpenId ref, uint16_t* count) const;
  Err RecordInfo(OpenId ref, uint16_t index, uint8_t* attr, uint32_t* uid, LocalID* chunk) const;
  // Changes the attribute byte (busy ignored) and/or the unique id.
  Err SetRecordInfo(OpenId ref, uint16_t index, const uint8_t* attr, const uint32_t* uid);
  Err FindRecordByUid(OpenId ref, uint32_t uid, uint16_t* index) const;
  // The chunk of a record for reading (kErrRecordDeleted without data).
  Err QueryRecord(OpenId ref, uint16_t index, LocalID* chunk) const;
  // The chunk of a record for writing: marks it busy until ReleaseRecord.
  Err GetRecord(OpenId ref, uint16_t index, LocalID* chunk);
  Err ReleaseRecord(OpenId ref, uint16_t index, bool dirty);
  // A new busy record of `size` bytes (zeroed) at *index (kMaxRecordIndex or
  // any index past the end appends); *index gets where it went.
  Err NewRecord(OpenId ref, uint16_t* index, uint32_t size, LocalID* chunk);
  // A new record with data, attribute byte and unique id (0 = a new one),
  // not busy. For the desktop face.
  Err AddRecord(OpenId ref, uint16_t* index, std::span<const uint8_t> data, uint8_t attr,
                uint32_t uid, uint32_t* uidOut);
  // Replaces a record's data (not busy, not locked); empty data leaves the
  // record without data.
  Err ReplaceRecordData(OpenId ref, uint16_t index, std::span<const uint8_t> data);
  Err ResizeRecord(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk);
  Err RemoveRecord(OpenId ref, uint16_t index);
  // Frees the data and marks the record deleted; the entry stays.
  Err DeleteRecord(OpenId ref, uint16_t index);
  // Marks the record deleted and keeps its data.
  Err ArchiveRecord(OpenId ref, uint16_t index);

  // ---- resources (card_resources.cc) ----
  Err NumResources(OpenId ref, uint16_t* count) const;
  Err ResourceInfo(OpenId ref, uint16_t index, uint32_t* type, uint16_t* id, LocalID* chunk) const;
  Err FindResource(OpenId ref, uint32_t type, uint16_t id, uint16_t* index) const;
  // A new resource of `size` zeroed bytes (appended).
  Err NewResource(OpenId ref, uint32_t type, uint16_t id, uint32_t size, LocalID* chunk);
  // Creates or replaces a resource with the given bytes.
  Err PutResource(OpenId ref, uint32_t type, uint16_t id, std::span<const uint8_t> data);
  Err ResizeResource(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk);
  Err RemoveResource(OpenId ref, uint16_t index);

  // ---- chunks (card_chunks.cc) ----
  // A loose chunk for a database (attach it with SetDatabaseInfo), owned by
  // `owner` until attached.
  Err NewHandle(OpenId ref, uint32_t size, LocalID* chunk, uint32_t owner = 0);
  // Frees a loose chunk; attached chunks are freed with their record.
  Err FreeHandle(LocalID chunk);
  bool ChunkExists(LocalID chunk) const;
  uint32_t ChunkSize(LocalID chunk) const;  // 0 for none
  // Read access; nullptr for no such chunk.
  const uint8_t* ChunkData(LocalID chunk) const;
  std::vector<uint8_t> ChunkBytes(LocalID chunk) const;
  // Locking pins a chunk (no resize, no free) and gives its address.
  uint8_t* LockChunk(LocalID chunk);
  Err UnlockChunk(LocalID chunk);
  uint16_t LockCount(LocalID chunk) const;
  // The locked chunk whose bytes start at p, or 0.
  LocalID ChunkAt(const void* p) const;
  // The one way to change a chunk's bytes: refuses anything past its end
  // (kErrWriteOutOfBounds, nothing written), chunks of ROM databases and of
  // databases no reference has open for writing.
  Err WriteChunk(LocalID chunk, uint32_t offset, const void* src, uint32_t bytes);
  Err FillChunk(LocalID chunk, uint32_t offset, uint8_t value, uint32_t bytes);
  // The database a chunk belongs to (0 for a loose chunk).
  LocalID OwnerOf(LocalID chunk) const;
  uint64_t StorageUsed() const { return heap_.Used(); }

 protected:
  // `faults` and `clockSeconds` (the device clock, for the dates of a new
  // database) belong to the device around the card and outlive it.
  Card(FaultHooks& faults, std::function<uint32_t()> clockSeconds);
  ~Card();

  struct RecordSlot {
    uint8_t attr = 0;  // busy never stored here
    uint32_t uid = 0;
    LocalID chunk = 0;
    bool busy = false;
  };
  struct ResourceSlot {
    uint32_t type = 0;
    uint16_t id = 0;
    LocalID chunk = 0;
  };
  struct Db {
    LocalID id = 0;
    DatabaseInfo info;  // info.appInfo/sortInfo are chunk ids
    std::vector<RecordSlot> records;
    std::vector<ResourceSlot> resources;
    bool resource = false;
    uint64_t order = 0;  // place in the index order, kept for life
    bool dirty = false;  // changed since it was last written back
    // The file the device keeps it in ("" before its first write); the
    // card itself never looks at it.
    std::filesystem::path storedAs;
  };

  void SetLimits(const CardLimits& limits) { heap_.SetLimits(limits); }
  const CardLimits& Limits() const { return heap_.Limits(); }

  Db* FindDb(LocalID id);
  const Db* FindDb(LocalID id) const;
  // Every database in index order.
  const std::vector<std::unique_ptr<Db>>& AllDatabases() const { return dbs_; }
  // The order a new database gets; NoteOrder makes later ones come after
  // `order` (a database loaded from its file).
  uint64_t NextOrder() { return nextOrder_++; }
  void NoteOrder(uint64_t order) { nextOrder_ = std::max(nextOrder_, order + 1); }
  // Puts a database made outside the card (loaded or imported) in its place
  // in the index order.
  Db* InsertDatabase(std::unique_ptr<Db> db);
  // Databases deleted since the last call, their chunks already freed, so
  // their files can go.
  std::vector<std::unique_ptr<Db>> TakeDeleted();

  // ---- file images (database_image.cc) ----
  // Fills `out` from a PDB/PRC file image: a new id, the header facts and
  // a chunk for every block, record and resource. On failure nothing stays
  // allocated and `why` says what was wrong: kErrCorruptDatabase (no valid
  // image), kErrInvalidDatabaseName, kErrMemory (a chunk over the limit).
  Err DatabaseFromImage(std::span<const uint8_t> bytes, bool rom, Db& out, std::string* why);
  // The database as a file image whose blocks, records and resources are
  // views of its chunks (valid until the next change).
  pdb::PdbView ImageOf(const Db& db) const;
  // Frees every chunk of a database that is not on the card.
  void FreeChunksOf(Db& db);

 private:
  struct OpenRef {
    LocalID db = 0;
    uint16_t mode = 0;
    uint32_t owner = 0;
  };

  Err RefDb(OpenId ref, Db** db, bool forWrite);
  Err RefDb(OpenId ref, const Db** db) const;
  // The record at `index` of a record database opened for writing.
  Err WritableRecord(OpenId ref, uint16_t index, Db** db, RecordSlot** slot);
  // Frees a record's data; fails while it is locked.
  Err FreeRecordData(RecordSlot* r);
  // A new chunk for a database (counted unless it is in ROM).
  Err Allocate(const Db& db, uint32_t size, LocalID* chunk, uint64_t replacing = 0);
  Err CheckName(std::string_view name, LocalID except) const;
  void Touch(Db* db);

  std::function<uint32_t()> clockSeconds_;
  ChunkHeap heap_;
  std::vector<std::unique_ptr<Db>> dbs_;  // index order: ROM first, then RAM
  std::unordered_map<LocalID, Db*> byId_;  // the same databases by id
  std::vector<std::unique_ptr<Db>> deleted_;
  std::map<OpenId, OpenRef> opens_;
  OpenId nextOpen_ = 1;
  uint64_t nextOrder_ = 1;
};

}  // namespace fl::handheld
