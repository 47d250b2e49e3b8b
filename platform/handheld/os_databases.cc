// The Data Manager calls on databases: finding, creating, deleting, their
// information, opening and closing.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

LocalID DeviceOs::DmFindDatabase(uint16_t card, const char* name) {
  // CheckCard has already recorded kErrRecordInWrongCard, and 0 serves as "no database".
  if (CheckCard(card)) return 0;
  const LocalID id = dev_.FindDatabase(NameOf(name));
  // The last error is set on success too, so DmGetLastErr reflects this call either way.
  Set(id ? kErrNone : kErrCantFind);
  return id;
}

// Only card 0 holds databases. Any other card reports zero, and the last error is left as it was.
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
  // The scan stops at kMaxDbNameLength + 1 bytes. A name of exactly kMaxDbNameLength bytes passes,
  // while a longer one ends the scan with n one past the limit and is refused.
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
  // The device's own error is recorded and returned as it is.
  if (Err e = dev_.GetDatabaseInfo(db, info)) return Set(e);
  if (nameP) {
    // The caller's buffer must hold 32 bytes. It is zeroed first and at most 31 bytes are copied,
    // so the result always ends in a NUL: a 32-byte name comes back as its first 31 bytes.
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
  // Only fields whose pointers are non-null are set in the change.
  DatabaseInfoChange ch;
  if (nameP) {
    size_t n = 0;
    while (n <= kMaxDbNameLength && nameP[n] != '\0') ++n;
    // The name is checked with the same limit as DmCreateDatabase, and before anything is sent to
    // the device, so a bad name changes nothing.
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
    // After a successful change, a chunk attached as app info or sort info leaves loose_. Those
    // entries stay when the device refuses the change.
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
  // The hit list is rebuilt on every call and indexed by stateP->next, so databases created or
  // deleted between calls can shift what the next call returns.
  if (newSearch) stateP->next = 0;
  const auto hits = dev_.FindByTypeCreator(type, creator, onlyLatestVers);
  // With 2 hits, successive calls give hits[0], then hits[1], and then kErrCantFind until a new
  // search resets next to 0.
  if (stateP->next >= hits.size()) return Set(kErrCantFind);
  if (cardNoP) *cardNoP = 0;
  if (dbIDP) *dbIDP = hits[stateP->next];
  stateP->next++;
  return Set(kErrNone);
}

DmOpenRef DeviceOs::DmOpenDatabase(uint16_t card, LocalID db, uint16_t mode) {
  if (CheckCard(card)) return {};
  OpenId ref = 0;
  // Set returns the device's error, so any failure is both recorded and turned into an empty
  // reference. creator_ goes to the device with the open.
  if (Set(dev_.OpenDatabase(db, mode, &ref, creator_))) return {};
  // opened_ remembers references this face opened, so Cleanup can close the ones still open.
  opened_.insert(ref);
  return DmOpenRef{ref};
}

DmOpenRef DeviceOs::DmOpenDatabaseByTypeCreator(uint32_t type, uint32_t creator, uint16_t mode) {
  // Only the latest versions are searched. The first hit is opened through DmOpenDatabase on card
  // 0, so it is tracked in opened_ like any other open.
  const auto hits = dev_.FindByTypeCreator(type, creator, true);
  if (hits.empty()) {
    Set(kErrCantFind);
    return {};
  }
  return DmOpenDatabase(0, hits.front(), mode);
}

Err DeviceOs::DmOpenDatabaseInfo(DmOpenRef dbP, LocalID* dbIDP, uint16_t* openCountP,
                                 uint16_t* modeP, uint16_t* cardNoP, bool* resDBP) {
  // A reference that isn't open maps to database 0 and gives kErrNoOpenDatabase.
  const LocalID db = dev_.DatabaseOf(Ref(dbP));
  if (!db) return Set(kErrNoOpenDatabase);
  if (dbIDP) *dbIDP = db;
  if (openCountP) {
    uint16_t n = 0;
    // Every open reference on the device to this database is counted, including ones that aren't
    // in this face's opened_.
    for (OpenId r : dev_.OpenReferences())
      if (dev_.DatabaseOf(r) == db) ++n;
    *openCountP = n;
  }
  if (modeP) *modeP = dev_.ModeOf(Ref(dbP));
  if (cardNoP) *cardNoP = 0;
  if (resDBP) {
    DatabaseInfo info;
    // The result is ignored because the database is known to be open. A failed read would leave
    // info at its defaults.
    dev_.GetDatabaseInfo(db, info);
    *resDBP = (info.attributes & kDbAttrResource) != 0;
  }
  return Set(kErrNone);
}

Err DeviceOs::DmCloseDatabase(DmOpenRef dbP) {
  const Err e = dev_.CloseDatabase(Ref(dbP));
  // A reference stays in opened_ when the close fails, so Cleanup still sees it.
  if (e == kErrNone) opened_.erase(Ref(dbP));
  return Set(e);
}

}  // namespace fl::handheld
