/*
 * Gathers the Sync Suite's objects and the helpers they share: the process's current-session slot,
 * database information, the database query, the record and resource adapters, and the system and
 * card calls. Each query or system call builds a SessionCall, which takes a connected session,
 * holds its recursive mutex for the whole call and passes the call's fault point before touching
 * the handheld Device. Handheld statuses go through Check and RaiseHandheld to Suite errors, and
 * names and modes are converted by DeviceName and HandheldMode before any lookup. DbQuery opens or
 * creates a database and hands its OpenId and the session to an adapter, which locks the same
 * mutex on each call and closes the database on Close or when destroyed.
 */
#include "platform/syncsuite/suite.h"

#include <algorithm>
#include <mutex>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/handheld/os.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

namespace {

// Guards only the current-session slot; calls on a session are serialised by Session::Mutex
// instead. A function-local static is built on first use, whatever the order of static
// initialisation.
std::mutex& SessionMutex() {
  static std::mutex mu;
  return mu;
}
// Read and written only under SessionMutex, by SetCurrentSession and CurrentSession.
std::shared_ptr<Session>& SessionSlot() {
  static std::shared_ptr<Session> s;
  return s;
}

std::shared_ptr<Session> RequireSession(std::shared_ptr<Session> s) {
  // A null session and a session without a device both raise kErrNotConnected; the shared_ptr is
  // returned so the caller holds it for the call.
  if (!s || !s->Device()) Raise(kErrNotConnected);
  return s;
}

// How a query or system call starts: it holds the connected session and its
// lock for the whole call, then passes its fault point.
struct SessionCall {
  // s is declared before lock, so it is set before lock reads s->Mutex(); swapping the members
  // would lock through an empty pointer. The fault point runs with the lock held, and if it
  // raises, the lock and s are released as the constructor unwinds.
  SessionCall(const std::shared_ptr<Session>& held, Call call) : s(RequireSession(held)), lock(s->Mutex()) {
    Faults().Check(call);
  }
  // No null check is needed here: RequireSession already refused a session without a device.
  hh::Device& Dev() const { return *s->Device(); }

  // Its own copy keeps the session alive for the call even if SetCurrentSession replaces it
  // meanwhile; the query passes it on to the adapters it makes.
  std::shared_ptr<Session> s;
  // Being recursive, the mutex can be taken again by the thread that already holds it without
  // blocking.
  std::lock_guard<std::recursive_mutex> lock;
};

// A getter's value once its fault point has passed.
template <class T>
T Checked(Call call, T value) {
  // The value argument is already computed when the fault point runs, so a getter's conversion
  // happens even when the fault point then raises.
  Faults().Check(call);
  return value;
}

// Closes an adapter's database as the adapter goes and writes the handheld
// back; a failed write-back is reported by the next call that writes back
// (the files stay whole).
void CloseOnRelease(Session& session, hh::OpenId ref) {
  // Destructors call this outside any SessionCall, so it takes the session lock itself; the
  // write-back's exception is swallowed so that nothing escapes a destructor.
  std::lock_guard lock(session.Mutex());
  session.Device()->CloseDatabase(ref);
  try {
    session.Device()->Flush();
  } catch (...) {
  }
}

// The adapter's ProgID must be the one of its kind.
void RequireProgId(std::string_view progId, std::string_view expected) {
  // Matches regardless of case, so "pddirect.pdrecordadapter" passes; a mismatch raises
  // kErrWrongAdapter carrying the text given.
  if (!base::EqualsIgnoringCase(progId, expected)) Raise(kErrWrongAdapter, std::string(progId));
}

// The Suite's error for a handheld status.
[[noreturn]] void RaiseHandheld(hh::Err e) {
  // Stacked labels share one Suite error, such as kErrROMBased and kErrReadOnly both giving
  // kErrReadOnly; a status not listed becomes kErrHandheld with the handheld's own text.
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
    // The application errors keep the handheld's text, so not found, not runnable and no
    // implementation can still be told apart.
    case hh::kErrAppNotFound:
    case hh::kErrAppNotRunnable:
    case hh::kErrNoImplementation: Raise(kErrAppNotFound, hh::ErrText(e));
    case hh::kErrAppFailed: Raise(kErrAppFailed);
    default: Raise(kErrHandheld, hh::ErrText(e));
  }
}

void Check(hh::Err e) {
  // kErrNone passes; every other status is turned into a Suite error by RaiseHandheld.
  if (e != hh::kErrNone) RaiseHandheld(e);
}

// Writes back what the call changed.
void FlushDevice(hh::Device& dev) {
  try {
    // Any std::exception from Flush becomes kErrHandheld with its message; Close and Delete call
    // this so their change is written back before they return.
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
  // Converts one character at a time, and each must map to exactly one code-page byte, so the byte
  // count equals the character count: "Memo" gives 4 bytes. The loop relies on NextUtf8Char moving
  // i past the character it read.
  while (i < utf8.size()) {
    const auto ch = base::AnsiCodec::NextUtf8Char(utf8, i);
    // Malformed UTF-8 raises instead of being replaced.
    if (!ch) Raise(kErrInvalidName, "the name is not valid text");
    const auto b = base::AnsiCodec::ByteOf(*ch);
    if (!b) Raise(kErrInvalidName, "the name holds a character the handheld cannot store");
    // A character that maps to byte 0 is refused, so the handheld name never holds an embedded
    // NUL.
    if (*b == 0) Raise(kErrInvalidName, "the name holds a NUL");
    out += static_cast<char>(*b);
  }
  // Empty input never enters the loop and is refused here.
  if (out.empty()) Raise(kErrInvalidName, "the name is empty");
  // Measured after conversion, in bytes that equal characters; a name past kMaxDbNameLength raises
  // rather than being cut.
  if (out.size() > hh::kMaxDbNameLength)
    Raise(kErrInvalidName, "the name is longer than 31 characters");
  return out;
}

uint16_t HandheldMode(int32_t mode) {
  // The mode must lie in 0..0xFF and ask for reading or writing: 0x20 alone or 0x100 raises
  // kErrInvalidArgument.
  if (mode < 0 || mode > 0xFF || !(mode & (kModeRead | kModeWrite)))
    Raise(kErrInvalidArgument, "open mode " + std::to_string(mode));
  // Write wins over read: 0xC0 opens read-write, 0xA0 opens read-only and exclusive; the exclusive
  // and secret bits carry over.
  uint16_t m = (mode & kModeWrite) ? hh::kModeReadWrite : hh::kModeReadOnly;
  if (mode & kModeExclusive) m |= hh::kModeExclusive;
  if (mode & kModeSecret) m |= hh::kModeShowSecret;
  return m;
}

hh::LocalID FindOrRaise(hh::Device& dev, std::string_view utf8Name) {
  // DeviceName runs first, so an invalid name raises kErrInvalidName before the lookup; a LocalID
  // of 0 means no such database and raises kErrNotFound with the UTF-8 name.
  const hh::LocalID id = dev.FindDatabase(DeviceName(utf8Name));
  if (!id) Raise(kErrNotFound, std::string(utf8Name));
  return id;
}

}  // namespace

// ---------------------------------------------------------------- session

Session::Session(handheld::Device* device, SyncInformation sync)
    : device_(device), sync_(std::move(sync)) {}

void SetCurrentSession(std::shared_ptr<Session> session) {
  // Setting nullptr makes objects constructed afterwards raise kErrNotConnected at their first
  // call; objects built earlier keep the session they took.
  std::lock_guard lock(SessionMutex());
  SessionSlot() = std::move(session);
}

std::shared_ptr<Session> CurrentSession() {
  // Returns a copy taken under the lock, so the caller keeps the session alive after it is
  // replaced.
  std::lock_guard lock(SessionMutex());
  return SessionSlot();
}

// ---------------------------------------------------------------- information

std::string DatabaseInformation::Name() const { return Checked(Call::kInfoName, base::AnsiCodec::ToUtf8(name_)); }
// Each getter returns the snapshot's field once its Call's fault point has passed; nothing is read
// from the handheld again.
uint32_t DatabaseInformation::Creator() const { return Checked(Call::kInfoCreator, creator_); }
uint32_t DatabaseInformation::Type() const { return Checked(Call::kInfoType, type_); }
int32_t DatabaseInformation::Version() const { return Checked(Call::kInfoVersion, version_); }
int32_t DatabaseInformation::Attributes() const { return Checked(Call::kInfoAttributes, attributes_); }
int32_t DatabaseInformation::InfoValue1() const { return Checked(Call::kInfoValue1, modificationNumber_); }
// Dates stay raw handheld seconds in the snapshot and are converted by base::FromPalmDate on each
// call.
base::CivilTime DatabaseInformation::Created() const {
  return Checked(Call::kInfoCreated, base::FromPalmDate(created_));
}
base::CivilTime DatabaseInformation::Modified() const {
  return Checked(Call::kInfoModified, base::FromPalmDate(modified_));
}
base::CivilTime DatabaseInformation::BackedUp() const {
  return Checked(Call::kInfoBackedUp, base::FromPalmDate(backedUp_));
}
// The unique-id seed, cast to int32_t when the snapshot was taken.
int32_t DatabaseInformation::InfoValue2() const { return Checked(Call::kInfoValue2, uniqueIdSeed_); }
int32_t DatabaseInformation::AppInfoSize() const { return Checked(Call::kInfoAppInfoSize, appInfoSize_); }
int32_t DatabaseInformation::SortInfoSize() const { return Checked(Call::kInfoSortInfoSize, sortInfoSize_); }

// ---------------------------------------------------------------- record adapter

RecordAdapter::RecordAdapter(std::shared_ptr<Session> session, hh::OpenId ref, int32_t mode)
    : session_(std::move(session)), ref_(ref), mode_(mode) {}

RecordAdapter::~RecordAdapter() {
  // Skipped after Close, which already closed the database, so it is closed once; without a device
  // there is nothing to close.
  if (!closed_ && session_->Device()) CloseOnRelease(*session_, ref_);
}

// Unchecked: callers run CheckOpen first, or test Device() themselves as ReadNext and EndOfRecords
// do.
hh::Device& RecordAdapter::Dev() { return *session_->Device(); }

void RecordAdapter::CheckOpen() {
  // Closed means any of three: Close was called, the session lost its device, or the device no
  // longer knows this OpenId.
  if (closed_ || !session_->Device() || !Dev().DatabaseOf(ref_)) Raise(kErrAdapterClosed);
}

std::vector<uint8_t> RecordAdapter::ReadByIndex(int32_t index) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordReadByIndex);
  CheckOpen();
  // Checked before narrowing to uint16_t, so 65536 raises rather than reading record 0.
  if (index < 0 || index > 0xFFFF) Raise(kErrIndexOutOfRange);
  hh::LocalID c = 0;
  // A failing status, such as the handheld's kErrRecordDeleted, is mapped by Check to the matching
  // Suite error.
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
    // Scans from next_, skipping records with no data chunk and secret ones unless opened with
    // kModeSecret. With record 0 holding data, 1 none, 2 secret without kModeSecret and 3 data,
    // successive reads return 0, then 3, then index -1 with end_ set.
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
      // found is below count, at most 65535, so found + 1 still fits in uint16_t.
      next_ = static_cast<uint16_t>(*found + 1);
    } else {
      next_ = count;
      end_ = true;
    }
  } else {
    end_ = true;  // nothing more can be read from a closed adapter
  }
  // Only now run the fault point and the open check; a raise here leaves next_ and end_ already
  // moved.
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
  // The low nibble is the category; of the high nibble the busy bit is dropped, so it never
  // reaches the caller.
  out.attributes = attr & 0xF0 & ~hh::kRecAttrBusy;
  out.data = Dev().ChunkBytes(c);
  return out;
}

bool RecordAdapter::EndOfRecords() {
  std::lock_guard lock(session_->Mutex());
  // Unlike the other calls, a closed adapter answers true here instead of raising
  // kErrAdapterClosed.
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
  // The checks run in order: open, write mode, category, unique id, size; the first failing one
  // decides the error.
  CheckOpen();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  if (category < 0 || category > 15) Raise(kErrInvalidArgument, "category " + std::to_string(category));
  // Ids above 24 bits can name no record and so report kErrRecordNotFound; 0 stays free to mean
  // append.
  if (uniqueId < 0 || uniqueId > 0xFFFFFF) Raise(kErrRecordNotFound);
  if (data.size() > Dev().Settings().chunkLimit)
    Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  // Only the deleted, dirty and secret bits survive, ORed with the category: attributes 0x40 with
  // category 5 gives 0x45.
  const uint8_t attr = static_cast<uint8_t>(
      (attributes & (hh::kRecAttrDelete | hh::kRecAttrDirty | hh::kRecAttrSecret)) | category);
  uint32_t uid = static_cast<uint32_t>(uniqueId);
  if (uid == 0) {
    uint16_t index = hh::kMaxRecordIndex;
    // uid is passed for AddRecord to fill, and that value is what Write returns.
    Check(Dev().AddRecord(ref_, &index, data, attr, 0, &uid));
  } else {
    uint16_t index = 0;
    // Replacing takes three checked handheld calls: find the index by unique id, swap the data,
    // then set the attributes.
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
  // Only recorded, nothing on the handheld changes; (3, 3) passes, (4, 2) raises.
  calls_.push_back({"PreDelete", first, last});
}

namespace {
// The bytes of the open database's application (or sort) information block.
std::vector<uint8_t> ReadBlock(hh::Device& dev, hh::OpenId ref, bool app) {
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(dev.DatabaseOf(ref), info));
  // The block's LocalID comes from the database info, reached through DatabaseOf(ref).
  return dev.ChunkBytes(app ? info.appInfo : info.sortInfo);
}

void WriteBlock(hh::Device& dev, hh::OpenId ref, std::span<const uint8_t> data, bool app) {
  const hh::LocalID db = dev.DatabaseOf(ref);
  hh::DatabaseInfoChange ch;
  // Empty data unlinks the block by setting its LocalID to 0; no chunk is allocated.
  if (data.empty()) {
    (app ? ch.appInfo : ch.sortInfo) = 0;
    Check(dev.SetDatabaseInfo(db, ch));
    return;
  }
  if (data.size() > dev.Settings().chunkLimit) Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  hh::LocalID c = 0;
  // Allocate, write, then link: if writing or linking fails, the new chunk is freed before raising
  // so nothing is left unlinked.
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

std::vector<uint8_t> RecordAdapter::AppInfo() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordAppInfo);
  CheckOpen();
  return ReadBlock(Dev(), ref_, true);
}

std::vector<uint8_t> RecordAdapter::SortInfo() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordSortInfo);
  CheckOpen();
  return ReadBlock(Dev(), ref_, false);
}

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
  // Recorded before closing, so the call shows in Calls() even if the write-back raises.
  calls_.push_back({"Close", flags, 0});
  Dev().CloseDatabase(ref_);
  // Set before the write-back, so a failing FlushDevice still leaves the adapter closed and the
  // destructor does not close it again.
  closed_ = true;
  FlushDevice(Dev());
}

void RecordAdapter::Setting(int32_t value) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordSetting);
  CheckOpen();
  if (value < 0 || value > 65535) Raise(kErrInvalidArgument, "setting " + std::to_string(value));
  // Only recorded; the value never reaches the handheld.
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
  // With no closed flag, it closes whenever the session still has a device; CloseOnRelease
  // swallows a failed write-back.
  if (session_->Device()) CloseOnRelease(*session_, ref_);
}

hh::Device& ResourceAdapter::Dev() {
  // Doubles as the open check: kErrAdapterClosed once the device is gone or no longer knows the
  // OpenId.
  if (!session_->Device() || !session_->Device()->DatabaseOf(ref_)) Raise(kErrAdapterClosed);
  return *session_->Device();
}

void ResourceAdapter::Write(uint32_t type, int32_t id, std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceWrite);
  hh::Device& dev = Dev();
  // Dev() runs before the mode check, so a closed adapter reports closed before read-only.
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  // Checked before narrowing, so 70000 raises instead of becoming resource 4464.
  if (id < 0 || id > 0xFFFF) Raise(kErrInvalidArgument, "resource id " + std::to_string(id));
  if (data.size() > dev.Settings().chunkLimit) Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  Check(dev.PutResource(ref_, type, static_cast<uint16_t>(id), data));
}

void ResourceAdapter::Setting(int32_t value) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceSetting);
  // Called only for its open check.
  Dev();
  if (value < 0 || value > 65535) Raise(kErrInvalidArgument, "setting " + std::to_string(value));
  calls_.push_back({"Setting", value, 0});
}

std::vector<uint8_t> ResourceAdapter::Read(uint32_t type, int32_t id) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceRead);
  hh::Device& dev = Dev();
  // An out-of-range id and any FindResource failure both report kErrRecordNotFound.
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
// Holds the given session, which may be null; the first call then raises kErrNotConnected.
DbQuery::DbQuery(std::shared_ptr<Session> session) : session_(std::move(session)) {}

std::vector<std::string> DbQuery::ListNames(bool rom) {
  const SessionCall call(session_, Call::kQueryListNames);
  hh::Device& dev = call.Dev();
  std::vector<std::string> out;
  for (hh::LocalID id : dev.Databases(rom)) {
    hh::DatabaseInfo info;
    // A database whose information cannot be read is left out, so the list can be shorter than
    // Databases(rom).
    if (dev.GetDatabaseInfo(id, info) == hh::kErrNone)
      out.push_back(base::AnsiCodec::ToUtf8(info.name));
  }
  return out;
}

DatabaseInformation DbQuery::Information(std::string_view name) {
  const SessionCall call(session_, Call::kQueryInformation);
  hh::Device& dev = call.Dev();
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  DatabaseInformation out;
  // Kept in handheld bytes; Name converts it to UTF-8 on each call.
  out.name_ = info.name;
  out.creator_ = info.creator;
  out.type_ = info.type;
  out.version_ = info.version;
  // The open bit is masked out, so the attributes do not depend on whether an adapter has the
  // database open.
  out.attributes_ = info.attributes & ~hh::kDbAttrOpen;
  out.modificationNumber_ = static_cast<int32_t>(info.modNum);
  out.uniqueIdSeed_ = static_cast<int32_t>(info.uniqueIdSeed);
  out.created_ = info.created;
  out.modified_ = info.modified;
  out.backedUp_ = info.backedUp;
  // Block sizes are measured now; later block writes do not change the snapshot.
  out.appInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.appInfo));
  out.sortInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.sortInfo));
  out.rom_ = info.rom;
  return out;
}

namespace {
// Opens a database that is there for an adapter of its kind: kErrWrongAdapter
// for a record database asked for as resources, or the other way round.
hh::OpenId OpenForAdapter(hh::Device& dev, std::string_view name, int32_t mode, bool resource) {
  // The mode is checked before the lookup, so an invalid mode raises kErrInvalidArgument even for
  // a missing name.
  const uint16_t m = HandheldMode(mode);
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  // Compares the database's resource bit with the kind asked for.
  if (((info.attributes & hh::kDbAttrResource) != 0) != resource)
    Raise(kErrWrongAdapter, resource ? "a record database" : "a resource database");
  hh::OpenId ref = 0;
  Check(dev.OpenDatabase(id, m, &ref));
  return ref;
}
}  // namespace

std::unique_ptr<RecordAdapter> DbQuery::Open(std::string_view name, std::string_view progId,
                                             int32_t mode) {
  const SessionCall call(session_, Call::kQueryOpen);
  // The ProgID is checked before the name is looked up, so a wrong ProgID fails even for a missing
  // database.
  RequireProgId(progId, kRecordAdapterProgId);
  const hh::OpenId ref = OpenForAdapter(call.Dev(), name, mode, false);
  // The adapter gets call.s, the same shared_ptr, so the session lives as long as the adapter.
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(call.s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::OpenResources(std::string_view name,
                                                        std::string_view progId, int32_t mode) {
  const SessionCall call(session_, Call::kQueryOpen);
  RequireProgId(progId, kResourceAdapterProgId);
  const hh::OpenId ref = OpenForAdapter(call.Dev(), name, mode, true);
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(call.s, ref, mode));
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
  // All argument checks run before CreateDatabase, so attributes 0x10000 or version -1 raise with
  // nothing created.
  if (attributes < 0 || attributes > 0xFFFF)
    Raise(kErrInvalidArgument, "attributes " + std::to_string(attributes));
  if (version < 0 || version > 0xFFFF) Raise(kErrInvalidArgument, "version " + std::to_string(version));
  hh::LocalID id = 0;
  // An existing name comes back as kErrAlreadyExists, with nothing changed.
  Check(dev.CreateDatabase(devName, cr, ty, resource, &id));
  hh::DatabaseInfoChange ch;
  ch.attributes = static_cast<uint16_t>(attributes);
  ch.version = static_cast<uint16_t>(version);
  hh::OpenId ref = 0;
  hh::Err e = dev.SetDatabaseInfo(id, ch);
  // Opening runs only if the info change succeeded; either failure deletes the new database before
  // raising.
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
      // A second write-back tries to take the deleted database out of the folder; its failure is
      // left to the next one.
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
  const SessionCall call(session_, Call::kQueryCreateRecordDatabase);
  RequireProgId(progId, kRecordAdapterProgId);
  const hh::OpenId ref =
      CreateAndOpen(call.Dev(), name, creator, type, mode, attributes, version, false);
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(call.s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::CreateResourceDatabase(
    std::string_view name, std::string_view progId, std::string_view creator,
    std::string_view type, int32_t mode, int32_t attributes, int32_t version, int32_t) {
  const SessionCall call(session_, Call::kQueryCreateResourceDatabase);
  RequireProgId(progId, kResourceAdapterProgId);
  const hh::OpenId ref =
      CreateAndOpen(call.Dev(), name, creator, type, mode, attributes, version, true);
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(call.s, ref, mode));
}

void DbQuery::Delete(std::string_view name) {
  const SessionCall call(session_, Call::kQueryDelete);
  hh::Device& dev = call.Dev();
  // ROM and open databases are refused through the handheld's status; a successful delete is
  // written back before returning.
  Check(dev.DeleteDatabase(FindOrRaise(dev, name)));
  FlushDevice(dev);
}

// ---------------------------------------------------------------- system

int32_t CardInformation::ValueA() { return Checked(Call::kCardValueA, card_.valueA); }
// The card values were copied when CardInfo ran; each getter only passes its fault point.
int32_t CardInformation::ValueB() { return Checked(Call::kCardValueB, card_.valueB); }
int32_t CardInformation::ValueC() { return Checked(Call::kCardValueC, card_.valueC); }
std::string CardInformation::Text() { return Checked(Call::kCardText, card_.text); }
int32_t CardInformation::ValueD() { return Checked(Call::kCardValueD, card_.valueD); }
int32_t CardInformation::ValueE() { return Checked(Call::kCardValueE, card_.valueE); }

// Takes the current session once, at construction.
System::System() : session_(CurrentSession()) {}
System::System(std::shared_ptr<Session> session) : session_(std::move(session)) {}

handheld::VersionPair System::VersionPair1() {
  const SessionCall call(session_, Call::kSystemVersionPair1);
  return call.Dev().Settings().versionPair1;
}

handheld::VersionPair System::VersionPair2() {
  const SessionCall call(session_, Call::kSystemVersionPair2);
  return call.Dev().Settings().versionPair2;
}

int32_t System::CallApplication(std::string_view creator, std::string_view type, int32_t action,
                                std::span<const uint8_t> param) {
  const SessionCall call(session_, Call::kSystemCallApplication);
  const uint32_t cr = CodeValueOf(creator);
  // Only the application type code is accepted; any other type raises kErrAppNotFound before
  // anything is launched.
  if (CodeValueOf(type) != hh::kTypeApplication) Raise(kErrAppNotFound, "type " + std::string(type));
  hh::SyncCallAppParams p;
  p.action = action;
  // p points into the caller's span, so param must stay valid for the Launch call.
  p.param = param.data();
  p.paramSize = static_cast<uint32_t>(param.size());
  uint32_t result = 0;
  const hh::Err e = call.Dev().Launch(cr, hh::kLaunchSyncCallApp, &p, 0, &result);
  if (e) RaiseHandheld(e);
  // The unsigned result is converted to int32_t: 0xFFFFFFFF comes back as -1.
  return static_cast<int32_t>(result);
}

HandheldUserInfo System::HandheldUser() {
  const SessionCall call(session_, Call::kSystemHandheldUser);
  const auto& u = call.Dev().Settings().user;
  // The id and number are cast to int32_t; the name is passed as the device settings hold it.
  return HandheldUserInfo{u.name, static_cast<int32_t>(u.id), static_cast<int32_t>(u.number)};
}

CardInformation System::CardInfo(int32_t card) {
  const SessionCall call(session_, Call::kSystemCardInfo);
  // Only card 0 exists; any other number raises kErrNoSuchCard.
  if (card != 0) Raise(kErrNoSuchCard, std::to_string(card));
  CardInformation out;
  out.card_ = call.Dev().Settings().card;
  return out;
}

SyncInformation System::SyncInfo() {
  const SessionCall call(session_, Call::kSystemSyncInfo);
  // Comes from the session, as last given to its constructor or SetSync, not from the handheld.
  return call.s->Sync();
}

base::CivilTime System::Clock() {
  const SessionCall call(session_, Call::kSystemClock);
  // The handheld clock's seconds, converted like the database dates.
  return base::FromPalmDate(call.Dev().ClockSeconds());
}

int32_t System::SystemValue() {
  const SessionCall call(session_, Call::kSystemValue);
  return call.Dev().Settings().systemValue;
}

std::string System::SystemText() {
  const SessionCall call(session_, Call::kSystemText);
  return call.Dev().Settings().systemText;
}

}  // namespace fl::syncsuite
