/*
 * Carries out the Sync Manager's operations on the handheld of the attached Host, under one
 * recursive mutex around a single process-wide State. Each database, record, user and yield
 * operation first calls Enter, which appends a journal line and may return a fault set by
 * FailCall. It then checks its arguments, gets the device through Dev, which refuses new work once
 * the host is cancelled, and maps handheld errors to SYNC_ERR codes with FromHandheld. Open
 * databases are given out as byte handles 1..254 that index refs. AttachHost closes all of them
 * and resets the created and deleted sets, so a host must be attached before any database call can
 * succeed.
 */
#include "platform/syncmgr/sync_manager.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/handheld/device.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::syncmgr {

namespace {

namespace hh = fl::handheld;

// Handles fit in a byte and run 1..254. Handle 0 is never given out, so it always means "no
// handle".
constexpr size_t kMaxHandles = 254;
// 65535 bytes is the largest record or app info block that a write accepts.
constexpr uint32_t kMaxBytes = 0xFFFF;

struct State {
  std::recursive_mutex mu;
  Host* host = nullptr;
  // Handle h (1..254) is refs[h - 1]; 0 = free.
  std::array<hh::OpenId, kMaxHandles> refs{};
  // The databases this HotSync created and deleted (reset when a host is
  // attached): after a cancel they may still be taken back or replaced.
  std::set<std::string> created;
  std::set<std::string> deleted;
  // One line per call: the function name, then its arguments. The journal only grows until
  // ClearJournal.
  std::vector<std::string> journal;
  // remaining counts calls down. The call that brings it to zero fails with code, and the fault is
  // removed. A fault set with nth ≤ 0 never fires but stays in place.
  struct Fault {
    int remaining;
    int32_t code;
  };
  // std::less<> lets Enter find a fault by string_view without building a std::string.
  std::map<std::string, Fault, std::less<>> faults;
};

State& S() {
  static State* state = new State;  // never destroyed: safe from any destructor
  return *state;
}

// Journal-only formatting: 128 becomes "0x80".
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// The first step of every call: the journal line, then an injected fault.
int32_t Enter(std::string_view function, const std::string& args) {
  State& s = S();
  std::string line(function);
  if (!args.empty()) line += " " + args;
  // The line is recorded before the fault check and before any argument check. Failed and
  // malformed calls are therefore journaled too, with "?" for arguments that could not be read.
  s.journal.push_back(std::move(line));
  auto it = s.faults.find(function);
  // Example: FailCall("SyncOpenDB", 2, X). The first OpenDB takes remaining to 1 and goes on. The
  // second takes it to 0 and returns X. Later calls go through.
  if (it != s.faults.end() && it->second.remaining > 0 && --it->second.remaining == 0) {
    const int32_t code = it->second.code;
    s.faults.erase(it);
    return code;
  }
  return SYNC_ERR_NONE;
}

// What a call begins: new work is refused once the HotSync is cancelled;
// work on a database already open, and closing, go on.
enum class Work { kNew, kGoingOn };

// The handheld, or why there is none.
int32_t Dev(hh::Device** dev, Work work) {
  State& s = S();
  if (s.host == nullptr) return SYNC_ERR_NOT_CONNECTED;
  // Cancellation refuses only Work::kNew. Closing, and work on a database that is already open,
  // still proceed. A host with no device also gives SYNC_ERR_NOT_CONNECTED.
  if (work == Work::kNew && s.host->Cancelled()) return SYNC_ERR_CANCELLED;
  *dev = s.host->Device();
  return *dev != nullptr ? SYNC_ERR_NONE : SYNC_ERR_NOT_CONNECTED;
}

int32_t FromHandheld(hh::Err e) {
  // Several handheld errors fold into one Sync code each. Any error not listed becomes
  // SYNC_ERR_HANDHELD.
  switch (e) {
    case hh::kErrNone: return SYNC_ERR_NONE;
    case hh::kErrCantFind:
    case hh::kErrIndexOutOfRange:
    case hh::kErrUniqueIDNotFound:
    case hh::kErrResourceNotFound: return SYNC_ERR_NOT_FOUND;
    case hh::kErrDatabaseOpen:
    case hh::kErrAlreadyOpenForWrites:
    case hh::kErrOpenedByAnotherTask: return SYNC_ERR_BUSY;
    case hh::kErrAlreadyExists: return SYNC_ERR_EXISTS;
    case hh::kErrInvalidDatabaseName:
    case hh::kErrInvalidParam: return SYNC_ERR_BAD_ARGUMENT;
    case hh::kErrMemory: return SYNC_ERR_MEMORY;
    case hh::kErrNoOpenDatabase: return SYNC_ERR_BAD_HANDLE;
    default: return SYNC_ERR_HANDHELD;
  }
}

// A name of 1..31 bytes within a 32-byte field (or a zero-terminated text).
bool NameOf(const char* text, size_t room, std::string* name) {
  if (text == nullptr) return false;
  // strnlen stops at room, so a field with no terminator is read only within its bounds. An empty
  // name, or one over kMaxDbNameLength, is refused. A full field with no zero gives n = room, so
  // it fails whenever room exceeds the limit.
  const size_t n = strnlen(text, room);
  if (n == 0 || n > hh::kMaxDbNameLength) return false;
  name->assign(text, n);
  return true;
}

int32_t RefOf(uint8_t handle, hh::OpenId* ref) {
  // Handle 0 is rejected before refs[handle - 1] is read, which keeps the index from wrapping. A
  // freed slot is rejected as well.
  if (handle == 0 || handle > kMaxHandles || S().refs[handle - 1] == 0) return SYNC_ERR_BAD_HANDLE;
  *ref = S().refs[handle - 1];
  return SYNC_ERR_NONE;
}

int32_t NewHandle(hh::OpenId ref, uint8_t* handle) {
  auto& refs = S().refs;
  // Takes the lowest free slot, so slot i gives handle i + 1. When all 254 are in use the result
  // is SYNC_ERR_MEMORY.
  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] == 0) {
      refs[i] = ref;
      *handle = static_cast<uint8_t>(i + 1);
      return SYNC_ERR_NONE;
    }
  }
  return SYNC_ERR_MEMORY;
}

uint16_t HandheldMode(uint8_t mode) {
  // Each Sync mode bit maps to its handheld flag. Mode 0 gives 0.
  uint16_t m = 0;
  if (mode & SYNC_MODE_READ) m |= hh::kModeReadOnly;
  if (mode & SYNC_MODE_WRITE) m |= hh::kModeWrite;
  if (mode & SYNC_MODE_EXCLUSIVE) m |= hh::kModeExclusive;
  if (mode & SYNC_MODE_SECRET) m |= hh::kModeShowSecret;
  return m;
}

// Writes the handheld back; a failure is the handheld's.
int32_t Flush(hh::Device& dev) {
  // The device reports a failed flush by throwing. Flush turns that into a return code, so no
  // exception leaves these calls.
  try {
    dev.Flush();
  } catch (const std::exception&) {
    return SYNC_ERR_HANDHELD;
  }
  return SYNC_ERR_NONE;
}

// The caller holds mu. Every slot is cleared even with no device, so no handle carries over to the
// next host. The device is flushed once, after all the closes.
int32_t CloseAllLocked() {
  State& s = S();
  hh::Device* dev = (s.host != nullptr) ? s.host->Device() : nullptr;
  for (auto& ref : s.refs) {
    if (ref != 0 && dev != nullptr) dev->CloseDatabase(ref);
    ref = 0;
  }
  return dev != nullptr ? Flush(*dev) : SYNC_ERR_NONE;
}

}  // namespace

// ---- host and journal ---------------------------------------------------

void AttachHost(Host* host) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  // The old host's databases are closed before the switch. The flush result is ignored here.
  CloseAllLocked();
  S().host = host;
  S().created.clear();
  S().deleted.clear();
}

Host* AttachedHost() {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  return S().host;
}

std::vector<std::string> Journal() {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  // Returns a copy made under the lock, so the caller can read it while other calls go on.
  return S().journal;
}

void ClearJournal() {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  S().journal.clear();
}

void FailCall(std::string_view function, int nth, int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  // Replaces any fault already set for the same function.
  S().faults[std::string(function)] = State::Fault{nth, code};
}

void ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  S().faults.clear();
}

// ---- databases -------------------------------------------------------------

int32_t OpenDB(const char* name, int32_t card, uint8_t* handle, uint8_t mode) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  std::string n;
  // The name is read as text of at most 256 bytes. card must be 0. A name not on the device gives
  // SYNC_ERR_NOT_FOUND.
  const bool named = NameOf(name, 256, &n);
  if (int32_t e = Enter("SyncOpenDB", (named ? n : "?") + " " + Hex(mode))) return e;
  if (!named || card != 0 || handle == nullptr) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kNew)) return e;
  const hh::LocalID db = dev->FindDatabase(n);
  if (db == 0) return SYNC_ERR_NOT_FOUND;
  hh::OpenId ref = 0;
  if (hh::Err e = dev->OpenDatabase(db, HandheldMode(mode), &ref)) return FromHandheld(e);
  // With no free handle, the database just opened on the device is closed again, so it is not left
  // open without a handle.
  if (int32_t e = NewHandle(ref, handle)) {
    dev->CloseDatabase(ref);
    return e;
  }
  return SYNC_ERR_NONE;
}

int32_t DeleteDB(const char* name, int32_t card) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  std::string n;
  const bool named = NameOf(name, 256, &n);
  if (int32_t e = Enter("SyncDeleteDB", named ? n : "?")) return e;
  if (!named || card != 0) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  // Taking back a database this HotSync created is no new work.
  if (int32_t e = Dev(&dev, S().created.count(n) ? Work::kGoingOn : Work::kNew)) return e;
  const hh::LocalID db = dev->FindDatabase(n);
  if (db == 0) return SYNC_ERR_NOT_FOUND;
  if (hh::Err e = dev->DeleteDatabase(db)) return FromHandheld(e);
  S().created.erase(n);
  S().deleted.insert(n);
  return Flush(*dev);
}

int32_t CreateDB(SyncCreateRec* rec) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  std::string n;
  // rec->name is a fixed field read up to its own size. Hex(rec->flags) is built only when rec is
  // not null.
  const bool named = rec != nullptr && NameOf(rec->name, sizeof rec->name, &n);
  if (int32_t e = Enter("SyncCreateDB", named ? n + " " + Hex(rec->flags) : "?")) return e;
  if (!named || rec->card != 0) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  // Replacing a database this HotSync deleted finishes a change begun.
  if (int32_t e = Dev(&dev, S().deleted.count(n) ? Work::kGoingOn : Work::kNew)) return e;
  const bool resource = (rec->flags & SYNC_DB_RESOURCE) != 0;
  hh::LocalID db = 0;
  if (hh::Err e = dev->CreateDatabase(n, rec->creator, rec->type, resource, &db)) return FromHandheld(e);
  hh::DatabaseInfoChange change;
  // The low 16 bits of flags become the database attributes, and version is set with them.
  change.attributes = static_cast<uint16_t>(rec->flags & 0xFFFF);
  change.version = rec->version;
  hh::OpenId ref = 0;
  hh::Err e = dev->SetDatabaseInfo(db, change);
  if (e == hh::kErrNone) e = dev->OpenDatabase(db, hh::kModeReadWrite | hh::kModeExclusive, &ref);
  int32_t result = FromHandheld(e);
  if (result == SYNC_ERR_NONE) result = NewHandle(ref, &rec->handle);
  // After any failure once the database exists, it is closed if open and then deleted. A failed
  // create leaves no database behind, and rec->handle holds no handle.
  if (result != SYNC_ERR_NONE) {
    if (ref != 0) dev->CloseDatabase(ref);
    dev->DeleteDatabase(db);
    return result;
  }
  S().created.insert(n);
  return SYNC_ERR_NONE;
}

int32_t CloseDB(uint8_t handle) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncCloseDB", std::to_string(handle))) return e;
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(handle, &ref)) return e;
  // The slot is freed before the device close. The handle is gone even when the close reports an
  // error.
  S().refs[handle - 1] = 0;
  if (hh::Err e = dev->CloseDatabase(ref)) return FromHandheld(e);
  return Flush(*dev);
}

// ---- records and blocks -----------------------------------------------------

int32_t WriteRec(SyncRawRec* rec) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncWriteRec", rec ? std::to_string(rec->handle) + " " + Hex(rec->recId) + " " +
                                                  std::to_string(rec->size)
                                            : "?")) {
    return e;
  }
  // Size 0 with null data is allowed. Any nonzero size needs data.
  if (rec == nullptr || rec->size > kMaxBytes || (rec->size > 0 && rec->data == nullptr)) {
    return SYNC_ERR_BAD_ARGUMENT;
  }
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(rec->handle, &ref)) return e;
  const std::span<const uint8_t> data(rec->data, rec->size);
  hh::DatabaseInfo info;
  if (hh::Err e = dev->GetDatabaseInfo(dev->DatabaseOf(ref), info)) return FromHandheld(e);
  // For a resource database, recId is used as the resource type and index as its id.
  if (info.attributes & hh::kDbAttrResource) {
    // A resource: its type is the record id, its id the index.
    return FromHandheld(dev->PutResource(ref, rec->recId, rec->index, data));
  }
  // This keeps the high nibble of attributes, minus the busy bit, and the low nibble of category.
  // Category 0x13, for example, contributes 0x03.
  const uint8_t attr = static_cast<uint8_t>((rec->attributes & 0xF0 & ~hh::kRecAttrBusy) | (rec->category & 0x0F));
  // A nonzero recId found on the device replaces that record's data and attributes in place.
  // Otherwise the record is added, and the id the device assigns is written back to rec->recId.
  if (rec->recId != 0) {
    uint16_t index = 0;
    if (dev->FindRecordByUid(ref, rec->recId, &index) == hh::kErrNone) {
      if (hh::Err e = dev->ReplaceRecordData(ref, index, data)) return FromHandheld(e);
      return FromHandheld(dev->SetRecordInfo(ref, index, &attr, nullptr));
    }
  }
  uint16_t index = hh::kMaxRecordIndex;
  uint32_t uid = 0;
  if (hh::Err e = dev->AddRecord(ref, &index, data, attr, rec->recId, &uid)) return FromHandheld(e);
  rec->recId = uid;
  return SYNC_ERR_NONE;
}

int32_t WriteAppInfoBlock(uint8_t handle, SyncBlockRec* block) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncWriteDBAppInfoBlock",
                        std::to_string(handle) + " " + (block ? std::to_string(block->size) : "?"))) {
    return e;
  }
  if (block == nullptr || block->size > kMaxBytes || (block->size > 0 && block->data == nullptr)) {
    return SYNC_ERR_BAD_ARGUMENT;
  }
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(handle, &ref)) return e;
  const hh::LocalID db = dev->DatabaseOf(ref);
  hh::DatabaseInfoChange change;
  // Size 0 unlinks the app info block instead of writing an empty chunk.
  if (block->size == 0) {
    change.appInfo = 0;
    return FromHandheld(dev->SetDatabaseInfo(db, change));
  }
  hh::LocalID chunk = 0;
  if (hh::Err e = dev->NewHandle(ref, block->size, &chunk)) return FromHandheld(e);
  hh::Err e = dev->WriteChunk(chunk, 0, block->data, block->size);
  if (e == hh::kErrNone) {
    change.appInfo = chunk;
    e = dev->SetDatabaseInfo(db, change);
  }
  // If the write or the link fails, the new chunk is freed, so nothing is left allocated.
  if (e != hh::kErrNone) dev->FreeHandle(chunk);
  return FromHandheld(e);
}

int32_t ReadAppInfoBlock(uint8_t handle, SyncBlockRec* block) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncReadDBAppInfoBlock",
                        std::to_string(handle) + " " + (block ? std::to_string(block->size) : "?"))) {
    return e;
  }
  // On entry, block->size is the caller's room. On return it is the bytes copied, and totalBytes
  // is the full length. A 300-byte block read into 100 bytes gives size 100 and totalBytes 300. A
  // database with no block gives SYNC_ERR_NOT_FOUND.
  if (block == nullptr || (block->size > 0 && block->data == nullptr)) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(handle, &ref)) return e;
  hh::DatabaseInfo info;
  if (hh::Err e = dev->GetDatabaseInfo(dev->DatabaseOf(ref), info)) return FromHandheld(e);
  if (info.appInfo == 0) return SYNC_ERR_NOT_FOUND;
  const uint32_t length = dev->ChunkSize(info.appInfo);
  const uint32_t copied = std::min(length, block->size);
  if (copied > 0) std::memcpy(block->data, dev->ChunkData(info.appInfo), copied);
  block->size = copied;
  block->totalBytes = length;
  return SYNC_ERR_NONE;
}

int32_t GetRecordCount(uint8_t handle, uint16_t* count) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncGetDBRecordCount", std::to_string(handle))) return e;
  if (count == nullptr) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(handle, &ref)) return e;
  hh::Err e = dev->NumRecords(ref, count);
  // A resource database is not a record database, so its resources are counted instead.
  if (e == hh::kErrNotRecordDB) e = dev->NumResources(ref, count);
  return FromHandheld(e);
}

int32_t ReadRecordByIndex(SyncRawRec* rec) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncReadRecordByIndex",
                        rec ? std::to_string(rec->handle) + " " + std::to_string(rec->index) : "?")) {
    return e;
  }
  // Here totalBytes is the room on entry. Unlike the app info read, nothing is cut short: a record
  // longer than the room gives SYNC_ERR_TOO_SMALL, and nothing is copied.
  if (rec == nullptr || (rec->totalBytes > 0 && rec->data == nullptr)) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(rec->handle, &ref)) return e;
  uint8_t attr = 0;
  uint32_t uid = 0;
  hh::LocalID chunk = 0;
  hh::Err e = dev->RecordInfo(ref, rec->index, &attr, &uid, &chunk);
  // For a resource, its type is returned as recId and its attributes as 0.
  if (e == hh::kErrNotRecordDB) {
    uint32_t type = 0;
    uint16_t id = 0;
    e = dev->ResourceInfo(ref, rec->index, &type, &id, &chunk);
    uid = type;
    attr = 0;
  }
  if (e != hh::kErrNone) return FromHandheld(e);
  const uint32_t size = chunk != 0 ? dev->ChunkSize(chunk) : 0;
  if (size > rec->totalBytes) return SYNC_ERR_TOO_SMALL;
  if (size > 0) std::memcpy(rec->data, dev->ChunkData(chunk), size);
  rec->size = size;
  rec->recId = uid;
  rec->attributes = static_cast<uint8_t>(attr & 0xF0 & ~hh::kRecAttrBusy);
  rec->category = static_cast<uint8_t>(attr & 0x0F);
  return SYNC_ERR_NONE;
}

int32_t ReadOpenDbInfo(const SyncDbSelector* selector, SyncDbInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncReadOpenDbInfo", selector ? std::to_string(selector->handle) : "?")) return e;
  // Only selection by open handle is supported. info is zeroed first, so the name copied in, at
  // most sizeof name − 1 bytes, stays zero-terminated. The open bit is cleared from the attributes
  // returned.
  if (selector == nullptr || info == nullptr || selector->kind != SYNC_SELECT_OPEN_HANDLE) {
    return SYNC_ERR_BAD_ARGUMENT;
  }
  hh::Device* dev = nullptr;
  if (int32_t e = Dev(&dev, Work::kGoingOn)) return e;
  hh::OpenId ref = 0;
  if (int32_t e = RefOf(selector->handle, &ref)) return e;
  hh::DatabaseInfo d;
  if (hh::Err e = dev->GetDatabaseInfo(dev->DatabaseOf(ref), d)) return FromHandheld(e);
  *info = SyncDbInfo{};
  std::memcpy(info->name, d.name.data(), std::min(d.name.size(), sizeof info->name - 1));
  info->attributes = static_cast<uint16_t>(d.attributes & ~hh::kDbAttrOpen);
  info->version = d.version;
  info->created = d.created;
  info->modified = d.modified;
  info->backedUp = d.backedUp;
  info->modNum = d.modNum;
  info->type = d.type;
  info->creator = d.creator;
  return SYNC_ERR_NONE;
}

int32_t ResetSyncFlags(uint8_t handle) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  // This is journaled and can take an injected fault, but otherwise always returns
  // SYNC_ERR_NOT_AVAILABLE, without checking the handle.
  if (int32_t e = Enter("SyncResetSyncFlags", std::to_string(handle))) return e;
  return SYNC_ERR_NOT_AVAILABLE;
}

int32_t PurgeDeletedRecs(uint8_t handle) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  // Same as ResetSyncFlags: journaled and open to faults, otherwise always SYNC_ERR_NOT_AVAILABLE.
  if (int32_t e = Enter("SyncPurgeDeletedRecs", std::to_string(handle))) return e;
  return SYNC_ERR_NOT_AVAILABLE;
}

// ---- the user, the HotSync, the log --------------------------------------------

int32_t ReadUserID(uint8_t* userRecord) {
  std::lock_guard<std::recursive_mutex> lock(S().mu);
  if (int32_t e = Enter("SyncReadUserID", "")) return e;
  if (userRecord == nullptr) return SYNC_ERR_BAD_ARGUMENT;
  hh::Device* dev = nullptr;
  // Reading the user counts as new work, so it is refused after a cancel.
  if (int32_t e = Dev(&dev, Work::kNew)) return e;
  // The buffer must hold SYNC_USER_RECORD_SIZE bytes. It is zeroed, then given at most 63 bytes of
  // name. The id is copied through memcpy at SYNC_USER_ID_OFFSET in host byte order, which needs
  // no alignment.
  std::memset(userRecord, 0, SYNC_USER_RECORD_SIZE);
  const auto& user = dev->Settings().user;
  std::memcpy(userRecord, user.name.data(), std::min<size_t>(user.name.size(), 63));
  const uint32_t id = user.id;
  std::memcpy(userRecord + SYNC_USER_ID_OFFSET, &id, sizeof id);
  return SYNC_ERR_NONE;
}

int32_t YieldCycles(uint16_t cycles) {
  Host* host = nullptr;
  {
    // The lock is held only for the journal and for reading host. It is released before Yield, so
    // calls from other threads are not blocked while the host yields.
    std::lock_guard<std::recursive_mutex> lock(S().mu);
    if (int32_t e = Enter("SyncYieldCycles", std::to_string(cycles))) return e;
    host = S().host;
  }
  if (host == nullptr) return SYNC_ERR_NOT_CONNECTED;
  host->Yield(cycles);
  // Cancellation is checked after the yield, so a cancel that arrives during it is reported by
  // this call.
  return host->Cancelled() ? SYNC_ERR_CANCELLED : SYNC_ERR_NONE;
}

void AddLogEntry(const char* text, int32_t activity, int32_t timestamp) {
  // Not journaled and not open to injected faults. With no host the entry is dropped. Text is read
  // up to 4096 bytes, null text becomes empty, and a nonzero timestamp is passed on only as true.
  Host* host = AttachedHost();
  if (host == nullptr) return;
  host->Log(text != nullptr ? std::string_view(text, strnlen(text, 4096)) : std::string_view(), activity,
            timestamp != 0);
}

}  // namespace fl::syncmgr
