// The simulated handheld: card 0 with its databases (card.h), and the
// device around it: the folder it lives in (device_store.h), its settings,
// clock and alarms, the applications it launches, what it did (events,
// drawing) and the tests' fault hooks. The desktop face (the Sync Suite,
// HotSync, palmdev) and the handheld calls of applications (os.h) both work
// on this one object.
//
// One concern per file:
//   card.cc, card_records.cc,     the Data Manager: databases and open
//   card_resources.cc,            references, records, resources, chunks
//   card_chunks.cc, chunk_heap.cc
//   database_image.cc             a database as a PDB/PRC file image and back
//   device_store.cc               the folder: lock, files, atomic writes
//   device_settings.cc            the settings and their file
//   device.cc                     opening a device, writing back, import, export
//   device_clock.cc               the device clock and alarms
//   launch.cc, app_registry.cc    launches and the applications that run
//   device_events.cc              the recorded events
//   os*.cc                        the handheld calls of applications (os.h)
//   file_stream.cc                their file streams
//   fault_hooks.h                 the tests' fault hooks
//
// Every change to a database is written back by Flush() (the desktop face
// flushes after each operation, a launch when the application returns), one
// whole file at a time: a process killed at any moment leaves every
// database there once, whole, old or new.
//
// Database names on the device are code-page bytes (what the handheld
// holds); the desktop face converts from and to UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/handheld/card.h"
#include "platform/handheld/device_events.h"
#include "platform/handheld/device_settings.h"
#include "platform/handheld/device_store.h"
#include "platform/handheld/fault_hooks.h"
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

class Os;

class Device : public FaultHooks, public Card {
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

  const std::filesystem::path& Folder() const { return store_->Folder(); }
  const std::vector<LoadProblem>& LoadProblems() const { return problems_; }

  // ---- settings (device.cc) ----
  const DeviceSettings& Settings() const { return settings_; }
  // Replaces the settings and writes them at once.
  void SetSettings(const DeviceSettings& settings);

  // ---- clock and alarms (device_clock.cc) ----
  base::Clock& HostClock() const { return *clock_; }
  // The device clock as Palm seconds (local time, 1904 epoch).
  uint32_t ClockSeconds() const;
  // Sets the device clock (keeps the offset to the host clock).
  void SetClockSeconds(uint32_t seconds);
  // System ticks: 100 per second of the host clock's elapsed time.
  uint32_t Ticks() const;
  static constexpr uint32_t kTicksPerSecond = 100;
  // One alarm per application; seconds 0 removes the alarm of that creator.
  void SetAlarm(uint32_t creator, uint32_t seconds, uint32_t ref, bool quiet);
  std::optional<Alarm> GetAlarm(uint32_t creator) const;
  // Alarms the device clock has reached, earliest first.
  std::vector<Alarm> DueAlarms() const;
  // Delivers every due alarm: launch code 6, then 7, to its application,
  // removing the alarm first. Returns how many were delivered.
  int FireDueAlarms();

  // ---- applications (launch.cc) ----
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

  // ---- recorded effects (device_events.cc) ----
  void RecordEvent(const DeviceEvent& e);
  const std::vector<DeviceEvent>& Events() const { return events_; }
  std::vector<DrawCall>& DrawLog() { return draws_; }
  void RecordSwitch(uint32_t creator, uint16_t cmd);

  // ---- writing back, import and export (device.cc) ----
  // Writes every changed database and the settings, and removes the files
  // of deleted databases. Throws DeviceError naming what failed (the rest
  // is still written).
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
  // The file that holds (or, before its first write, will hold) a database.
  std::filesystem::path FileOf(LocalID db) const;
  // The file name part of a database name ("%XX" for unsafe bytes).
  static std::string EncodeName(std::string_view name) { return DeviceStore::EncodeName(name); }

 private:
  Device(std::unique_ptr<DeviceStore> store, base::Clock& clock);

  void LoadSettings();
  void WriteSettings();
  void LoadDatabases();
  // Writes one database back to its file (throws DeviceError).
  void StoreDatabase(Db& db);
  // Removes the files of databases deleted since the last call; a file that
  // cannot go is tried again at the next. False when one is left.
  bool RemoveDeletedFiles();
  std::filesystem::path FileFor(const Db& db) const;
  Err LaunchDatabase(LocalID appDb, uint16_t cmd, void* paramBlock, uint16_t flags, uint32_t* result);

  struct Library {
    std::string name;
    LocalID db = 0;
    uint16_t uses = 0;
  };
  friend class DeviceOs;

  std::unique_ptr<DeviceStore> store_;
  base::Clock* clock_;
  DeviceSettings settings_;
  bool settingsDirty_ = false;
  std::vector<LoadProblem> problems_;
  std::vector<std::filesystem::path> orphanFiles_;  // files of deleted databases still there
  std::map<uint16_t, Library> libs_;
  uint16_t nextLib_ = 1;
  std::vector<uint32_t> launchStack_;
  std::optional<std::pair<uint32_t, uint16_t>> pendingSwitch_;
  std::vector<DeviceEvent> events_;
  std::vector<DrawCall> draws_;
};

}  // namespace fl::handheld
