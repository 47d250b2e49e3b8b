#include "platform/syncsuite/suite.h"

#include <algorithm>
#include <mutex>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/handheld/os.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

namespace {

std::mutex& SessionMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<Session>& SessionSlot() {
  static std::shared_ptr<Session> s;
  return s;
}

std::shared_ptr<Session> RequireSession(std::shared_ptr<Session> s) {
  if (!s || !s->Device()) Raise(kErrNotConnected);
  return s;
}

// The Suite's error for a handheld status.
[[noreturn]] void RaiseHandheld(hh::Err e) {
  switch (e) {
    case hh::kErrCantFind: Raise(kErrNotFound);
    case hh::kErrAlreadyExists: Raise(kErrAlreadyExists);
    case hh::kErrInvalidDatabaseName: Raise(kErrInvalidName);
    case hh::kErrROMBased:
    case hh::kErrReadOnly: Raise(kErrReadOnly);
    case hh::kErrDatabaseOpen:
    case hh::kErrChunkLocked: Raise(kErrDatabaseOpen);
    case hh::kErrMemory: Raise(kErrStorageFull);
    case hh::kErrIndexOutOfRange: Raise(kErrIndexOutOfRange);
    case hh::kErrRecordDeleted: Raise(kErrRecordDeleted);
    case hh::kErrAlreadyOpenForWrites:
    case hh::kErrOpenedByAnotherTask: Raise(kErrOpenConflict);
    case hh::kErrUniqueIDNotFound: Raise(kErrRecordNotFound);
    case hh::kErrNotRecordDB:
    case hh::kErrNotResourceDB: Raise(kErrWrongAdapter);
    case hh::kErrAppNotFound:
    case hh::kErrAppNotRunnable:
    case hh::kErrNoImplementation: Raise(kErrAppNotFound, hh::ErrText(e));
    case hh::kErrAppFailed: Raise(kErrAppFailed);
    default: Raise(kErrHandheld, hh::ErrText(e));
  }
}

void Check(hh::Err e) {
  if (e != hh::kErrNone) RaiseHandheld(e);
}

// Writes back what the call changed.
void FlushDevice(hh::Device& dev) {
  try {
    dev.Flush();
  } catch (const std::exception& e) {
    Raise(kErrHandheld, e.what());
  }
}

// A UTF-8 database name as the handheld's bytes: 1..31 characters of the
// code page, no NUL. Never cut.
std::string DeviceName(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto ch = base::AnsiCodec::NextUtf8Char(utf8, i);
    if (!ch) Raise(kErrInvalidName, "the name is not valid text");
    const auto b = base::AnsiCodec::ByteOf(*ch);
    if (!b) Raise(kErrInvalidName, "the name holds a character the handheld cannot store");
    if (*b == 0) Raise(kErrInvalidName, "the name holds a NUL");
    out += static_cast<char>(*b);
  }
  if (out.empty()) Raise(kErrInvalidName, "the name is empty");
  if (out.size() > hh::kMaxDbNameLength)
    Raise(kErrInvalidName, "the name is longer than 31 characters");
  return out;
}

uint16_t HandheldMode(int32_t mode) {
  if (mode < 0 || mode > 0xFF || !(mode & (kModeRead | kModeWrite)))
    Raise(kErrInvalidArgument, "open mode " + std::to_string(mode));
  uint16_t m = (mode & kModeWrite) ? hh::kModeReadWrite : hh::kModeReadOnly;
  if (mode & kModeExclusive) m |= hh::kModeExclusive;
  if (mode & kModeSecret) m |= hh::kModeShowSecret;
  return m;
}

hh::LocalID FindOrRaise(hh::Device& dev, std::string_view utf8Name) {
  const hh::LocalID id = dev.FindDatabase(DeviceName(utf8Name));
  if (!id) Raise(kErrNotFound, std::string(utf8Name));
  return id;
}

}  // namespace

// ---------------------------------------------------------------- session

Session::Session(handheld::Device* device, SyncInformation sync)
    : device_(device), sync_(std::move(sync)) {}

void SetCurrentSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(SessionMutex());
  SessionSlot() = std::move(session);
}

std::shared_ptr<Session> CurrentSession() {
  std::lock_guard lock(SessionMutex());
  return SessionSlot();
}

// ---------------------------------------------------------------- information

std::string DatabaseInformation::Name() const {
  Faults().Check(Call::kInfoName);
  return base::AnsiCodec::ToUtf8(name_);
}
uint32_t DatabaseInformation::Creator() const {
  Faults().Check(Call::kInfoCreator);
  return creator_;
}
uint32_t DatabaseInformation::Type() const {
  Faults().Check(Call::kInfoType);
  return type_;
}
int32_t DatabaseInformation::Version() const {
  Faults().Check(Call::kInfoVersion);
  return version_;
}
int32_t DatabaseInformation::Attributes() const {
  Faults().Check(Call::kInfoAttributes);
  return attributes_;
}
int32_t DatabaseInformation::InfoValue1() const {
  Faults().Check(Call::kInfoValue1);
  return modificationNumber_;
}
base::CivilTime DatabaseInformation::Created() const {
  Faults().Check(Call::kInfoCreated);
  return base::FromPalmDate(created_);
}
base::CivilTime DatabaseInformation::Modified() const {
  Faults().Check(Call::kInfoModified);
  return base::FromPalmDate(modified_);
}
base::CivilTime DatabaseInformation::BackedUp() const {
  Faults().Check(Call::kInfoBackedUp);
  return base::FromPalmDate(backedUp_);
}
int32_t DatabaseInformation::InfoValue2() const {
  Faults().Check(Call::kInfoValue2);
  return uniqueIdSeed_;
}
int32_t DatabaseInformation::AppInfoSize() const {
  Faults().Check(Call::kInfoAppInfoSize);
  return appInfoSize_;
}
int32_t DatabaseInformation::SortInfoSize() const {
  Faults().Check(Call::kInfoSortInfoSize);
  return sortInfoSize_;
}

// ---------------------------------------------------------------- record adapter

RecordAdapter::RecordAdapter(std::shared_ptr<Session> session, hh::OpenId ref, int32_t mode)
    : session_(std::move(session)), ref_(ref), mode_(mode) {}

RecordAdapter::~RecordAdapter() {
  if (!closed_ && session_->Device()) {
    std::lock_guard lock(session_->Mutex());
    session_->Device()->CloseDatabase(ref_);
    try {
      session_->Device()->Flush();
    } catch (...) {
      // Reported by the next call that writes back; the files stay whole.
    }
  }
}

hh::Device& RecordAdapter::Dev() { return *session_->Device(); }

void RecordAdapter::CheckOpen() {
  if (closed_ || !session_->Device() || !Dev().DatabaseOf(ref_)) Raise(kErrAdapterClosed);
}

std::vector<uint8_t> RecordAdapter::ReadByIndex(int32_t index) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordReadByIndex);
  CheckOpen();
  if (index < 0 || index > 0xFFFF) Raise(kErrIndexOutOfRange);
  hh::LocalID c = 0;
  Check(Dev().QueryRecord(ref_, static_cast<uint16_t>(index), &c));
  return Dev().ChunkBytes(c);
}

RecordRead RecordAdapter::ReadNext() {
  std::lock_guard lock(session_->Mutex());
  RecordRead out;
  // The position moves even when the read fails, so a caller that reads
  // until the end flag always gets there.
  std::optional<uint16_t> found;
  if (!closed_ && session_->Device() && Dev().DatabaseOf(ref_)) {
    uint16_t count = 0;
    Dev().NumRecords(ref_, &count);
    for (uint32_t i = next_; i < count; ++i) {
      uint8_t attr = 0;
      hh::LocalID c = 0;
      Dev().RecordInfo(ref_, static_cast<uint16_t>(i), &attr, nullptr, &c);
      if (!c) continue;
      if ((attr & hh::kRecAttrSecret) && !(mode_ & kModeSecret)) continue;
      found = static_cast<uint16_t>(i);
      break;
    }
    if (found) {
      next_ = static_cast<uint16_t>(*found + 1);
    } else {
      next_ = count;
      end_ = true;
    }
  } else {
    end_ = true;  // nothing more can be read from a closed adapter
  }
  Faults().Check(Call::kRecordReadNext);
  CheckOpen();
  if (!found) return out;  // past the last record: index -1, no data
  uint8_t attr = 0;
  uint32_t uid = 0;
  hh::LocalID c = 0;
  Check(Dev().RecordInfo(ref_, *found, &attr, &uid, &c));
  out.index = *found;
  out.uniqueId = static_cast<int32_t>(uid);
  out.category = attr & hh::kRecAttrCategoryMask;
  out.attributes = attr & 0xF0 & ~hh::kRecAttrBusy;
  out.data = Dev().ChunkBytes(c);
  return out;
}

bool RecordAdapter::EndOfRecords() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordEndOfRecords);
  // A closed adapter, or one whose database went away, has nothing more to
  // read: the flag is set so that a reading loop always ends.
  if (closed_ || !session_->Device() || !Dev().DatabaseOf(ref_)) return true;
  return end_;
}

int32_t RecordAdapter::Write(int32_t uniqueId, int32_t category, int32_t attributes,
                             std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordWrite);
  CheckOpen();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  if (category < 0 || category > 15) Raise(kErrInvalidArgument, "category " + std::to_string(category));
  if (uniqueId < 0 || uniqueId > 0xFFFFFF) Raise(kErrRecordNotFound);
  if (data.size() > Dev().Settings().chunkLimit)
    Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  const uint8_t attr = static_cast<uint8_t>(
      (attributes & (hh::kRecAttrDelete | hh::kRecAttrDirty | hh::kRecAttrSecret)) | category);
  uint32_t uid = static_cast<uint32_t>(uniqueId);
  if (uid == 0) {
    uint16_t index = hh::kMaxRecordIndex;
    Check(Dev().AddRecord(ref_, &index, data, attr, 0, &uid));
  } else {
    uint16_t index = 0;
    Check(Dev().FindRecordByUid(ref_, uid, &index));
    Check(Dev().ReplaceRecordData(ref_, index, data));
    Check(Dev().SetRecordInfo(ref_, index, &attr, nullptr));
  }
  return static_cast<int32_t>(uid);
}

void RecordAdapter::PreDelete(int32_t first, int32_t last) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordPreDelete);
  CheckOpen();
  if (first < 0 || last > 255 || first > last)
    Raise(kErrInvalidArgument, std::to_string(first) + ", " + std::to_string(last));
  calls_.push_back({"PreDelete", first, last});
}

std::vector<uint8_t> RecordAdapter::AppInfo() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordAppInfo);
  CheckOpen();
  hh::DatabaseInfo info;
  Check(Dev().GetDatabaseInfo(Dev().DatabaseOf(ref_), info));
  return Dev().ChunkBytes(info.appInfo);
}

std::vector<uint8_t> RecordAdapter::SortInfo() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordSortInfo);
  CheckOpen();
  hh::DatabaseInfo info;
  Check(Dev().GetDatabaseInfo(Dev().DatabaseOf(ref_), info));
  return Dev().ChunkBytes(info.sortInfo);
}

namespace {
void WriteBlock(hh::Device& dev, hh::OpenId ref, std::span<const uint8_t> data, bool app) {
  const hh::LocalID db = dev.DatabaseOf(ref);
  hh::DatabaseInfoChange ch;
  if (data.empty()) {
    (app ? ch.appInfo : ch.sortInfo) = 0;
    Check(dev.SetDatabaseInfo(db, ch));
    return;
  }
  if (data.size() > dev.Settings().chunkLimit) Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  hh::LocalID c = 0;
  Check(dev.NewHandle(ref, static_cast<uint32_t>(data.size()), &c));
  if (hh::Err e = dev.WriteChunk(c, 0, data.data(), static_cast<uint32_t>(data.size()))) {
    dev.FreeHandle(c);
    RaiseHandheld(e);
  }
  (app ? ch.appInfo : ch.sortInfo) = c;
  if (hh::Err e = dev.SetDatabaseInfo(db, ch)) {
    dev.FreeHandle(c);
    RaiseHandheld(e);
  }
}
}  // namespace

void RecordAdapter::WriteAppInfo(std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordWriteAppInfo);
  CheckOpen();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  WriteBlock(Dev(), ref_, data, true);
}

void RecordAdapter::WriteSortInfo(std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordWriteSortInfo);
  CheckOpen();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  WriteBlock(Dev(), ref_, data, false);
}

void RecordAdapter::Close(int32_t flags) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordClose);
  CheckOpen();
  if (flags < 0 || flags > 0xFF) Raise(kErrInvalidArgument, "closing flags " + std::to_string(flags));
  calls_.push_back({"Close", flags, 0});
  Dev().CloseDatabase(ref_);
  closed_ = true;
  FlushDevice(Dev());
}

void RecordAdapter::Setting(int32_t value) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordSetting);
  CheckOpen();
  if (value < 0 || value > 65535) Raise(kErrInvalidArgument, "setting " + std::to_string(value));
  calls_.push_back({"Setting", value, 0});
}

int32_t RecordAdapter::RecordCount() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordCount);
  CheckOpen();
  uint16_t n = 0;
  Check(Dev().NumRecords(ref_, &n));
  return n;
}

// ---------------------------------------------------------------- resource adapter

ResourceAdapter::ResourceAdapter(std::shared_ptr<Session> session, hh::OpenId ref, int32_t mode)
    : session_(std::move(session)), ref_(ref), mode_(mode) {}

ResourceAdapter::~ResourceAdapter() {
  if (session_->Device()) {
    std::lock_guard lock(session_->Mutex());
    session_->Device()->CloseDatabase(ref_);
    try {
      session_->Device()->Flush();
    } catch (...) {
      // Reported by the next call that writes back; the files stay whole.
    }
  }
}

hh::Device& ResourceAdapter::Dev() {
  if (!session_->Device() || !session_->Device()->DatabaseOf(ref_)) Raise(kErrAdapterClosed);
  return *session_->Device();
}

void ResourceAdapter::Write(uint32_t type, int32_t id, std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceWrite);
  hh::Device& dev = Dev();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  if (id < 0 || id > 0xFFFF) Raise(kErrInvalidArgument, "resource id " + std::to_string(id));
  if (data.size() > dev.Settings().chunkLimit) Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  Check(dev.PutResource(ref_, type, static_cast<uint16_t>(id), data));
}

void ResourceAdapter::Setting(int32_t value) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceSetting);
  Dev();
  if (value < 0 || value > 65535) Raise(kErrInvalidArgument, "setting " + std::to_string(value));
  calls_.push_back({"Setting", value, 0});
}

std::vector<uint8_t> ResourceAdapter::Read(uint32_t type, int32_t id) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceRead);
  hh::Device& dev = Dev();
  if (id < 0 || id > 0xFFFF) Raise(kErrRecordNotFound);
  uint16_t index = 0;
  if (dev.FindResource(ref_, type, static_cast<uint16_t>(id), &index) != hh::kErrNone)
    Raise(kErrRecordNotFound);
  hh::LocalID c = 0;
  Check(dev.ResourceInfo(ref_, index, nullptr, nullptr, &c));
  return dev.ChunkBytes(c);
}

int32_t ResourceAdapter::ResourceCount() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceCount);
  uint16_t n = 0;
  Check(Dev().NumResources(ref_, &n));
  return n;
}

// ---------------------------------------------------------------- query

DbQuery::DbQuery() : session_(CurrentSession()) {}
DbQuery::DbQuery(std::shared_ptr<Session> session) : session_(std::move(session)) {}

std::vector<std::string> DbQuery::ListNames(bool rom) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryListNames);
  hh::Device& dev = *s->Device();
  std::vector<std::string> out;
  for (hh::LocalID id : dev.Databases(rom)) {
    hh::DatabaseInfo info;
    if (dev.GetDatabaseInfo(id, info) == hh::kErrNone)
      out.push_back(base::AnsiCodec::ToUtf8(info.name));
  }
  return out;
}

DatabaseInformation DbQuery::Information(std::string_view name) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryInformation);
  hh::Device& dev = *s->Device();
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  DatabaseInformation out;
  out.name_ = info.name;
  out.creator_ = info.creator;
  out.type_ = info.type;
  out.version_ = info.version;
  out.attributes_ = info.attributes & ~hh::kDbAttrOpen;
  out.modificationNumber_ = static_cast<int32_t>(info.modNum);
  out.uniqueIdSeed_ = static_cast<int32_t>(info.uniqueIdSeed);
  out.created_ = info.created;
  out.modified_ = info.modified;
  out.backedUp_ = info.backedUp;
  out.appInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.appInfo));
  out.sortInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.sortInfo));
  out.rom_ = info.rom;
  return out;
}

std::unique_ptr<RecordAdapter> DbQuery::Open(std::string_view name, std::string_view progId,
                                             int32_t mode) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryOpen);
  if (!base::EqualsIgnoringCase(progId, kRecordAdapterProgId))
    Raise(kErrWrongAdapter, std::string(progId));
  hh::Device& dev = *s->Device();
  const uint16_t m = HandheldMode(mode);
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  if (info.attributes & hh::kDbAttrResource) Raise(kErrWrongAdapter, "a resource database");
  hh::OpenId ref = 0;
  Check(dev.OpenDatabase(id, m, &ref));
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::OpenResources(std::string_view name,
                                                        std::string_view progId, int32_t mode) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryOpen);
  if (!base::EqualsIgnoringCase(progId, kResourceAdapterProgId))
    Raise(kErrWrongAdapter, std::string(progId));
  hh::Device& dev = *s->Device();
  const uint16_t m = HandheldMode(mode);
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  if (!(info.attributes & hh::kDbAttrResource)) Raise(kErrWrongAdapter, "a record database");
  hh::OpenId ref = 0;
  Check(dev.OpenDatabase(id, m, &ref));
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(s, ref, mode));
}

namespace {
// Creates a database and opens it; nothing is left behind on failure.
hh::OpenId CreateAndOpen(hh::Device& dev, std::string_view name, std::string_view creator,
                         std::string_view type, int32_t mode, int32_t attributes, int32_t version,
                         bool resource) {
  const std::string devName = DeviceName(name);
  const uint32_t cr = CodeValueOf(creator);
  const uint32_t ty = CodeValueOf(type);
  const uint16_t m = HandheldMode(mode);
  if (attributes < 0 || attributes > 0xFFFF)
    Raise(kErrInvalidArgument, "attributes " + std::to_string(attributes));
  if (version < 0 || version > 0xFFFF) Raise(kErrInvalidArgument, "version " + std::to_string(version));
  hh::LocalID id = 0;
  Check(dev.CreateDatabase(devName, cr, ty, resource, &id));
  hh::DatabaseInfoChange ch;
  ch.attributes = static_cast<uint16_t>(attributes);
  ch.version = static_cast<uint16_t>(version);
  hh::OpenId ref = 0;
  hh::Err e = dev.SetDatabaseInfo(id, ch);
  if (!e) e = dev.OpenDatabase(id, m, &ref);
  if (e) {
    dev.DeleteDatabase(id);
    RaiseHandheld(e);
  }
  try {
    dev.Flush();
  } catch (const std::exception& x) {
    // Not written back: the new database goes again instead of staying
    // open with no adapter, so that the caller can delete and create anew.
    dev.CloseDatabase(ref);
    dev.DeleteDatabase(id);
    try {
      dev.Flush();
    } catch (...) {
      // The next write-back removes whatever of it reached the folder.
    }
    Raise(kErrHandheld, x.what());
  }
  return ref;
}
}  // namespace

std::unique_ptr<RecordAdapter> DbQuery::CreateRecordDatabase(
    std::string_view name, std::string_view progId, std::string_view creator,
    std::string_view type, int32_t mode, int32_t attributes, int32_t version, int32_t) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryCreateRecordDatabase);
  if (!base::EqualsIgnoringCase(progId, kRecordAdapterProgId))
    Raise(kErrWrongAdapter, std::string(progId));
  const hh::OpenId ref =
      CreateAndOpen(*s->Device(), name, creator, type, mode, attributes, version, false);
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::CreateResourceDatabase(
    std::string_view name, std::string_view progId, std::string_view creator,
    std::string_view type, int32_t mode, int32_t attributes, int32_t version, int32_t) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryCreateResourceDatabase);
  if (!base::EqualsIgnoringCase(progId, kResourceAdapterProgId))
    Raise(kErrWrongAdapter, std::string(progId));
  const hh::OpenId ref =
      CreateAndOpen(*s->Device(), name, creator, type, mode, attributes, version, true);
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(s, ref, mode));
}

void DbQuery::Delete(std::string_view name) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kQueryDelete);
  hh::Device& dev = *s->Device();
  Check(dev.DeleteDatabase(FindOrRaise(dev, name)));
  FlushDevice(dev);
}

// ---------------------------------------------------------------- system

int32_t CardInformation::ValueA() {
  Faults().Check(Call::kCardValueA);
  return card_.valueA;
}
int32_t CardInformation::ValueB() {
  Faults().Check(Call::kCardValueB);
  return card_.valueB;
}
int32_t CardInformation::ValueC() {
  Faults().Check(Call::kCardValueC);
  return card_.valueC;
}
std::string CardInformation::Text() {
  Faults().Check(Call::kCardText);
  return card_.text;
}
int32_t CardInformation::ValueD() {
  Faults().Check(Call::kCardValueD);
  return card_.valueD;
}
int32_t CardInformation::ValueE() {
  Faults().Check(Call::kCardValueE);
  return card_.valueE;
}

System::System() : session_(CurrentSession()) {}
System::System(std::shared_ptr<Session> session) : session_(std::move(session)) {}

handheld::VersionPair System::VersionPair1() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemVersionPair1);
  return s->Device()->Settings().versionPair1;
}

handheld::VersionPair System::VersionPair2() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemVersionPair2);
  return s->Device()->Settings().versionPair2;
}

int32_t System::CallApplication(std::string_view creator, std::string_view type, int32_t action,
                                std::span<const uint8_t> param) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemCallApplication);
  const uint32_t cr = CodeValueOf(creator);
  if (CodeValueOf(type) != hh::kTypeApplication) Raise(kErrAppNotFound, "type " + std::string(type));
  hh::SyncCallAppParams p;
  p.action = action;
  p.param = param.data();
  p.paramSize = static_cast<uint32_t>(param.size());
  uint32_t result = 0;
  const hh::Err e = s->Device()->Launch(cr, hh::kLaunchSyncCallApp, &p, 0, &result);
  if (e) RaiseHandheld(e);
  return static_cast<int32_t>(result);
}

HandheldUserInfo System::HandheldUser() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemHandheldUser);
  const auto& u = s->Device()->Settings().user;
  return HandheldUserInfo{u.name, static_cast<int32_t>(u.id), static_cast<int32_t>(u.number)};
}

CardInformation System::CardInfo(int32_t card) {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemCardInfo);
  if (card != 0) Raise(kErrNoSuchCard, std::to_string(card));
  CardInformation out;
  out.card_ = s->Device()->Settings().card;
  return out;
}

SyncInformation System::SyncInfo() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemSyncInfo);
  return s->Sync();
}

base::CivilTime System::Clock() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemClock);
  return base::FromPalmDate(s->Device()->ClockSeconds());
}

int32_t System::SystemValue() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemValue);
  return s->Device()->Settings().systemValue;
}

std::string System::SystemText() {
  auto s = RequireSession(session_);
  std::lock_guard lock(s->Mutex());
  Faults().Check(Call::kSystemText);
  return s->Device()->Settings().systemText;
}

}  // namespace fl::syncsuite
