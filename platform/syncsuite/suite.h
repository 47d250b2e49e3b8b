// The Sync Suite: the desktop's objects for reaching the handheld during a
// HotSync (database query, database information, record and resource
// adapters, system), over the simulated handheld. The Suite's objects that
// need no handheld (user, install, utility: user_object.h,
// install_object.h, utility.h) live in the library without the simulator;
// this header includes them, so one include gives the whole Suite.
//
// Every operation either succeeds or raises SuiteError (number never 0,
// description never empty); each first asks the process's FaultPlan
// (suite_error.h), so a test can make any chosen call fail.
//
// The objects that reach the handheld work on a Session: the open device
// and the sync information of the running HotSync. HotSync Manager (or the
// conduit program it started) sets the process's current session; objects
// made with their default constructor use it, like objects created by a
// call site. Without a session those objects raise kErrNotConnected.
//
// Names and texts are UTF-8; on the handheld they are code-page bytes. A
// database name must be 1 to 31 code-page characters, hold no NUL and only
// characters of the code page (else kErrInvalidName; names are never cut).
//
// Write-back: creating and deleting a database, and calling an
// application, write the device folder back before they return; what an
// adapter writes is written back when the adapter closes (its closing call,
// or its release), so a database written record by record is written once.
// A process that dies loses at most the adapter's writes in progress; every
// database file stays whole.
//
// Values whose meaning is the Suite's own:
//   - open modes: 0x80 read, 0x40 write, 0x10 show secret records
//     (144 reads, 64 opens for deleting, 192 reads and writes);
//   - info value 1 = the modification number, info value 2 = the unique-id
//     seed of the database;
//   - the record adapter's settings (65000, 0), closing call (192) and
//     pre-delete call (0, 255), and the resource adapter's setting (192),
//     are checked (0..65535, 0..255) and recorded (Calls()); they change
//     nothing else. A record is always read whole;
//   - version pair 1 is the Suite's interface version, version pair 2 the
//     handheld's ROM version; the system value is the handheld's product id
//     and the system text its serial number; card values as
//     handheld::CardInfo describes them (device settings).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/civil_time.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite_admin/install_object.h"
#include "platform/syncsuite_admin/suite_error.h"
#include "platform/syncsuite_admin/user_object.h"
#include "platform/syncsuite_admin/users.h"
#include "platform/syncsuite_admin/utility.h"

namespace fl::syncsuite {

inline constexpr const char* kRecordAdapterProgId = "PDDirect.PDRecordAdapter";
inline constexpr const char* kResourceAdapterProgId = "PDDirect.PDResourceAdapter";

// Open modes of the query object.
inline constexpr int32_t kModeRead = 0x80;
inline constexpr int32_t kModeWrite = 0x40;
inline constexpr int32_t kModeExclusive = 0x20;
inline constexpr int32_t kModeSecret = 0x10;

// The handheld and the HotSync the objects work on.
class Session {
 public:
  Session(handheld::Device* device, SyncInformation sync);
  handheld::Device* Device() const { return device_; }
  const SyncInformation& Sync() const { return sync_; }
  void SetSync(SyncInformation sync) { sync_ = std::move(sync); }
  // One Suite call at a time per session.
  std::recursive_mutex& Mutex() { return mu_; }

 private:
  handheld::Device* device_;
  SyncInformation sync_;
  std::recursive_mutex mu_;
};

// The process's current session (nullptr: no HotSync is running here).
void SetCurrentSession(std::shared_ptr<Session> session);
std::shared_ptr<Session> CurrentSession();

// ---- database information ---------------------------------------------

// A snapshot of one database's information, taken by DbQuery::Information.
class DatabaseInformation {
 public:
  std::string Name() const;          // UTF-8
  uint32_t Creator() const;          // 32-bit code
  uint32_t Type() const;
  int32_t Version() const;
  int32_t Attributes() const;        // 1 resource, 0x200 launchable data, ...
  int32_t InfoValue1() const;        // the modification number
  base::CivilTime Created() const;
  base::CivilTime Modified() const;
  base::CivilTime BackedUp() const;
  int32_t InfoValue2() const;        // the unique-id seed
  int32_t AppInfoSize() const;
  int32_t SortInfoSize() const;
  bool IsRom() const { return rom_; }

 private:
  friend class DbQuery;
  std::string name_;
  uint32_t creator_ = 0, type_ = 0;
  int32_t version_ = 0, attributes_ = 0, modificationNumber_ = 0, uniqueIdSeed_ = 0;
  uint32_t created_ = 0, modified_ = 0, backedUp_ = 0;
  int32_t appInfoSize_ = 0, sortInfoSize_ = 0;
  bool rom_ = false;
};

// ---- adapters -----------------------------------------------------------

// One record as read next.
struct RecordRead {
  int32_t index = -1;       // -1 when the read went past the last record
  int32_t uniqueId = 0;
  int32_t category = 0;     // attribute byte & 0x0F
  int32_t attributes = 0;   // attribute byte & 0xF0 (deleted 0x80, dirty 0x40, secret 0x10)
  std::vector<uint8_t> data;
};

// A recorded call of the calls whose meaning is the Suite's (settings,
// closing, pre-delete).
struct AdapterCall {
  std::string what;  // "Setting", "Close", "PreDelete"
  int32_t a = 0, b = 0;
};

class RecordAdapter {
 public:
  ~RecordAdapter();
  RecordAdapter(const RecordAdapter&) = delete;
  RecordAdapter& operator=(const RecordAdapter&) = delete;

  // The data of the record at an index (kErrIndexOutOfRange,
  // kErrRecordDeleted for a record without data).
  std::vector<uint8_t> ReadByIndex(int32_t index);
  // The next record that has data, in index order, from the first; secret
  // records only with kModeSecret. The first read past the last record
  // returns index -1 and empty data, and from then on EndOfRecords is true.
  // Reading by index, reading the blocks and the settings do not move the
  // position.
  RecordRead ReadNext();
  // True once a read went past the last record, and for a closed adapter.
  bool EndOfRecords();
  // uniqueId 0 appends a new record; another id replaces that record's data
  // and attributes (kErrRecordNotFound when none). category 0..15;
  // attributes: the deleted, dirty and secret bits count. Returns the
  // record's unique id. Empty data gives a record without data.
  int32_t Write(int32_t uniqueId, int32_t category, int32_t attributes,
                std::span<const uint8_t> data);
  void PreDelete(int32_t first, int32_t last);
  std::vector<uint8_t> AppInfo();   // empty when there is none
  std::vector<uint8_t> SortInfo();
  void WriteAppInfo(std::span<const uint8_t> data);   // empty removes it
  void WriteSortInfo(std::span<const uint8_t> data);
  // The closing call: later calls raise kErrAdapterClosed.
  void Close(int32_t flags);
  void Setting(int32_t value);
  int32_t RecordCount();

  const std::vector<AdapterCall>& Calls() const { return calls_; }

 private:
  friend class DbQuery;
  RecordAdapter(std::shared_ptr<Session> session, handheld::OpenId ref, int32_t mode);
  handheld::Device& Dev();
  void CheckOpen();

  std::shared_ptr<Session> session_;
  handheld::OpenId ref_ = 0;
  int32_t mode_ = 0;
  uint16_t next_ = 0;      // next index ReadNext looks at
  bool end_ = false;
  bool closed_ = false;
  std::vector<AdapterCall> calls_;
};

class ResourceAdapter {
 public:
  ~ResourceAdapter();
  ResourceAdapter(const ResourceAdapter&) = delete;
  ResourceAdapter& operator=(const ResourceAdapter&) = delete;

  // Creates or replaces the resource (type as a 32-bit code, id 0..65535).
  void Write(uint32_t type, int32_t id, std::span<const uint8_t> data);
  void Setting(int32_t value);
  std::vector<uint8_t> Read(uint32_t type, int32_t id);  // kErrRecordNotFound when none
  int32_t ResourceCount();

  const std::vector<AdapterCall>& Calls() const { return calls_; }

 private:
  friend class DbQuery;
  ResourceAdapter(std::shared_ptr<Session> session, handheld::OpenId ref, int32_t mode);
  handheld::Device& Dev();

  std::shared_ptr<Session> session_;
  handheld::OpenId ref_ = 0;
  int32_t mode_ = 0;
  std::vector<AdapterCall> calls_;
};

// ---- database query -----------------------------------------------------

class DbQuery {
 public:
  DbQuery();  // the current session
  explicit DbQuery(std::shared_ptr<Session> session);

  // Names of the ROM (true) or RAM (false) databases, in index order.
  std::vector<std::string> ListNames(bool rom);
  // kErrNotFound for a missing database.
  DatabaseInformation Information(std::string_view name);
  // A record database through "PDDirect.PDRecordAdapter" (kErrWrongAdapter
  // for another ProgID or a resource database). Writing modes on a ROM or
  // read-only database: kErrReadOnly; a second writer: kErrOpenConflict.
  std::unique_ptr<RecordAdapter> Open(std::string_view name, std::string_view progId,
                                      int32_t mode);
  // A resource database through "PDDirect.PDResourceAdapter".
  std::unique_ptr<ResourceAdapter> OpenResources(std::string_view name, std::string_view progId,
                                                 int32_t mode);
  // creator and type as 4-character texts. kErrAlreadyExists when a
  // database of that name exists (nothing changes).
  std::unique_ptr<RecordAdapter> CreateRecordDatabase(std::string_view name,
                                                      std::string_view progId,
                                                      std::string_view creator,
                                                      std::string_view type, int32_t mode,
                                                      int32_t attributes, int32_t version,
                                                      int32_t reserved);
  std::unique_ptr<ResourceAdapter> CreateResourceDatabase(std::string_view name,
                                                          std::string_view progId,
                                                          std::string_view creator,
                                                          std::string_view type, int32_t mode,
                                                          int32_t attributes, int32_t version,
                                                          int32_t reserved);
  // kErrNotFound, kErrReadOnly (ROM), kErrDatabaseOpen.
  void Delete(std::string_view name);

 private:
  std::shared_ptr<Session> session_;
};

// ---- system -------------------------------------------------------------

struct HandheldUserInfo {
  std::string name;
  int32_t id = 0;
  int32_t number = 0;
};

// Card information; each value is its own call.
class CardInformation {
 public:
  int32_t ValueA();
  int32_t ValueB();
  int32_t ValueC();
  std::string Text();
  int32_t ValueD();
  int32_t ValueE();

 private:
  friend class System;
  handheld::CardInfo card_;
};

class System {
 public:
  System();  // the current session
  explicit System(std::shared_ptr<Session> session);

  handheld::VersionPair VersionPair1();
  handheld::VersionPair VersionPair2();
  // Runs the installed application of that creator and type ("appl") with
  // launch code 18 and the action and parameter in its parameter block
  // (handheld::SyncCallAppParams), synchronously. Returns the
  // application's result. kErrAppNotFound when it is not installed or not
  // runnable, kErrAppFailed when it ended abnormally.
  int32_t CallApplication(std::string_view creator, std::string_view type, int32_t action,
                          std::span<const uint8_t> param);
  HandheldUserInfo HandheldUser();
  // Card 0 only (kErrNoSuchCard).
  CardInformation CardInfo(int32_t card);
  SyncInformation SyncInfo();
  // The handheld's clock.
  base::CivilTime Clock();
  int32_t SystemValue();
  std::string SystemText();

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace fl::syncsuite
