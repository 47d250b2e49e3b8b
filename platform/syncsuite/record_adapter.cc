// The record adapter: the records and blocks of one open record database.
#include "platform/syncsuite/record_adapter.h"

#include <optional>

#include "platform/syncsuite/query.h"
#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

RecordAdapter::RecordAdapter(std::shared_ptr<Session> session, hh::OpenId ref, int32_t mode)
    : session_(std::move(session)), ref_(ref), mode_(mode) {}

RecordAdapter::~RecordAdapter() {
  // Skipped after Close, which already closed the database, so it is closed once; a session
  // without a device has nothing to close.
  if (!closed_ && session_->Device()) CloseOnRelease(*session_, ref_);
}

// No check of its own: callers run CheckOpen first, or test Device() themselves as ReadNext and
// EndOfRecords do.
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
  // Checked before the narrowing to uint16_t, so 65536 raises rather than reading record 0.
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
    // Scans from next_, skipping records with no data chunk, and secret ones unless the adapter
    // was opened with kModeSecret. With record 0 holding data, 1 none, 2 secret without
    // kModeSecret and 3 data: reads return 0, then 3, then index -1 with end_ set.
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
  // Only now are the fault point and open check run; a raise here leaves next_ and end_ already
  // updated.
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
  // Ids above 24 bits can name no record, so they report kErrRecordNotFound; 0 is kept for
  // appending.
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
    // uid is passed for AddRecord to fill, and its value is what Write returns.
    Check(Dev().AddRecord(ref_, &index, data, attr, 0, &uid));
  } else {
    uint16_t index = 0;
    // Replacing takes three handheld calls, each checked: find the index by unique id, swap the
    // data, then set the attributes.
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
  // Only recorded; nothing on the handheld changes. (3, 3) passes, (4, 2) raises.
  calls_.push_back({"PreDelete", first, last});
}

namespace {
// The bytes of the open database's application (or sort) information block.
std::vector<uint8_t> ReadBlock(hh::Device& dev, hh::OpenId ref, bool app) {
  hh::DatabaseInfo info;
  // The block's LocalID comes from the database info, reached through DatabaseOf(ref).
  Check(dev.GetDatabaseInfo(dev.DatabaseOf(ref), info));
  return dev.ChunkBytes(app ? info.appInfo : info.sortInfo);
}

void WriteBlock(hh::Device& dev, hh::OpenId ref, std::span<const uint8_t> data, bool app) {
  const hh::LocalID db = dev.DatabaseOf(ref);
  hh::DatabaseInfoChange ch;
  // Empty data clears the link by setting the block's LocalID to 0; no chunk is allocated.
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
  // Recorded before closing, so the call shows in Calls() even if the write-back below raises.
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
  // Only recorded; the value does not reach the handheld.
  calls_.push_back({"Setting", value, 0});
}

int32_t RecordAdapter::RecordCount() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kRecordCount);
  CheckOpen();
  uint16_t n = 0;
  Check(Dev().NumRecords(ref_, &n));
  // The uint16_t count, 0..65535, widened to int32_t.
  return n;
}

}  // namespace fl::syncsuite
