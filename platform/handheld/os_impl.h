// The Os face over a Device (private to platform/handheld). Its calls live
// by concern: os.cc (the face, features), os_databases.cc, os_records.cc,
// os_resources.cc, os_memory.cc, os_clock.cc, os_launch.cc,
// os_screen_sound.cc and file_stream.cc.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/handheld/device.h"
#include "platform/handheld/os.h"

namespace fl::handheld {

// A database or library name from an application: read up to its NUL,
// never further than 32 bytes.
inline std::string NameOf(const char* name) {
  // A null name gives an empty string. No NUL is required within the 32 bytes: an unterminated
  // 40-byte name yields its first 32 bytes.
  if (!name) return {};
  size_t n = 0;
  while (n < 32 && name[n] != '\0') ++n;
  return std::string(name, n);
}

// Each call is forwarded to the Device and its error is recorded in lastErr_. The face also keeps
// what the application holds (open references, lock counts, loose chunks, pointer blocks and
// streams) so that Cleanup can close what was left open.
class DeviceOs final : public Os {
 public:
  // creator/appDb: the application this face serves (0 outside launches).
  // inLaunch: leaks found by Cleanup are recorded as fatal events.
  DeviceOs(Device& dev, uint32_t creator, LocalID appDb, bool inLaunch);
  ~DeviceOs() override;

  // Closes what the application left open; returns one text per leak.
  std::vector<std::string> Cleanup();

  // ---- Os ----
  LocalID DmFindDatabase(uint16_t card, const char* name) override;
  // Returns 0 for any card other than 0.
  uint16_t DmNumDatabases(uint16_t card) override;
  LocalID DmGetDatabase(uint16_t card, uint16_t index) override;
  Err DmCreateDatabase(uint16_t card, const char* name, uint32_t creator, uint32_t type,
                       bool resDB) override;
  Err DmDeleteDatabase(uint16_t card, LocalID db) override;
  Err DmDatabaseInfo(uint16_t card, LocalID db, char* nameP, uint16_t* attributesP,
                     uint16_t* versionP, uint32_t* crDateP, uint32_t* modDateP,
                     uint32_t* bckUpDateP, uint32_t* modNumP, LocalID* appInfoIDP,
                     LocalID* sortInfoIDP, uint32_t* typeP, uint32_t* creatorP) override;
  Err DmSetDatabaseInfo(uint16_t card, LocalID db, const char* nameP, const uint16_t* attributesP,
                        const uint16_t* versionP, const uint32_t* crDateP,
                        const uint32_t* modDateP, const uint32_t* bckUpDateP,
                        const uint32_t* modNumP, const LocalID* appInfoIDP,
                        const LocalID* sortInfoIDP, const uint32_t* typeP,
                        const uint32_t* creatorP) override;
  Err DmDatabaseSize(uint16_t card, LocalID db, uint32_t* numRecordsP, uint32_t* totalBytesP,
                     uint32_t* dataBytesP) override;
  Err DmGetNextDatabaseByTypeCreator(bool newSearch, DmSearchState* stateP, uint32_t type,
                                     uint32_t creator, bool onlyLatestVers, uint16_t* cardNoP,
                                     LocalID* dbIDP) override;
  DmOpenRef DmOpenDatabase(uint16_t card, LocalID db, uint16_t mode) override;
  DmOpenRef DmOpenDatabaseByTypeCreator(uint32_t type, uint32_t creator, uint16_t mode) override;
  Err DmOpenDatabaseInfo(DmOpenRef dbP, LocalID* dbIDP, uint16_t* openCountP, uint16_t* modeP,
                         uint16_t* cardNoP, bool* resDBP) override;
  Err DmCloseDatabase(DmOpenRef dbP) override;
  // This holds whatever the latest call through Set stored. Calls that never reach Set, such as
  // DmNumDatabases, AlmGetAlarm or a refused MemPtrNew, leave it unchanged.
  Err DmGetLastErr() override { return lastErr_; }

  uint16_t DmNumRecords(DmOpenRef dbP) override;
  Err DmRecordInfo(DmOpenRef dbP, uint16_t index, uint16_t* attrP, uint32_t* uniqueIDP,
                   LocalID* chunkIDP) override;
  Err DmSetRecordInfo(DmOpenRef dbP, uint16_t index, const uint16_t* attrP,
                      const uint32_t* uniqueIDP) override;
  Err DmFindRecordByID(DmOpenRef dbP, uint32_t uniqueID, uint16_t* indexP) override;
  MemHandle DmQueryRecord(DmOpenRef dbP, uint16_t index) override;
  MemHandle DmGetRecord(DmOpenRef dbP, uint16_t index) override;
  Err DmReleaseRecord(DmOpenRef dbP, uint16_t index, bool dirty) override;
  MemHandle DmNewRecord(DmOpenRef dbP, uint16_t* atP, uint32_t size) override;
  MemHandle DmResizeRecord(DmOpenRef dbP, uint16_t index, uint32_t newSize) override;
  Err DmRemoveRecord(DmOpenRef dbP, uint16_t index) override;
  Err DmDeleteRecord(DmOpenRef dbP, uint16_t index) override;
  Err DmArchiveRecord(DmOpenRef dbP, uint16_t index) override;
  Err DmWrite(void* recordP, uint32_t offset, const void* srcP, uint32_t bytes) override;
  Err DmSet(void* recordP, uint32_t offset, uint32_t bytes, uint8_t value) override;
  Err DmStrCopy(void* recordP, uint32_t offset, const char* srcP) override;
  MemHandle DmNewHandle(DmOpenRef dbP, uint32_t size) override;

  uint16_t DmNumResources(DmOpenRef dbP) override;
  MemHandle DmGetResource(uint32_t type, uint16_t id) override;
  MemHandle DmGet1Resource(uint32_t type, uint16_t id) override;
  MemHandle DmGetResourceIndex(DmOpenRef dbP, uint16_t index) override;
  uint16_t DmFindResource(DmOpenRef dbP, uint32_t type, uint16_t id, MemHandle resH) override;
  Err DmResourceInfo(DmOpenRef dbP, uint16_t index, uint32_t* resTypeP, uint16_t* resIDP,
                     LocalID* chunkLocalIDP) override;
  MemHandle DmNewResource(DmOpenRef dbP, uint32_t type, uint16_t id, uint32_t size) override;
  MemHandle DmResizeResource(MemHandle resH, uint32_t newSize) override;
  Err DmReleaseResource(MemHandle resH) override;
  Err DmRemoveResource(DmOpenRef dbP, uint16_t index) override;

  // The lock is counted per chunk in locks_ only when the device could lock it.
  MemPtr MemHandleLock(MemHandle h) override;
  Err MemHandleUnlock(MemHandle h) override;
  Err MemPtrUnlock(MemPtr p) override;
  uint32_t MemHandleSize(MemHandle h) override;
  Err MemHandleFree(MemHandle h) override;
  LocalID MemHandleToLocalID(MemHandle h) override;
  // Only card 0 is accepted, and a local id names the same chunk as its handle.
  MemHandle MemLocalIDToGlobal(LocalID local, uint16_t card) override;
  MemPtr MemLocalIDToLockedPtr(LocalID local, uint16_t card) override;
  MemHandle MemPtrRecoverHandle(MemPtr p) override;
  // Blocks from MemPtrNew live in ptrs_, apart from the device's chunks.
  MemPtr MemPtrNew(uint32_t size) override;
  Err MemPtrFree(MemPtr p) override;

  FileHand FileOpen(uint16_t card, const char* name, uint32_t type, uint32_t creator,
                    uint32_t openMode, Err* errP) override;
  Err FileClose(FileHand stream) override;
  Err FileDelete(uint16_t card, const char* name) override;
  int32_t FileRead(FileHand stream, void* bufP, int32_t objSize, int32_t numObj,
                   Err* errP) override;
  int32_t FileWrite(FileHand stream, const void* dataP, int32_t objSize, int32_t numObj,
                    Err* errP) override;
  Err FileSeek(FileHand stream, int32_t offset, FileOrigin origin) override;
  int32_t FileTell(FileHand stream, int32_t* fileSizeP, Err* errP) override;
  bool FileEOF(FileHand stream) override;
  Err FileError(FileHand stream) override;
  Err FileClearerr(FileHand stream) override;
  Err FileRewind(FileHand stream) override;
  Err FileTruncate(FileHand stream, int32_t newSize) override;
  Err FileSetDestructiveRead(FileHand stream, bool on) override;
  Err FileFlush(FileHand stream) override;

  uint32_t TimGetSeconds() override;
  void TimSetSeconds(uint32_t seconds) override;
  uint32_t TimGetTicks() override;
  uint16_t SysTicksPerSecond() override;
  Err SysTaskDelay(int32_t ticks) override;
  Err AlmSetAlarm(uint16_t card, LocalID dbID, uint32_t ref, uint32_t alarmSeconds,
                  bool quiet) override;
  uint32_t AlmGetAlarm(uint16_t card, LocalID dbID, uint32_t* refP) override;

  Err SysAppLaunch(uint16_t card, LocalID dbID, uint16_t launchFlags, uint16_t cmd, void* cmdPBP,
                   uint32_t* resultP) override;
  Err SysUIAppSwitch(uint16_t card, LocalID dbID, uint16_t cmd, void* cmdPBP) override;
  Err SysCurAppDatabase(uint16_t* cardNoP, LocalID* dbIDP) override;

  Err SndDoCmd(void* channelP, const SndCommand* cmdP, bool noWait) override;
  Err FtrGet(uint32_t creator, uint16_t featureNum, uint32_t* valueP) override;

  Err SysLibFind(const char* name, uint16_t* refNumP) override;
  Err SysLibLoad(uint32_t libType, uint32_t libCreator, uint16_t* refNumP) override;
  Err SysLibOpen(uint16_t refNum) override;
  Err SysLibClose(uint16_t refNum, uint16_t* useCountP) override;
  Err SysLibRemove(uint16_t refNum) override;

  void WinDrawChars(const char* chars, int16_t len, int16_t x, int16_t y) override;
  void WinDrawInvertedChars(const char* chars, int16_t len, int16_t x, int16_t y) override;
  void WinEraseRectangle(const RectangleType* rP, uint16_t cornerDiam) override;
  void WinDrawRectangle(const RectangleType* rP, uint16_t cornerDiam) override;
  void WinEraseWindow() override;
  void WinDrawBitmap(const void* bitmapP, int16_t x, int16_t y) override;

 private:
  // Holds the state of one file stream, kept in streams_ under the stream's id.
  struct Stream {
    // The open reference on the stream's database.
    OpenId ref = 0;
    // The database whose records hold the stream's bytes.
    LocalID db = 0;
    uint32_t pos = 0;      // logical position
    uint32_t dropped = 0;  // bytes freed from the front by destructive reads
    bool eof = false;
    Err err = kErrNone;
    bool destructive = false;
    bool writable = false;
  };

  // Set returns its argument, so callers can write both return Set(e) and if (Set(...)).
  Err Set(Err e) { return lastErr_ = e; }
  OpenId Ref(DmOpenRef r) const;
  // Only card 0 is accepted. Any other card records kErrRecordInWrongCard and returns it, so
  // callers just pass it on.
  Err CheckCard(uint16_t card) { return card == 0 ? kErrNone : Set(kErrRecordInWrongCard); }
  // A reference this face opened for writing the database, or 0.
  OpenId WriteRefFor(LocalID db) const;
  Err WriteAt(void* recordP, uint32_t offset, const void* src, uint32_t bytes, bool fill,
              uint8_t value);
  // The handle `take` (the device's QueryRecord or GetRecord) gives for a
  // record; kErrRecordDeleted for a deleted one (os_records.cc).
  template <class Take>
  MemHandle RecordHandle(DmOpenRef dbP, uint16_t index, Take take);
  // Stream helpers (file_stream.cc).
  Stream* FindStream(FileHand h);
  uint32_t StreamStored(const Stream& s) const;  // bytes held in records now
  Err StreamReadBytes(Stream& s, uint8_t* out, uint32_t n, uint32_t* got);
  Err StreamWriteBytes(Stream& s, const uint8_t* in, uint32_t n, uint32_t* put);
  Err StreamDropConsumed(Stream& s);
  void CloseStream(uint32_t id);
  // How FileRead and FileWrite end: `e` becomes the last error, the
  // stream's error when it is one, and *errP; gives `objs`.
  int32_t EndStreamCall(Stream* s, Err* errP, Err e, int32_t objs);

  // This is a reference, not owned: the Device must outlive this face.
  Device& dev_;
  // Passed to the device when databases are opened.
  uint32_t creator_;
  // 0 outside launches, in which case SysCurAppDatabase fails with kErrAppNotFound.
  LocalID appDb_;
  bool inLaunch_;
  Err lastErr_ = kErrNone;
  // References from DmOpenDatabase not yet closed through DmCloseDatabase.
  std::set<OpenId> opened_;
  // This face's lock count per chunk. Unlocks never take a count below 0, and a freed handle's
  // entry is erased.
  std::map<LocalID, uint32_t> locks_;
  // Chunk ids counted as loose. DmSetDatabaseInfo removes the chunks it attaches, and
  // MemHandleFree removes freed ones.
  std::set<LocalID> loose_;
  // Owns each MemPtrNew block, keyed by its address. Erasing an entry frees the block.
  std::map<void*, std::unique_ptr<uint8_t[]>> ptrs_;
  // Open streams keyed by their ids.
  std::map<uint32_t, Stream> streams_;
  // The next id to give out, starting at 1.
  uint32_t nextStream_ = 1;
};

}  // namespace fl::handheld
