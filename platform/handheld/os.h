// The handheld's system calls as on-device applications see them: Data
// Manager, Memory Manager, file streams, time, alarms, launches and
// application switching, sound, features, shared libraries and drawing.
//
// An application gets an Os& in every launch (app_registry.h) and calls
// nothing else. The calls keep the handheld's shapes (pointer out-arguments,
// status results) so application code reads like handheld code; the checks
// are stricter than a real handheld's:
//   - storage chunks change only through DmWrite/DmSet/DmStrCopy, which
//     refuse any byte past the chunk's end (kErrWriteOutOfBounds, nothing
//     written);
//   - chunks of 0 bytes are refused (DmNewRecord, DmResizeRecord,
//     DmNewHandle, DmNewResource with size 0 give kErrZeroSize);
//   - a locked chunk cannot be resized or freed;
//   - a handle, open reference or stream that is stale is an error, never a
//     crash.
// After each launch the device closes what the application left open
// (databases, streams, locks, records got for writing, MemPtrNew blocks,
// loose DmNewHandle chunks) and records each such leak as a fatal event.
//
// Only card 0 exists; every call with another card number fails with
// kErrRecordInWrongCard (or returns 0/none).
#pragma once

#include <cstdint>

#include "platform/handheld/palm_types.h"

namespace fl::handheld {

class Device;

// An open database (0 = none).
struct DmOpenRef {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const DmOpenRef&) const = default;
};

// A chunk: record, resource, application- or sort-information block, or a
// loose chunk from DmNewHandle. Its id is the chunk's LocalID.
struct MemHandle {
  LocalID id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const MemHandle&) const = default;
};
using MemPtr = void*;

// An open file stream (0 = none).
struct FileHand {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const FileHand&) const = default;
};

// State of DmGetNextDatabaseByTypeCreator between calls.
struct DmSearchState {
  uint32_t next = 0;
};

// File stream open modes (one of the first four, plus the flags).
inline constexpr uint32_t kFileModeReadOnly = 0x1;     // existing stream, read
inline constexpr uint32_t kFileModeReadWrite = 0x2;    // create or truncate, read and write
inline constexpr uint32_t kFileModeUpdate = 0x4;       // existing (or new) stream, keep content
inline constexpr uint32_t kFileModeAppend = 0x8;       // existing (or new) stream, write at end
inline constexpr uint32_t kFileModeDontOverwrite = 0x10;  // with ReadWrite: fail if it exists
inline constexpr uint32_t kFileModeExclusive = 0x20;
inline constexpr uint32_t kFileModeAnyTypeCreator = 0x40;  // an existing stream of any type/creator

enum class FileOrigin : uint8_t { kBeginning, kCurrent, kEnd };

// Largest block of a stream's database records.
inline constexpr uint32_t kFileBlockSize = 4096;

struct RectangleType {
  int16_t x = 0, y = 0, w = 0, h = 0;
};

// One sound command; only kSndCmdNoteOn is played (recorded).
inline constexpr uint8_t kSndCmdNoteOn = 1;
struct SndCommand {
  uint8_t cmd = kSndCmdNoteOn;
  int32_t param1 = 0;   // note-on: MIDI key
  uint16_t param2 = 0;  // note-on: duration, ms
  uint16_t param3 = 0;  // note-on: velocity
};

// Parameter block of launch code 18 (a call from a desktop conduit).
struct SyncCallAppParams {
  int32_t action = 0;
  const uint8_t* param = nullptr;  // the desktop's parameter bytes
  uint32_t paramSize = 0;
};

// Parameter block of launch codes 6 and 7 (an alarm).
struct AlarmLaunchParams {
  uint32_t ref = 0;
  uint32_t alarmSeconds = 0;
  bool purgeAlarm = false;  // code 6: the application may ask not to be sent code 7
};

class Os {
 public:
  virtual ~Os() = default;

  // ---- Data Manager: databases ----
  virtual LocalID DmFindDatabase(uint16_t card, const char* name) = 0;
  virtual uint16_t DmNumDatabases(uint16_t card) = 0;
  virtual LocalID DmGetDatabase(uint16_t card, uint16_t index) = 0;
  virtual Err DmCreateDatabase(uint16_t card, const char* name, uint32_t creator, uint32_t type,
                               bool resDB) = 0;
  virtual Err DmDeleteDatabase(uint16_t card, LocalID db) = 0;
  // nameP receives up to 32 bytes (the name and its NUL).
  virtual Err DmDatabaseInfo(uint16_t card, LocalID db, char* nameP, uint16_t* attributesP,
                             uint16_t* versionP, uint32_t* crDateP, uint32_t* modDateP,
                             uint32_t* bckUpDateP, uint32_t* modNumP, LocalID* appInfoIDP,
                             LocalID* sortInfoIDP, uint32_t* typeP, uint32_t* creatorP) = 0;
  // Null pointers leave a value unchanged.
  virtual Err DmSetDatabaseInfo(uint16_t card, LocalID db, const char* nameP,
                                const uint16_t* attributesP, const uint16_t* versionP,
                                const uint32_t* crDateP, const uint32_t* modDateP,
                                const uint32_t* bckUpDateP, const uint32_t* modNumP,
                                const LocalID* appInfoIDP, const LocalID* sortInfoIDP,
                                const uint32_t* typeP, const uint32_t* creatorP) = 0;
  virtual Err DmDatabaseSize(uint16_t card, LocalID db, uint32_t* numRecordsP,
                             uint32_t* totalBytesP, uint32_t* dataBytesP) = 0;
  // type or creator 0 matches any.
  virtual Err DmGetNextDatabaseByTypeCreator(bool newSearch, DmSearchState* stateP, uint32_t type,
                                             uint32_t creator, bool onlyLatestVers,
                                             uint16_t* cardNoP, LocalID* dbIDP) = 0;
  virtual DmOpenRef DmOpenDatabase(uint16_t card, LocalID db, uint16_t mode) = 0;
  virtual DmOpenRef DmOpenDatabaseByTypeCreator(uint32_t type, uint32_t creator, uint16_t mode) = 0;
  virtual Err DmOpenDatabaseInfo(DmOpenRef dbP, LocalID* dbIDP, uint16_t* openCountP,
                                 uint16_t* modeP, uint16_t* cardNoP, bool* resDBP) = 0;
  virtual Err DmCloseDatabase(DmOpenRef dbP) = 0;
  // The error of the last call that returned a null handle or reference.
  virtual Err DmGetLastErr() = 0;

  // ---- Data Manager: records ----
  virtual uint16_t DmNumRecords(DmOpenRef dbP) = 0;
  virtual Err DmRecordInfo(DmOpenRef dbP, uint16_t index, uint16_t* attrP, uint32_t* uniqueIDP,
                           LocalID* chunkIDP) = 0;
  virtual Err DmSetRecordInfo(DmOpenRef dbP, uint16_t index, const uint16_t* attrP,
                              const uint32_t* uniqueIDP) = 0;
  virtual Err DmFindRecordByID(DmOpenRef dbP, uint32_t uniqueID, uint16_t* indexP) = 0;
  // A record marked deleted gives no handle (kErrRecordDeleted), even when
  // it still has data: clear the mark (DmSetRecordInfo) to reach the data.
  virtual MemHandle DmQueryRecord(DmOpenRef dbP, uint16_t index) = 0;
  virtual MemHandle DmGetRecord(DmOpenRef dbP, uint16_t index) = 0;
  virtual Err DmReleaseRecord(DmOpenRef dbP, uint16_t index, bool dirty) = 0;
  virtual MemHandle DmNewRecord(DmOpenRef dbP, uint16_t* atP, uint32_t size) = 0;
  virtual MemHandle DmResizeRecord(DmOpenRef dbP, uint16_t index, uint32_t newSize) = 0;
  virtual Err DmRemoveRecord(DmOpenRef dbP, uint16_t index) = 0;
  virtual Err DmDeleteRecord(DmOpenRef dbP, uint16_t index) = 0;
  virtual Err DmArchiveRecord(DmOpenRef dbP, uint16_t index) = 0;
  // recordP is the start of a locked chunk (MemHandleLock, MemLocalIDToLockedPtr).
  virtual Err DmWrite(void* recordP, uint32_t offset, const void* srcP, uint32_t bytes) = 0;
  virtual Err DmSet(void* recordP, uint32_t offset, uint32_t bytes, uint8_t value) = 0;
  virtual Err DmStrCopy(void* recordP, uint32_t offset, const char* srcP) = 0;
  // A loose chunk in the database's storage, e.g. a new information block.
  virtual MemHandle DmNewHandle(DmOpenRef dbP, uint32_t size) = 0;

  // ---- Data Manager: resources ----
  virtual uint16_t DmNumResources(DmOpenRef dbP) = 0;
  // Searches every open resource database, the most recently opened first.
  virtual MemHandle DmGetResource(uint32_t type, uint16_t id) = 0;
  // Searches the most recently opened resource database only.
  virtual MemHandle DmGet1Resource(uint32_t type, uint16_t id) = 0;
  virtual MemHandle DmGetResourceIndex(DmOpenRef dbP, uint16_t index) = 0;
  // The index of a resource, by type and id (resH null) or by handle;
  // 0xFFFF when none.
  virtual uint16_t DmFindResource(DmOpenRef dbP, uint32_t type, uint16_t id, MemHandle resH) = 0;
  virtual Err DmResourceInfo(DmOpenRef dbP, uint16_t index, uint32_t* resTypeP, uint16_t* resIDP,
                             LocalID* chunkLocalIDP) = 0;
  virtual MemHandle DmNewResource(DmOpenRef dbP, uint32_t type, uint16_t id, uint32_t size) = 0;
  virtual MemHandle DmResizeResource(MemHandle resH, uint32_t newSize) = 0;
  virtual Err DmReleaseResource(MemHandle resH) = 0;
  virtual Err DmRemoveResource(DmOpenRef dbP, uint16_t index) = 0;

  // ---- Memory Manager ----
  virtual MemPtr MemHandleLock(MemHandle h) = 0;
  virtual Err MemHandleUnlock(MemHandle h) = 0;
  virtual Err MemPtrUnlock(MemPtr p) = 0;
  virtual uint32_t MemHandleSize(MemHandle h) = 0;
  // Frees a loose chunk (DmNewHandle) that was never attached.
  virtual Err MemHandleFree(MemHandle h) = 0;
  virtual LocalID MemHandleToLocalID(MemHandle h) = 0;
  // The handle of a chunk id (null for an id that names no chunk).
  virtual MemHandle MemLocalIDToGlobal(LocalID local, uint16_t card) = 0;
  // Locks the chunk of an id and gives its address (nullptr for none).
  virtual MemPtr MemLocalIDToLockedPtr(LocalID local, uint16_t card) = 0;
  virtual MemHandle MemPtrRecoverHandle(MemPtr p) = 0;
  // Dynamic memory of the application (freed after the launch at the latest).
  virtual MemPtr MemPtrNew(uint32_t size) = 0;
  virtual Err MemPtrFree(MemPtr p) = 0;

  // ---- File streams ----
  // A stream is a database with the stream attribute whose records hold its
  // bytes in blocks of at most kFileBlockSize. An existing stream whose type
  // or creator differs fails to open (unless kFileModeAnyTypeCreator).
  virtual FileHand FileOpen(uint16_t card, const char* name, uint32_t type, uint32_t creator,
                            uint32_t openMode, Err* errP) = 0;
  virtual Err FileClose(FileHand stream) = 0;
  virtual Err FileDelete(uint16_t card, const char* name) = 0;
  // Returns the number of whole objects read. A read that returns fewer
  // bytes than asked sets the end-of-file state.
  virtual int32_t FileRead(FileHand stream, void* bufP, int32_t objSize, int32_t numObj,
                           Err* errP) = 0;
  virtual int32_t FileWrite(FileHand stream, const void* dataP, int32_t objSize, int32_t numObj,
                            Err* errP) = 0;
  virtual Err FileSeek(FileHand stream, int32_t offset, FileOrigin origin) = 0;
  // The position; *fileSizeP the stream's size.
  virtual int32_t FileTell(FileHand stream, int32_t* fileSizeP, Err* errP) = 0;
  virtual bool FileEOF(FileHand stream) = 0;
  virtual Err FileError(FileHand stream) = 0;
  virtual Err FileClearerr(FileHand stream) = 0;
  // Clears the error and end-of-file state and goes to position 0.
  virtual Err FileRewind(FileHand stream) = 0;
  virtual Err FileTruncate(FileHand stream, int32_t newSize) = 0;
  // In destructive-read mode the blocks behind the read position are freed
  // as the stream is read.
  virtual Err FileSetDestructiveRead(FileHand stream, bool on) = 0;
  virtual Err FileFlush(FileHand stream) = 0;

  // ---- Time and alarms ----
  // The device clock: local time as seconds since 1904-01-01 00:00:00.
  virtual uint32_t TimGetSeconds() = 0;
  virtual void TimSetSeconds(uint32_t seconds) = 0;
  virtual uint32_t TimGetTicks() = 0;
  virtual uint16_t SysTicksPerSecond() = 0;
  // Waits on the device's host clock (a virtual clock in tests).
  virtual Err SysTaskDelay(int32_t ticks) = 0;
  // One alarm per application; seconds 0 clears it.
  virtual Err AlmSetAlarm(uint16_t card, LocalID dbID, uint32_t ref, uint32_t alarmSeconds,
                          bool quiet) = 0;
  virtual uint32_t AlmGetAlarm(uint16_t card, LocalID dbID, uint32_t* refP) = 0;

  // ---- Launches ----
  // Runs an application (by its database) with a launch code, now.
  virtual Err SysAppLaunch(uint16_t card, LocalID dbID, uint16_t launchFlags, uint16_t cmd,
                           void* cmdPBP, uint32_t* resultP) = 0;
  // Asks the system to switch to an application when this one quits
  // (recorded: Device::PendingSwitch and the event log).
  virtual Err SysUIAppSwitch(uint16_t card, LocalID dbID, uint16_t cmd, void* cmdPBP) = 0;
  virtual Err SysCurAppDatabase(uint16_t* cardNoP, LocalID* dbIDP) = 0;

  // ---- Sound and features ----
  // Recorded as an event (key, duration, velocity).
  virtual Err SndDoCmd(void* channelP, const SndCommand* cmdP, bool noWait) = 0;
  // (kSysFileCreator, kSysFtrNumROMVersion) is the ROM version.
  virtual Err FtrGet(uint32_t creator, uint16_t featureNum, uint32_t* valueP) = 0;

  // ---- Shared libraries ----
  // A library is loaded from a database of type "libr" whose resource
  // ("libr", 0) carries the simulator's library mark (app_registry.h); its
  // name comes from that mark. The library's entry points are the host's.
  virtual Err SysLibFind(const char* name, uint16_t* refNumP) = 0;
  virtual Err SysLibLoad(uint32_t libType, uint32_t libCreator, uint16_t* refNumP) = 0;
  virtual Err SysLibOpen(uint16_t refNum) = 0;
  virtual Err SysLibClose(uint16_t refNum, uint16_t* useCountP) = 0;
  virtual Err SysLibRemove(uint16_t refNum) = 0;

  // ---- Drawing (recorded in Device::DrawLog) ----
  virtual void WinDrawChars(const char* chars, int16_t len, int16_t x, int16_t y) = 0;
  virtual void WinDrawInvertedChars(const char* chars, int16_t len, int16_t x, int16_t y) = 0;
  virtual void WinEraseRectangle(const RectangleType* rP, uint16_t cornerDiam) = 0;
  virtual void WinDrawRectangle(const RectangleType* rP, uint16_t cornerDiam) = 0;
  virtual void WinEraseWindow() = 0;
  virtual void WinDrawBitmap(const void* bitmapP, int16_t x, int16_t y) = 0;
};

}  // namespace fl::handheld
