// Opening a device from its folder, writing back what changed, importing
// and exporting databases as file images.
#include "platform/handheld/device.h"

#include <algorithm>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"

namespace fl::handheld {

namespace fs = std::filesystem;

// Only a name base::IsPlainFileName accepts is joined under base::HandheldFolder(). The folder is
// only named here; nothing checks that a device lives there.
fs::path Device::FolderForName(std::string_view name) {
  if (!base::IsPlainFileName(name))
    throw DeviceError("\"" + std::string(name) + "\" is not a usable handheld name");
  return base::HandheldFolder() / std::string(name);
}

// Delegates to DeviceStore, so a folder can be tested before any Device exists.
bool Device::IsDeviceFolder(const fs::path& folder) { return DeviceStore::IsDeviceFolder(folder); }

void Device::Create(const fs::path& folder, const DeviceSettings& settings) {
  DeviceStore::Create(folder, FormatSettings(settings));
}

// Card gets the device and a callback that returns ClockSeconds(), so the card's time source is
// the device clock with its offset, not the host clock.
Device::Device(std::unique_ptr<DeviceStore> store, base::Clock& clock)
    : Card(*this, [this] { return ClockSeconds(); }), store_(std::move(store)), clock_(&clock) {}

std::unique_ptr<Device> Device::Open(const fs::path& folderIn, base::Clock& clock) {
  // Normalizing first gives relative spellings or spellings with "." and ".." of one folder the
  // same Folder() value.
  const fs::path folder = fs::absolute(folderIn).lexically_normal();
  // The constructor is private, so std::make_unique cannot reach it. If DeviceStore::Open throws,
  // no Device is built.
  std::unique_ptr<Device> dev(new Device(DeviceStore::Open(folder), clock));
  // Settings load before databases because LoadSettings sets the storage and chunk limits that the
  // database images are taken in under.
  dev->LoadSettings();
  dev->LoadDatabases();
  return dev;
}

// Flush can throw DeviceError, and a destructor must not let it escape. Failures are swallowed
// here, and changes that failed stay unwritten.
Device::~Device() {
  try {
    Flush();
  } catch (...) {
    // Nothing more can be done here; every database file is still whole.
  }
}

void Device::LoadSettings() {
  settings_ = ParseSettings(store_->ReadSettings(), store_->SettingsFile());
  // The card's limits mirror settings_. Any code that replaces settings_ has to call SetLimits
  // again, as SetSettings does.
  SetLimits({settings_.storageLimit, settings_.chunkLimit});
}

void Device::WriteSettings() {
  // settingsDirty_ is cleared only after the store write returns. A throw leaves it set, so the
  // next Flush tries again.
  store_->WriteSettings(FormatSettings(settings_));
  settingsDirty_ = false;
}

void Device::SetSettings(const DeviceSettings& settings) {
  settings_ = settings;
  SetLimits({settings_.storageLimit, settings_.chunkLimit});
  // The settings are written at once rather than left to Flush, so a write failure throws to the
  // caller of SetSettings.
  WriteSettings();
}

void Device::LoadDatabases() {
  // One buffer is reused for every file. The span read into it is used only within its own
  // iteration.
  std::vector<uint8_t> buffer;
  // The order of the listed files matters: on a duplicate name, the file handled later replaces
  // the earlier one.
  for (const auto& f : store_->DatabaseFiles(problems_)) {
    // NoteOrder runs before the read, so a file that fails to load still counts toward the orders
    // seen.
    NoteOrder(f.seq);
    std::span<const uint8_t> bytes;
    try {
      bytes = store_->ReadDatabaseFile(f.path, buffer);
    } catch (const std::exception& e) {
      problems_.push_back({f.path, e.what()});
      continue;
    }
    auto db = std::make_unique<Db>();
    std::string why;
    // An image that cannot be taken in is recorded with its reason and skipped. The device opens
    // anyway.
    if (DatabaseFromImage(bytes, f.rom, *db, &why) != kErrNone) {
      problems_.push_back({f.path, why});
      continue;
    }
    // As loaded, the database matches its file: it is not dirty, and storedAs records which file a
    // later write replaces.
    db->order = f.seq;
    db->storedAs = f.path;
    db->dirty = false;
    // Two files of one name: the later one is the copy an interrupted
    // replacement wrote; the earlier one goes.
    if (const LocalID old = FindDatabase(db->info.name)) {
      Db* o = FindDb(old);
      // A ROM and a RAM database of one name are never merged. The one read now is dropped with
      // its chunks freed, and the one loaded first stays.
      if (o->info.rom != db->info.rom) {
        problems_.push_back(
            {f.path, "a database of that name is in " + std::string(o->info.rom ? "ROM" : "RAM") + "; ignored"});
        FreeChunksOf(*db);
        continue;
      }
      problems_.push_back({o->storedAs, "older copy of a database replaced by " + f.path.filename().string() +
                                            "; removed"});
      // The earlier file is removed here. storedAs is cleared before DeleteDatabase, so the
      // deleted entry carries no file for RemoveDeletedFiles to remove again.
      store_->RemoveFile(o->storedAs);
      o->storedAs.clear();
      DeleteDatabase(old);
    }
    InsertDatabase(std::move(db));
  }
  // Empties the deleted list, so replaced copies whose files are already gone never reach
  // orphanFiles_.
  TakeDeleted();
}

fs::path Device::FileFor(const Db& db) const {
  // The path follows the current rom flag, order, name and kind. After a rename the database maps
  // to a new file, and storedAs still names the old one.
  return store_->DatabasePath(db.info.rom, db.order, db.info.name, db.resource);
}

fs::path Device::FileOf(LocalID id) const {
  const Db* db = FindDb(id);
  return db ? FileFor(*db) : fs::path();
}

void Device::StoreDatabase(Db& db) {
  // dirty is cleared only if WriteDatabase returns. A throw leaves the database dirty for the next
  // Flush.
  store_->WriteDatabase(db.storedAs, FileFor(db), ImageOf(db), *this);
  db.dirty = false;
}

bool Device::RemoveDeletedFiles() {
  for (auto& gone : TakeDeleted())
    if (!gone->storedAs.empty()) orphanFiles_.push_back(gone->storedAs);
  // A path leaves the list only when RemoveFile reports success. A failed removal is tried again
  // on the next call.
  std::erase_if(orphanFiles_, [&](const fs::path& f) { return store_->RemoveFile(f); });
  return orphanFiles_.empty();
}

void Device::Flush() {
  std::string failures;
  // Failure messages are joined with "; ". Every dirty database is still tried after one fails.
  auto failed = [&](const std::string& what) { failures += (failures.empty() ? "" : "; ") + what; };
  for (const auto& db : AllDatabases()) {
    if (!db->dirty) continue;
    try {
      StoreDatabase(*db);
    } catch (const std::exception& e) {
      failed(e.what());
    }
  }
  // The result is ignored: a file left behind is retried on the next Flush and does not make this
  // one throw.
  RemoveDeletedFiles();
  if (settingsDirty_) {
    try {
      WriteSettings();
    } catch (const std::exception& e) {
      failed(e.what());
    }
  }
  if (!failures.empty()) throw DeviceError(failures);
}

void Device::SaveAll() {
  for (const auto& db : AllDatabases()) db->dirty = true;
  settingsDirty_ = true;
  Flush();
}

Err Device::ImportImage(std::span<const uint8_t> bytes, bool rom, LocalID* id, std::string* why) {
  auto db = std::make_unique<Db>();
  if (Err e = DatabaseFromImage(bytes, rom, *db, why)) return e;
  // Every refusal after parsing must free the image's chunks, or they stay counted against
  // storage.
  auto refuse = [&](Err e, const char* text) {
    FreeChunksOf(*db);
    if (why) *why = text;
    return e;
  };
  const LocalID old = FindDatabase(db->info.name);
  const Db* o = FindDb(old);
  // A ROM database is never replaced, a RAM one is never replaced by a ROM import, and an open one
  // is never replaced.
  if (o && o->info.rom) return refuse(kErrAlreadyExists, "a ROM database of that name exists");
  if (o && rom) return refuse(kErrAlreadyExists, "a RAM database of that name exists");
  if (o && IsOpen(old)) return refuse(kErrDatabaseOpen, "the database it replaces is open");
  // The image's chunks are taken already; the database it replaces gives
  // its storage back.
  uint64_t oldBytes = 0;
  if (o) {
    // oldBytes is what the replaced database gives back. For example, records of 100 and 200 bytes
    // plus a 50-byte appInfo give 350.
    for (const auto& r : o->records) oldBytes += ChunkSize(r.chunk);
    for (const auto& r : o->resources) oldBytes += ChunkSize(r.chunk);
    oldBytes += ChunkSize(o->info.appInfo) + ChunkSize(o->info.sortInfo);
  }
  // Only RAM imports are checked. For example, with 1000 used including the new image, 200 in the
  // old database and a limit of 900, 800 is within the limit.
  if (!rom && StorageUsed() - oldBytes > Limits().storage)
    return refuse(kErrMemory, "not enough storage on the handheld");
  // NextOrder gives the new file an order after the one it replaces, so the next load keeps this
  // one.
  db->order = NextOrder();
  db->dirty = true;
  Db* added = InsertDatabase(std::move(db));
  // The new file first, then the old one goes: a crash in between leaves
  // both, and the next load keeps the newer.
  try {
    StoreDatabase(*added);
  } catch (const std::exception& e) {
    // When the write fails, only the new database is deleted and its file removed. The old
    // database and its file stay as they were.
    DeleteDatabase(added->id);
    RemoveDeletedFiles();
    if (why) *why = e.what();
    return kErrCorruptDatabase;
  }
  if (id) *id = added->id;
  // The old database is deleted only after the new file is written.
  if (old) {
    DeleteDatabase(old);
    RemoveDeletedFiles();
  }
  return kErrNone;
}

Err Device::ImportFile(const fs::path& file, bool rom, LocalID* id, std::string* why) {
  std::vector<uint8_t> bytes;
  try {
    bytes = base::ReadWholeFile(file);
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return kErrCantOpen;
  }
  return ImportImage(bytes, rom, id, why);
}

Err Device::ExportImage(LocalID id, std::vector<uint8_t>& bytes) const {
  const Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  // A failed serialization becomes kErrCorruptDatabase. bytes is left untouched on every error.
  auto out = pdb::SerializePdbView(ImageOf(*db));
  if (!out) return kErrCorruptDatabase;
  bytes = std::move(*out);
  return kErrNone;
}

}  // namespace fl::handheld
