// The Os face over a Device: the handheld calls of on-device applications.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/handheld/app_registry.h"
#include "platform/handheld/os_impl.h"

namespace fl::handheld {

namespace {

std::string NameOf(const char* name) {
  if (!name) return {};
  // A name is read up to its NUL, never further than 32 bytes.
  size_t n = 0;
  while (n < 32 && name[n] != '\0') ++n;
  return std::string(name, n);
}

}  // namespace

DeviceOs::DeviceOs(Device& dev, uint32_t creator, LocalID appDb, bool inLaunch)
    : dev_(dev), creator_(creator), appDb_(appDb), inLaunch_(inLaunch) {}

DeviceOs::~DeviceOs() { Cleanup(); }

std::vector<std::string> DeviceOs::Cleanup() {
  std::vector<std::string> leaks;
  for (auto it = streams_.begin(); it != streams_.end();) {
    const uint32_t id = it->first;
    ++it;
    leaks.push_back("file stream left open");
    CloseStream(id);
  }
  for (auto& [chunk, n] : locks_) {
    if (n == 0) continue;
    leaks.push_back("chunk " + std::to_string(chunk) + " left locked");
    while (n > 0) {
      dev_.UnlockChunk(chunk);
      --n;
    }
  }
  locks_.clear();
  for (OpenId ref : opened_) {
    // Records still got for writing are released with the close.
    uint16_t count = 0;
    if (dev_.NumRecords(ref, &count) == kErrNone) {
      for (uint16_t i = 0; i < count; ++i) {
        uint8_t attr = 0;
        if (dev_.RecordInfo(ref, i, &attr, nullptr, nullptr) == kErrNone && (attr & kRecAttrBusy))
          leaks.push_back("record " + std::to_string(i) + " left busy");
      }
    }
    leaks.push_back("database left open");
    dev_.CloseDatabase(ref);
  }
  opened_.clear();
  for (LocalID c : loose_) {
    if (dev_.ChunkExists(c) && dev_.OwnerOf(c) == 0) {
      leaks.push_back("loose chunk " + std::to_string(c) + " never attached");
      while (dev_.LockCount(c) > 0) dev_.UnlockChunk(c);
      dev_.FreeHandle(c);
    }
  }
  loose_.clear();
  if (!ptrs_.empty()) leaks.push_back(std::to_string(ptrs_.size()) + " MemPtrNew block(s) never freed");
  ptrs_.clear();
  if (inLaunch_) {
    for (const auto& l : leaks) {
      DeviceEvent e;
      e.kind = DeviceEvent::Kind::kFatal;
      e.creator = creator_;
      e.text = l;
      dev_.RecordEvent(e);
    }
  }
  return leaks;
}

OpenId DeviceOs::Ref(DmOpenRef r) const { return r.id; }

OpenId DeviceOs::WriteRefFor(LocalID db) const {
  for (OpenId ref : opened_)
    if (dev_.DatabaseOf(ref) == db && (dev_.ModeOf(ref) & kModeWrite)) return ref;
  return 0;
}

// ---------------------------------------------------------------- databases

LocalID DeviceOs::DmFindDatabase(uint16_t card, const char* name) {
  if (CheckCard(card)) return 0;
  const LocalID id = dev_.FindDatabase(NameOf(name));
  Set(id ? kErrNone : kErrCantFind);
  return id;
}

uint16_t DeviceOs::DmNumDatabases(uint16_t card) { return card == 0 ? dev_.NumDatabases() : 0; }

LocalID DeviceOs::DmGetDatabase(uint16_t card, uint16_t index) {
  if (CheckCard(card)) return 0;
  const LocalID id = dev_.DatabaseAt(index);
  Set(id ? kErrNone : kErrIndexOutOfRange);
  return id;
}

Err DeviceOs::DmCreateDatabase(uint16_t card, const char* name, uint32_t creator, uint32_t type,
                               bool resDB) {
  if (Err e = CheckCard(card)) return e;
  if (!name) return Set(kErrInvalidParam);
  // Longer names than the 32-byte field are refused, never cut.
  size_t n = 0;
  while (n <= kMaxDbNameLength && name[n] != '\0') ++n;
  if (n > kMaxDbNameLength) return Set(kErrInvalidDatabaseName);
  return Set(dev_.CreateDatabase(std::string_view(name, n), creator, type, resDB, nullptr));
}

Err DeviceOs::DmDeleteDatabase(uint16_t card, LocalID db) {
  if (Err e = CheckCard(card)) return e;
  return Set(dev_.DeleteDatabase(db));
}

Err DeviceOs::DmDatabaseInfo(uint16_t card, LocalID db, char* nameP, uint16_t* attributesP,
                             uint16_t* versionP, uint32_t* crDateP, uint32_t* modDateP,
                             uint32_t* bckUpDateP, uint32_t* modNumP, LocalID* appInfoIDP,
                             LocalID* sortInfoIDP, uint32_t* typeP, uint32_t* creatorP) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfo info;
  if (Err e = dev_.GetDatabaseInfo(db, info)) return Set(e);
  if (nameP) {
    std::memset(nameP, 0, 32);
    std::memcpy(nameP, info.name.data(), std::min<size_t>(info.name.size(), 31));
  }
  if (attributesP) *attributesP = info.attributes;
  if (versionP) *versionP = info.version;
  if (crDateP) *crDateP = info.created;
  if (modDateP) *modDateP = info.modified;
  if (bckUpDateP) *bckUpDateP = info.backedUp;
  if (modNumP) *modNumP = info.modNum;
  if (appInfoIDP) *appInfoIDP = info.appInfo;
  if (sortInfoIDP) *sortInfoIDP = info.sortInfo;
  if (typeP) *typeP = info.type;
  if (creatorP) *creatorP = info.creator;
  return Set(kErrNone);
}

Err DeviceOs::DmSetDatabaseInfo(uint16_t card, LocalID db, const char* nameP,
                                const uint16_t* attributesP, const uint16_t* versionP,
                                const uint32_t* crDateP, const uint32_t* modDateP,
                                const uint32_t* bckUpDateP, const uint32_t* modNumP,
                                const LocalID* appInfoIDP, const LocalID* sortInfoIDP,
                                const uint32_t* typeP, const uint32_t* creatorP) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfoChange ch;
  if (nameP) {
    size_t n = 0;
    while (n <= kMaxDbNameLength && nameP[n] != '\0') ++n;
    if (n > kMaxDbNameLength) return Set(kErrInvalidDatabaseName);
    ch.name = std::string(nameP, n);
  }
  if (attributesP) ch.attributes = *attributesP;
  if (versionP) ch.version = *versionP;
  if (crDateP) ch.created = *crDateP;
  if (modDateP) ch.modified = *modDateP;
  if (bckUpDateP) ch.backedUp = *bckUpDateP;
  if (modNumP) ch.modNum = *modNumP;
  if (appInfoIDP) ch.appInfo = *appInfoIDP;
  if (sortInfoIDP) ch.sortInfo = *sortInfoIDP;
  if (typeP) ch.type = *typeP;
  if (creatorP) ch.creator = *creatorP;
  const Err e = dev_.SetDatabaseInfo(db, ch);
  if (e == kErrNone) {
    if (appInfoIDP) loose_.erase(*appInfoIDP);
    if (sortInfoIDP) loose_.erase(*sortInfoIDP);
  }
  return Set(e);
}

Err DeviceOs::DmDatabaseSize(uint16_t card, LocalID db, uint32_t* numRecordsP,
                             uint32_t* totalBytesP, uint32_t* dataBytesP) {
  if (Err e = CheckCard(card)) return e;
  return Set(dev_.DatabaseSize(db, numRecordsP, totalBytesP, dataBytesP));
}

Err DeviceOs::DmGetNextDatabaseByTypeCreator(bool newSearch, DmSearchState* stateP, uint32_t type,
                                             uint32_t creator, bool onlyLatestVers,
                                             uint16_t* cardNoP, LocalID* dbIDP) {
  if (!stateP) return Set(kErrInvalidParam);
  if (newSearch) stateP->next = 0;
  const auto hits = dev_.FindByTypeCreator(type, creator, onlyLatestVers);
  if (stateP->next >= hits.size()) return Set(kErrCantFind);
  if (cardNoP) *cardNoP = 0;
  if (dbIDP) *dbIDP = hits[stateP->next];
  stateP->next++;
  return Set(kErrNone);
}

DmOpenRef DeviceOs::DmOpenDatabase(uint16_t card, LocalID db, uint16_t mode) {
  if (CheckCard(card)) return {};
  OpenId ref = 0;
  if (Set(dev_.OpenDatabase(db, mode, &ref, creator_))) return {};
  opened_.insert(ref);
  return DmOpenRef{ref};
}

DmOpenRef DeviceOs::DmOpenDatabaseByTypeCreator(uint32_t type, uint32_t creator, uint16_t mode) {
  const auto hits = dev_.FindByTypeCreator(type, creator, true);
  if (hits.empty()) {
    Set(kErrCantFind);
    return {};
  }
  return DmOpenDatabase(0, hits.front(), mode);
}

Err DeviceOs::DmOpenDatabaseInfo(DmOpenRef dbP, LocalID* dbIDP, uint16_t* openCountP,
                                 uint16_t* modeP, uint16_t* cardNoP, bool* resDBP) {
  const LocalID db = dev_.DatabaseOf(Ref(dbP));
  if (!db) return Set(kErrNoOpenDatabase);
  if (dbIDP) *dbIDP = db;
  if (openCountP) {
    uint16_t n = 0;
    for (OpenId r : dev_.OpenReferences())
      if (dev_.DatabaseOf(r) == db) ++n;
    *openCountP = n;
  }
  if (modeP) *modeP = dev_.ModeOf(Ref(dbP));
  if (cardNoP) *cardNoP = 0;
  if (resDBP) {
    DatabaseInfo info;
    dev_.GetDatabaseInfo(db, info);
    *resDBP = (info.attributes & kDbAttrResource) != 0;
  }
  return Set(kErrNone);
}

Err DeviceOs::DmCloseDatabase(DmOpenRef dbP) {
  const Err e = dev_.CloseDatabase(Ref(dbP));
  if (e == kErrNone) opened_.erase(Ref(dbP));
  return Set(e);
}

// ---------------------------------------------------------------- records

uint16_t DeviceOs::DmNumRecords(DmOpenRef dbP) {
  uint16_t n = 0;
  Set(dev_.NumRecords(Ref(dbP), &n));
  return n;
}

Err DeviceOs::DmRecordInfo(DmOpenRef dbP, uint16_t index, uint16_t* attrP, uint32_t* uniqueIDP,
                           LocalID* chunkIDP) {
  uint8_t attr = 0;
  const Err e = dev_.RecordInfo(Ref(dbP), index, &attr, uniqueIDP, chunkIDP);
  if (e == kErrNone && attrP) *attrP = attr;
  return Set(e);
}

Err DeviceOs::DmSetRecordInfo(DmOpenRef dbP, uint16_t index, const uint16_t* attrP,
                              const uint32_t* uniqueIDP) {
  uint8_t attr = attrP ? static_cast<uint8_t>(*attrP) : 0;
  return Set(dev_.SetRecordInfo(Ref(dbP), index, attrP ? &attr : nullptr, uniqueIDP));
}

Err DeviceOs::DmFindRecordByID(DmOpenRef dbP, uint32_t uniqueID, uint16_t* indexP) {
  uint16_t index = 0;
  const Err e = dev_.FindRecordByUid(Ref(dbP), uniqueID, &index);
  if (e == kErrNone && indexP) *indexP = index;
  return Set(e);
}

MemHandle DeviceOs::DmQueryRecord(DmOpenRef dbP, uint16_t index) {
  uint8_t attr = 0;
  if (dev_.RecordInfo(Ref(dbP), index, &attr, nullptr, nullptr) == kErrNone &&
      (attr & kRecAttrDelete)) {
    Set(kErrRecordDeleted);
    return {};
  }
  LocalID c = 0;
  if (Set(dev_.QueryRecord(Ref(dbP), index, &c))) return {};
  return MemHandle{c};
}

MemHandle DeviceOs::DmGetRecord(DmOpenRef dbP, uint16_t index) {
  uint8_t attr = 0;
  if (dev_.RecordInfo(Ref(dbP), index, &attr, nullptr, nullptr) == kErrNone &&
      (attr & kRecAttrDelete)) {
    Set(kErrRecordDeleted);
    return {};
  }
  LocalID c = 0;
  if (Set(dev_.GetRecord(Ref(dbP), index, &c))) return {};
  return MemHandle{c};
}

Err DeviceOs::DmReleaseRecord(DmOpenRef dbP, uint16_t index, bool dirty) {
  return Set(dev_.ReleaseRecord(Ref(dbP), index, dirty));
}

MemHandle DeviceOs::DmNewRecord(DmOpenRef dbP, uint16_t* atP, uint32_t size) {
  LocalID c = 0;
  uint16_t at = atP ? *atP : kMaxRecordIndex;
  if (Set(dev_.NewRecord(Ref(dbP), &at, size, &c))) return {};
  if (atP) *atP = at;
  return MemHandle{c};
}

MemHandle DeviceOs::DmResizeRecord(DmOpenRef dbP, uint16_t index, uint32_t newSize) {
  LocalID c = 0;
  if (Set(dev_.ResizeRecord(Ref(dbP), index, newSize, &c))) return {};
  return MemHandle{c};
}

Err DeviceOs::DmRemoveRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.RemoveRecord(Ref(dbP), index));
}

Err DeviceOs::DmDeleteRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.DeleteRecord(Ref(dbP), index));
}

Err DeviceOs::DmArchiveRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.ArchiveRecord(Ref(dbP), index));
}

Err DeviceOs::WriteAt(void* recordP, uint32_t offset, const void* src, uint32_t bytes, bool fill,
                      uint8_t value) {
  const LocalID c = dev_.ChunkAt(recordP);
  if (!c) return Set(kErrInvalidParam);  // not the start of a locked chunk
  const Err e = fill ? dev_.FillChunk(c, offset, value, bytes) : dev_.WriteChunk(c, offset, src, bytes);
  if (e == kErrWriteOutOfBounds) {
    DeviceEvent ev;
    ev.kind = DeviceEvent::Kind::kFatal;
    ev.creator = creator_;
    ev.text = "write of " + std::to_string(bytes) + " bytes at " + std::to_string(offset) +
              " past the end of a chunk of " + std::to_string(dev_.ChunkSize(c)) + " bytes refused";
    dev_.RecordEvent(ev);
  }
  return Set(e);
}

Err DeviceOs::DmWrite(void* recordP, uint32_t offset, const void* srcP, uint32_t bytes) {
  if (!srcP && bytes > 0) return Set(kErrInvalidParam);
  return WriteAt(recordP, offset, srcP, bytes, false, 0);
}

Err DeviceOs::DmSet(void* recordP, uint32_t offset, uint32_t bytes, uint8_t value) {
  return WriteAt(recordP, offset, nullptr, bytes, true, value);
}

Err DeviceOs::DmStrCopy(void* recordP, uint32_t offset, const char* srcP) {
  if (!srcP) return Set(kErrInvalidParam);
  const LocalID c = dev_.ChunkAt(recordP);
  if (!c) return Set(kErrInvalidParam);
  // Never read the source past what the chunk could take (plus its NUL).
  const uint32_t room = dev_.ChunkSize(c) > offset ? dev_.ChunkSize(c) - offset : 0;
  uint32_t n = 0;
  while (n < room && srcP[n] != '\0') ++n;
  // Without room for the text and its NUL the write is refused before
  // anything is copied.
  return WriteAt(recordP, offset, srcP, n + 1, false, 0);
}

MemHandle DeviceOs::DmNewHandle(DmOpenRef dbP, uint32_t size) {
  LocalID c = 0;
  if (Set(dev_.NewHandle(Ref(dbP), size, &c, creator_ ? creator_ : 1))) return {};
  loose_.insert(c);
  return MemHandle{c};
}

// ---------------------------------------------------------------- resources

uint16_t DeviceOs::DmNumResources(DmOpenRef dbP) {
  uint16_t n = 0;
  Set(dev_.NumResources(Ref(dbP), &n));
  return n;
}

MemHandle DeviceOs::DmGetResource(uint32_t type, uint16_t id) {
  for (OpenId ref : dev_.OpenReferences()) {
    uint16_t index = 0;
    if (dev_.FindResource(ref, type, id, &index) != kErrNone) continue;
    LocalID c = 0;
    dev_.ResourceInfo(ref, index, nullptr, nullptr, &c);
    if (!c) continue;
    Set(kErrNone);
    return MemHandle{c};
  }
  Set(kErrResourceNotFound);
  return {};
}

MemHandle DeviceOs::DmGet1Resource(uint32_t type, uint16_t id) {
  for (OpenId ref : dev_.OpenReferences()) {
    uint16_t n = 0;
    if (dev_.NumResources(ref, &n) != kErrNone) continue;  // record databases do not count
    uint16_t index = 0;
    LocalID c = 0;
    if (dev_.FindResource(ref, type, id, &index) == kErrNone)
      dev_.ResourceInfo(ref, index, nullptr, nullptr, &c);
    Set(c ? kErrNone : kErrResourceNotFound);
    return MemHandle{c};
  }
  Set(kErrResourceNotFound);
  return {};
}

MemHandle DeviceOs::DmGetResourceIndex(DmOpenRef dbP, uint16_t index) {
  LocalID c = 0;
  if (Set(dev_.ResourceInfo(Ref(dbP), index, nullptr, nullptr, &c))) return {};
  if (!c) Set(kErrResourceNotFound);
  return MemHandle{c};
}

uint16_t DeviceOs::DmFindResource(DmOpenRef dbP, uint32_t type, uint16_t id, MemHandle resH) {
  uint16_t n = 0;
  if (Set(dev_.NumResources(Ref(dbP), &n))) return 0xFFFF;
  for (uint16_t i = 0; i < n; ++i) {
    uint32_t t = 0;
    uint16_t rid = 0;
    LocalID c = 0;
    dev_.ResourceInfo(Ref(dbP), i, &t, &rid, &c);
    if (resH ? c == resH.id : (t == type && rid == id)) return i;
  }
  Set(kErrResourceNotFound);
  return 0xFFFF;
}

Err DeviceOs::DmResourceInfo(DmOpenRef dbP, uint16_t index, uint32_t* resTypeP, uint16_t* resIDP,
                             LocalID* chunkLocalIDP) {
  return Set(dev_.ResourceInfo(Ref(dbP), index, resTypeP, resIDP, chunkLocalIDP));
}

MemHandle DeviceOs::DmNewResource(DmOpenRef dbP, uint32_t type, uint16_t id, uint32_t size) {
  LocalID c = 0;
  if (Set(dev_.NewResource(Ref(dbP), type, id, size, &c))) return {};
  return MemHandle{c};
}

MemHandle DeviceOs::DmResizeResource(MemHandle resH, uint32_t newSize) {
  const LocalID db = dev_.OwnerOf(resH.id);
  const OpenId ref = db ? WriteRefFor(db) : 0;
  if (!ref) {
    Set(db ? kErrReadOnly : kErrInvalidHandle);
    return {};
  }
  uint16_t n = 0;
  dev_.NumResources(ref, &n);
  for (uint16_t i = 0; i < n; ++i) {
    LocalID c = 0;
    dev_.ResourceInfo(ref, i, nullptr, nullptr, &c);
    if (c != resH.id) continue;
    LocalID out = 0;
    if (Set(dev_.ResizeResource(ref, i, newSize, &out))) return {};
    return MemHandle{out};
  }
  Set(kErrInvalidHandle);
  return {};
}

Err DeviceOs::DmReleaseResource(MemHandle resH) {
  return Set(dev_.ChunkExists(resH.id) ? kErrNone : kErrInvalidHandle);
}

Err DeviceOs::DmRemoveResource(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.RemoveResource(Ref(dbP), index));
}

// ---------------------------------------------------------------- memory

MemPtr DeviceOs::MemHandleLock(MemHandle h) {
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
  if (e == kErrNone && locks_[h.id] > 0) locks_[h.id]--;
  return Set(e);
}

Err DeviceOs::MemPtrUnlock(MemPtr p) {
  const LocalID c = dev_.ChunkAt(p);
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

LocalID DeviceOs::MemHandleToLocalID(MemHandle h) { return dev_.ChunkExists(h.id) ? h.id : 0; }

MemHandle DeviceOs::MemLocalIDToGlobal(LocalID local, uint16_t card) {
  if (card != 0 || !dev_.ChunkExists(local)) return {};
  return MemHandle{local};
}

MemPtr DeviceOs::MemLocalIDToLockedPtr(LocalID local, uint16_t card) {
  if (card != 0 || !dev_.ChunkExists(local)) return nullptr;
  return MemHandleLock(MemHandle{local});
}

MemHandle DeviceOs::MemPtrRecoverHandle(MemPtr p) { return MemHandle{dev_.ChunkAt(p)}; }

MemPtr DeviceOs::MemPtrNew(uint32_t size) {
  if (size == 0 || size > (16u << 20)) return nullptr;
  auto block = std::make_unique<uint8_t[]>(size);
  void* p = block.get();
  ptrs_.emplace(p, std::move(block));
  return p;
}

Err DeviceOs::MemPtrFree(MemPtr p) {
  auto it = ptrs_.find(p);
  if (it == ptrs_.end()) return Set(kErrInvalidParam);
  ptrs_.erase(it);
  return Set(kErrNone);
}

// ---------------------------------------------------------------- time and alarms

uint32_t DeviceOs::TimGetSeconds() { return dev_.ClockSeconds(); }

void DeviceOs::TimSetSeconds(uint32_t seconds) { dev_.SetClockSeconds(seconds); }

uint32_t DeviceOs::TimGetTicks() { return dev_.Ticks(); }

uint16_t DeviceOs::SysTicksPerSecond() { return Device::kTicksPerSecond; }

Err DeviceOs::SysTaskDelay(int32_t ticks) {
  if (ticks > 0) dev_.HostClock().SleepFor(std::chrono::milliseconds(int64_t(ticks) * 10));
  return kErrNone;
}

Err DeviceOs::AlmSetAlarm(uint16_t card, LocalID dbID, uint32_t ref, uint32_t alarmSeconds,
                          bool quiet) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfo info;
  if (dev_.GetDatabaseInfo(dbID, info) != kErrNone) return Set(kErrAlarmNoApp);
  dev_.SetAlarm(info.creator, alarmSeconds, ref, quiet);
  return Set(kErrNone);
}

uint32_t DeviceOs::AlmGetAlarm(uint16_t card, LocalID dbID, uint32_t* refP) {
  DatabaseInfo info;
  if (card != 0 || dev_.GetDatabaseInfo(dbID, info) != kErrNone) return 0;
  const auto a = dev_.GetAlarm(info.creator);
  if (!a) return 0;
  if (refP) *refP = a->ref;
  return a->seconds;
}

// ---------------------------------------------------------------- launches

Err DeviceOs::SysAppLaunch(uint16_t card, LocalID dbID, uint16_t launchFlags, uint16_t cmd,
                           void* cmdPBP, uint32_t* resultP) {
  if (Err e = CheckCard(card)) return e;
  uint32_t result = 0;
  const Err e = dev_.LaunchDatabase(dbID, cmd, cmdPBP, launchFlags | kLaunchFlagSubCall, &result);
  if (resultP) *resultP = result;
  return Set(e);
}

Err DeviceOs::SysUIAppSwitch(uint16_t card, LocalID dbID, uint16_t cmd, void*) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfo info;
  if (dev_.GetDatabaseInfo(dbID, info) != kErrNone) return Set(kErrCantFind);
  dev_.RecordSwitch(info.creator, cmd);
  return Set(kErrNone);
}

Err DeviceOs::SysCurAppDatabase(uint16_t* cardNoP, LocalID* dbIDP) {
  if (!appDb_) return Set(kErrAppNotFound);
  if (cardNoP) *cardNoP = 0;
  if (dbIDP) *dbIDP = appDb_;
  return Set(kErrNone);
}

// ---------------------------------------------------------------- sound and features

Err DeviceOs::SndDoCmd(void*, const SndCommand* cmdP, bool) {
  if (!cmdP || cmdP->cmd != kSndCmdNoteOn) return Set(kErrInvalidParam);
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::kSound;
  e.creator = creator_;
  e.a = static_cast<uint32_t>(cmdP->param1);
  e.b = cmdP->param2;
  e.c = cmdP->param3;
  dev_.RecordEvent(e);
  return Set(kErrNone);
}

Err DeviceOs::FtrGet(uint32_t creator, uint16_t featureNum, uint32_t* valueP) {
  if (creator == kSysFileCreator && featureNum == kSysFtrNumROMVersion) {
    if (valueP) *valueP = dev_.Settings().romVersion;
    return Set(kErrNone);
  }
  return Set(kErrFtrNotFound);
}

// ---------------------------------------------------------------- libraries

Err DeviceOs::SysLibFind(const char* name, uint16_t* refNumP) {
  const std::string n = NameOf(name);
  for (const auto& [ref, lib] : dev_.libs_) {
    if (lib.name == n && dev_.Exists(lib.db)) {
      if (refNumP) *refNumP = ref;
      return Set(kErrNone);
    }
  }
  return Set(kErrLibNotFound);
}

Err DeviceOs::SysLibLoad(uint32_t libType, uint32_t libCreator, uint16_t* refNumP) {
  const auto hits = dev_.FindByTypeCreator(libType, libCreator, true);
  if (hits.empty()) return Set(kErrLibNotFound);
  OpenId ref = 0;
  if (dev_.OpenDatabase(hits.front(), kModeReadOnly, &ref) != kErrNone) return Set(kErrLibNotFound);
  std::optional<std::string> name;
  uint16_t index = 0;
  LocalID c = 0;
  if (dev_.FindResource(ref, kLibMarkResType, kLibMarkResId, &index) == kErrNone &&
      dev_.ResourceInfo(ref, index, nullptr, nullptr, &c) == kErrNone && c) {
    name = ParseLibraryMark(std::span(dev_.ChunkData(c), dev_.ChunkSize(c)));
  }
  dev_.CloseDatabase(ref);
  if (!name) return Set(kErrLibNotFound);
  for (const auto& [r, lib] : dev_.libs_) {
    if (lib.name == *name) {
      if (refNumP) *refNumP = r;
      return Set(kErrNone);
    }
  }
  const uint16_t r = dev_.nextLib_++;
  dev_.libs_[r] = Device::Library{*name, hits.front(), 0};
  if (refNumP) *refNumP = r;
  return Set(kErrNone);
}

Err DeviceOs::SysLibOpen(uint16_t refNum) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end() || !dev_.Exists(it->second.db)) return Set(kErrLibNotFound);
  it->second.uses++;
  return Set(kErrNone);
}

Err DeviceOs::SysLibClose(uint16_t refNum, uint16_t* useCountP) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end()) return Set(kErrLibNotFound);
  if (it->second.uses == 0) return Set(kErrLibNotOpen);
  it->second.uses--;
  if (useCountP) *useCountP = it->second.uses;
  return Set(kErrNone);
}

Err DeviceOs::SysLibRemove(uint16_t refNum) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end()) return Set(kErrLibNotFound);
  if (it->second.uses > 0) return Set(kErrLibInUse);
  dev_.libs_.erase(it);
  return Set(kErrNone);
}

// ---------------------------------------------------------------- drawing

namespace {
std::string Chars(const char* chars, int16_t len) {
  if (!chars || len <= 0) return {};
  return std::string(chars, static_cast<size_t>(len));
}
}  // namespace

void DeviceOs::WinDrawChars(const char* chars, int16_t len, int16_t x, int16_t y) {
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kChars, x, y, 0, 0, Chars(chars, len)});
}

void DeviceOs::WinDrawInvertedChars(const char* chars, int16_t len, int16_t x, int16_t y) {
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kInvertedChars, x, y, 0, 0, Chars(chars, len)});
}

void DeviceOs::WinEraseRectangle(const RectangleType* rP, uint16_t) {
  if (!rP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kEraseRect, rP->x, rP->y, rP->w, rP->h, {}});
}

void DeviceOs::WinDrawRectangle(const RectangleType* rP, uint16_t) {
  if (!rP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kFillRect, rP->x, rP->y, rP->w, rP->h, {}});
}

void DeviceOs::WinEraseWindow() {
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kEraseWindow, 0, 0, 160, 160, {}});
}

void DeviceOs::WinDrawBitmap(const void* bitmapP, int16_t x, int16_t y) {
  if (!bitmapP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kBitmap, x, y, 0, 0, {}});
}

}  // namespace fl::handheld
