// The simulated handheld: card 0 with its record and resource databases,
// chunks with local ids, open references, the device clock, alarms, the
// event log, and the folder it lives in.
//
// Device folder (one folder per device, usually HandheldFolder()/<name>):
//   device.txt     settings: user, ids, ROM version, version pairs, system
//                  value and text, card 0, clock offset, storage limits,
//                  alarms (text, one "key=value" per line, see device.cc)
//   device.lock    held with flock() by the one process that has the device
//   rom/, ram/     one PDB (record database) or PRC (resource database)
//                  file per database: "<seq>-<encoded name>.pdb|.prc".
//                  <seq> (six digits or more) gives the index order: ROM
//                  databases first, then RAM databases, each by <seq>.
//                  <encoded name> is the database name with every byte but
//                  [A-Za-z0-9 _-] written as %XX, so no name can form a path.
//                  The true name is the one in the file's header.
//   events.log     what the device did that has no storage: sounds,
//                  application switches, launches, alarms, fatal errors
//
// Every change to a database is written back by Flush() (the desktop face
// flushes after each operation, a launch when the application returns), one
// whole file at a time through a temporary file and a rename: a process
// killed at any moment leaves every database file whole, old or new.
//
// Database names on the device are code-page bytes (what the handheld
// holds); the desktop face converts from and to UTF-8.
#pragma once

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

#include "platform/base/clock.h"
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

class Os;

struct VersionPair {
  int16_t first = 0;
  int16_t second = 0;
  bool operator==(const VersionPair&) const = default;
};

// Card 0 as the desktop sees it. The six values are the card's facts the
// Sync Suite reports: A the card number, B the ROM size in KB, C the RAM
// size in KB, the card's name, D the card version, E the creation date of
// the card (Palm seconds).
struct CardInfo {
  int32_t valueA = 0;        // card number
  int32_t valueB = 4096;     // ROM size, KB
  int32_t valueC = 16384;    // RAM size, KB
  std::string text = "PalmCard";
  int32_t valueD = 1;        // card version
  int32_t valueE = 0;        // creation date of the card
  bool operator==(const CardInfo&) const = default;
};

// The user the handheld was last synchronized with.
struct HandheldUser {
  std::string name;     // UTF-8 (the desktop's view)
  uint32_t id = 0;
  uint32_t number = 0;  // the id of the desktop it last synchronized with
  bool operator==(const HandheldUser&) const = default;
};

struct Alarm {
  uint32_t creator = 0;   // application the alarm belongs to
  uint32_t seconds = 0;   // device clock, Palm seconds
  uint32_t ref = 0;       // passed back in the launch
  bool quiet = false;
  bool operator==(const Alarm&) const = default;
};

struct DeviceSettings {
  HandheldUser user;
  uint32_t romVersion = MakeRomVersion(4, 1);
  VersionPair versionPair1{1, 2};  // the Sync Suite's interface version
  VersionPair versionPair2{4, 1};  // the handheld's ROM version, major and minor
  int32_t systemValue = 0;         // the handheld's product id
  std::string systemText;          // the handheld's serial number text (UTF-8)
  CardInfo card;
  // Device clock = the host clock's local time + this many seconds.
  int64_t clockOffset = 0;
  // RAM for chunks of RAM databases and loose chunks, in bytes.
  uint64_t storageLimit = 64ull << 20;
  // Largest chunk (record, resource, block) in bytes.
  uint32_t chunkLimit = 65535;
  std::vector<Alarm> alarms;  // at most one per creator
  bool operator==(const DeviceSettings&) const = default;
};

// A database file that could not be loaded; the device opened without it.
struct LoadProblem {
  std::filesystem::path file;
  std::string reason;
};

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

// What DatabaseSetInfo changes; unset fields stay. The resource and open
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

// Something the device did that leaves no trace in storage.
struct DeviceEvent {
  enum class Kind { kSound, kAppSwitch, kLaunch, kAlarm, kFatal, kNote };
  Kind kind = Kind::kNote;
  uint32_t creator = 0;
  uint32_t a = 0, b = 0, c = 0;  // sound: key, ms, velocity; switch/launch: launch code
  std::string text;
};
std::string EventText(const DeviceEvent& e);

// One drawing call of an application (the screen is recorded, not drawn).
struct DrawCall {
  enum class Op { kChars, kInvertedChars, kEraseRect, kEraseWindow, kFillRect, kBitmap };
  Op op = Op::kChars;
  int16_t x = 0, y = 0, w = 0, h = 0;
  std::string text;  // code-page bytes for kChars/kInvertedChars
};

// An open reference to a database (0 = none).
using OpenId = uint32_t;

class Device {
 public:
  // Makes a new device folder with the given settings and no databases.
  // Throws DeviceError when the folder holds a device already.
  static void Create(const std::filesystem::path& folder, const DeviceSettings& settings = {});
  // Opens a device folder, taking its lock. Throws DeviceError when the
  // folder is no device or another process holds it. Database files that
  // cannot be read are reported in LoadProblems() and skipped.
  static std::unique_ptr<Device> Open(const std::filesystem::path& folder,
                                      base::Clock& clock = base::DefaultClock());
  // HandheldFolder()/<name>; throws DeviceError for a name that is not a
  // plain file name.
  static std::filesystem::path FolderForName(std::string_view name);
  static bool IsDeviceFolder(const std::filesystem::path& folder);

  // Writes back what is left and releases the lock.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  const std::vector<LoadProblem>& LoadProblems() const { return problems_; }

  // ---- settings and clock ----
  const DeviceSettings& Settings() const { return settings_; }
  // Replaces the settings and writes them at once.
  void SetSettings(const DeviceSettings& settings);
  base::Clock& HostClock() const { return *clock_; }
  // The device clock as Palm seconds (local time, 1904 epoch).
  uint32_t ClockSeconds() const;
  // Sets the device clock (keeps the offset to the host clock).
  void SetClockSeconds(uint32_t seconds);
  // System ticks: 100 per second of the host clock's elapsed time.
  uint32_t Ticks() const;
  static constexpr uint32_t kTicksPerSecond = 100;

  // ---- databases (card 0) ----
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
  // Records or resources, bytes of all chunks (blocks included), bytes of
  // the data only.
  Err DatabaseSize(LocalID db, uint32_t* count, uint32_t* totalBytes, uint32_t* dataBytes) const;
  bool IsOpen(LocalID db) const;

  // ---- open references ----
  // kModeReadOnly / kModeReadWrite (+kModeExclusive, kModeShowSecret).
  // Writing is refused for ROM and read-only databases; a second writer,
  // or any open of a database opened exclusively, is refused.
  Err OpenDatabase(LocalID db, uint16_t mode, OpenId* ref, uint32_t owner = 0);
  // Releases records still got and locks still held through this reference.
  Err CloseDatabase(OpenId ref);
  LocalID DatabaseOf(OpenId ref) const;  // 0 for a stale reference
  uint16_t ModeOf(OpenId ref) const;
  // Open references, newest first (the resource search order).
  std::vector<OpenId> OpenReferences() const;
  // Open references made on behalf of an owner (a launched application).
  std::vector<OpenId> ReferencesOf(uint32_t owner) const;

  // ---- records ----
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
  // not busy. For the desktop face and for loading.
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

  // ---- resources ----
  Err NumResources(OpenId ref, uint16_t* count) const;
  Err ResourceInfo(OpenId ref, uint16_t index, uint32_t* type, uint16_t* id, LocalID* chunk) const;
  Err FindResource(OpenId ref, uint32_t type, uint16_t id, uint16_t* index) const;
  // A new resource of `size` zeroed bytes (appended).
  Err NewResource(OpenId ref, uint32_t type, uint16_t id, uint32_t size, LocalID* chunk);
  // Creates or replaces a resource with the given bytes.
  Err PutResource(OpenId ref, uint32_t type, uint16_t id, std::span<const uint8_t> data);
  Err ResizeResource(OpenId ref, uint16_t index, uint32_t newSize, LocalID* chunk);
  Err RemoveResource(OpenId ref, uint16_t index);

  // ---- chunks ----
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
  // (kErrWriteOutOfBounds, nothing written) and chunks of ROM databases.
  Err WriteChunk(LocalID chunk, uint32_t offset, const void* src, uint32_t bytes);
  Err FillChunk(LocalID chunk, uint32_t offset, uint8_t value, uint32_t bytes);
  // The database a chunk belongs to (0 for a loose chunk).
  LocalID OwnerOf(LocalID chunk) const;
  uint64_t StorageUsed() const { return used_; }

  // ---- alarms (one per application) ----
  // seconds 0 removes the alarm of that creator.
  void SetAlarm(uint32_t creator, uint32_t seconds, uint32_t ref, bool quiet);
  std::optional<Alarm> GetAlarm(uint32_t creator) const;
  // Alarms the device clock has reached, earliest first.
  std::vector<Alarm> DueAlarms() const;
  // Delivers every due alarm: launch code 6, then 7, to its application,
  // removing the alarm first. Returns how many were delivered.
  int FireDueAlarms();

  // ---- applications ----
  // The installed application database of a creator (type "appl", highest
  // version), or 0.
  LocalID FindApplication(uint32_t creator) const;
  // True when that database carries the simulator's mark (app_registry.h).
  bool IsRunnable(LocalID appDb) const;
  // Runs the application of `creator` with a launch code, synchronously, in
  // this process. Err: kErrAppNotFound, kErrAppNotRunnable,
  // kErrNoImplementation, kErrAppFailed (the application threw). Databases
  // it changed are written back before this returns.
  Err Launch(uint32_t creator, uint16_t cmd, void* paramBlock, uint16_t flags, uint32_t* result);
  // The application running now (innermost launch), 0 outside launches.
  uint32_t CurrentApplication() const;
  // The last application switch asked for, if any (creator, launch code).
  std::optional<std::pair<uint32_t, uint16_t>> PendingSwitch() const { return pendingSwitch_; }
  void ClearPendingSwitch() { pendingSwitch_.reset(); }
  // An Os face over this device for code outside a launch (tools, tests).
  std::unique_ptr<Os> MakeOs(uint32_t creator = 0);

  // ---- recorded effects ----
  void RecordEvent(const DeviceEvent& e);
  const std::vector<DeviceEvent>& Events() const { return events_; }
  std::vector<DrawCall>& DrawLog() { return draws_; }
  void RecordSwitch(uint32_t creator, uint16_t cmd);

  // ---- fault injection (tests) ----
  // The n-th allocation from now (1 = the next) fails with kErrMemory.
  void FailAllocation(uint32_t nth) { failAllocationIn_ = nth; }

  // ---- persistence ----
  // Writes every changed database and the settings.
  void Flush();
  // Rewrites every database file and the settings, changed or not.
  void SaveAll();
  // Imports a PDB/PRC file image as a database: replaces a RAM database of
  // the same name, refuses to replace a ROM one. Written back at once.
  // Err kErrAlreadyExists (a ROM database of that name), kErrCorruptDatabase
  // (the bytes are no valid database), kErrInvalidDatabaseName, kErrMemory.
  Err ImportImage(std::span<const uint8_t> bytes, bool rom, LocalID* id, std::string* why);
  Err ImportFile(const std::filesystem::path& file, bool rom, LocalID* id, std::string* why);
  // The database as a PDB/PRC file image.
  Err ExportImage(LocalID db, std::vector<uint8_t>& bytes) const;
  // The file holding a database.
  std::filesystem::path FileOf(LocalID db) const;
  // The file name part of a database name ("%XX" for unsafe bytes).
  static std::string EncodeName(std::string_view name);

  struct Impl;

 private:
  Device(std::filesystem::path folder, base::Clock& clock);

  struct Chunk {
    std::vector<uint8_t> bytes;
    uint16_t locks = 0;
    LocalID owner = 0;       // database; 0 for a loose chunk
    uint32_t looseOwner = 0; // creator that made a loose chunk
    bool counted = false;    // counts against the storage limit (RAM)
  };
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
    uint64_t seq = 0;
    std::filesystem::path file;  // current file ("" before first write)
    bool dirty = false;
  };
  struct OpenRef {
    LocalID db = 0;
    uint16_t mode = 0;
    uint32_t owner = 0;
  };
  struct Library {
    std::string name;
    LocalID db = 0;
    uint16_t uses = 0;
  };

  Db* FindDb(LocalID id);
  const Db* FindDb(LocalID id) const;
  Chunk* FindChunk(LocalID id);
  const Chunk* FindChunk(LocalID id) const;
  Err RefDb(OpenId ref, Db** db, bool forWrite);
  // The record at `index` of a record database opened for writing.
  Err WritableRecord(OpenId ref, uint16_t index, Db** db, RecordSlot** slot);
  // Frees a record's data; fails while it is locked.
  Err FreeRecordData(RecordSlot* r);
  Err RefDb(OpenId ref, const Db** db) const;
  Err Allocate(Db* db, uint32_t size, LocalID* chunk, uint32_t looseOwner = 0);
  void FreeChunk(LocalID chunk);
  Err CheckName(std::string_view name, LocalID except) const;
  void Touch(Db* db);
  LocalID NextLocalId() { return nextLocal_++; }
  void LoadFolder();
  void LoadSettings();
  void WriteSettings();
  void WriteDb(Db* db);
  Err ImageToDb(std::span<const uint8_t> bytes, bool rom, Db& out, std::string* why,
                LocalID reuse);
  std::filesystem::path FileFor(const Db& db) const;
  void AppendEventLine(const DeviceEvent& e);
  Err LaunchDatabase(LocalID appDb, uint16_t cmd, void* paramBlock, uint16_t flags,
                     uint32_t* result);

  friend class DeviceOs;
  friend struct Impl;

  std::filesystem::path folder_;
  base::Clock* clock_;
  int lockFd_ = -1;
  DeviceSettings settings_;
  bool settingsDirty_ = false;
  std::vector<LoadProblem> problems_;
  std::vector<std::unique_ptr<Db>> dbs_;  // index order: ROM first, then RAM
  std::unordered_map<LocalID, std::unique_ptr<Chunk>> chunks_;
  std::unordered_map<const void*, LocalID> lockedAt_;
  std::map<OpenId, OpenRef> opens_;
  std::vector<std::filesystem::path> orphanFiles_;  // files of deleted databases
  LocalID nextLocal_ = 1;
  OpenId nextOpen_ = 1;
  uint64_t nextSeq_ = 1;
  uint64_t used_ = 0;
  uint32_t failAllocationIn_ = 0;
  std::map<uint16_t, Library> libs_;
  uint16_t nextLib_ = 1;
  std::vector<uint32_t> launchStack_;
  std::optional<std::pair<uint32_t, uint16_t>> pendingSwitch_;
  std::vector<DeviceEvent> events_;
  std::vector<DrawCall> draws_;
};

}  // namespace fl::handheld
