// What the application tests share: a reporter that keeps what it was told,
// database operations that keep a journal (and fail where a test asks),
// the same operations over the simulated handheld, and hex helpers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "conduit/app/app_db_ops.h"
#include "conduit/app/app_report.h"
#include "platform/handheld/device.h"
#include "platform/pdb/be_codec.h"

namespace fl::qlapp::testing {

// Two uppercase digits per byte and no separators, so it matches what Unhex gives for the tests'
// spaced expectations.
inline std::string Hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}
// "41 42" / "4142" -> bytes; blanks and line breaks are ignored.
inline std::vector<uint8_t> Unhex(std::string_view text) {
  std::vector<uint8_t> out;
  int half = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    // Any character that is not a hex digit is skipped, so spaces and line breaks may fall
    // anywhere, even between the two digits of a byte.
    if (v < 0) continue;
    // half keeps the first digit of a pair; a last unpaired digit is dropped.
    if (half < 0) {
      half = v;
    } else {
      out.push_back(static_cast<uint8_t>(half * 16 + v));
      half = -1;
    }
  }
  return out;
}
inline std::string HexOfText(std::string_view t) {
  return Hex({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
}
// Reads two big-endian bytes at at without a bounds check; the caller must stay inside the block.
inline uint16_t Be16(std::span<const uint8_t> b, size_t at) { return pdb::be::Get16(b.data() + at); }

// Keeps every message as the dialog would show it, and every log line.
class RecordingReporter final : public AppReporter {
 public:
  // shown and codes grow together, so the same index gives a message's text and its code.
  void ShowError(AppMessage code, std::string_view detail) override {
    shown.push_back(DialogText(code, detail));
    codes.push_back(static_cast<int>(code));
  }
  void ShowBox(std::string_view text) override {
    shown.push_back("box: " + std::string(text));
    codes.push_back(0);
  }
  // A line reads "text [activity]", or "text [activity,stamp]" when stamped, so tests can check
  // both flags.
  void Log(std::string_view text, int32_t activity, bool stamp) override {
    logs.push_back(std::string(text) + " [" + std::to_string(activity) + (stamp ? ",stamp]" : "]"));
  }
  std::vector<std::string> shown;
  std::vector<int> codes;  // 0 for the message box
  std::vector<std::string> logs;
};

// Database operations that write nothing anywhere: a journal of the calls,
// the databases as they were written, and failures on request.
class JournalOps final : public AppDbOps {
 public:
  struct Entry {
    uint32_t recordId = 0;
    uint16_t index = 0;
    std::vector<uint8_t> bytes;
  };
  struct Db {
    CreateDbRequest request;
    std::vector<uint8_t> appInfo;
    std::vector<Entry> entries;
  };

  // Every call is journaled, even a failing one. Only names put in existing are found, and they
  // always get handle 9.
  int32_t OpenDb(std::string_view name, uint8_t, uint8_t* handle) override {
    journal.push_back("open " + std::string(name));
    if (!existing.count(std::string(name))) return 0x4003;
    *handle = 9;
    return 0;
  }
  int32_t DeleteDb(std::string_view name) override {
    journal.push_back("delete " + std::string(name));
    existing.erase(std::string(name));
    return 0;
  }
  // A name in failCreate fails before any database is added. Otherwise the handle is the
  // database's position plus 1, so the first is 1.
  int32_t CreateDb(const CreateDbRequest& r, uint8_t* handle) override {
    journal.push_back("create " + r.name);
    if (failCreate.count(r.name)) return 0x4005;
    dbs.push_back({r, {}, {}});
    *handle = static_cast<uint8_t>(dbs.size());
    return 0;
  }
  // Only the close is journaled; the buffered data in dbs stays.
  int32_t CloseDb(uint8_t handle) override {
    journal.push_back("close " + std::to_string(handle));
    return 0;
  }
  // writes counts every call, the failing one too, and starts at 1, so failWrite 0 never fails. A
  // failed write stores nothing. dbs.at throws for a handle CreateDb did not give.
  int32_t WriteRecord(uint8_t handle, const RawRecordOut& r) override {
    journal.push_back("write " + std::to_string(r.data.size()));
    if (++writes == failWrite) return 0x4004;
    dbs.at(handle - 1u).entries.push_back({r.recordId, r.index, {r.data.begin(), r.data.end()}});
    return 0;
  }
  // With failAppInfo set, every block write fails and no block is kept.
  int32_t WriteAppInfoBlock(uint8_t handle, std::span<const uint8_t> block) override {
    journal.push_back("appinfo " + std::to_string(block.size()));
    if (failAppInfo) return 0x4004;
    dbs.at(handle - 1u).appInfo.assign(block.begin(), block.end());
    return 0;
  }

  std::vector<std::string> journal;
  std::vector<Db> dbs;  // by handle - 1
  std::set<std::string> existing;
  std::set<std::string> failCreate;
  int failWrite = 0;  // the n-th write (from 1) fails
  int writes = 0;
  bool failAppInfo = false;
};

// The same operations on the simulated handheld, as the Sync Manager
// carries them out: a database opened for writing stays open until closed,
// and the device writes it back at the close.
class DeviceOps final : public AppDbOps {
 public:
  explicit DeviceOps(handheld::Device& device) : device_(device) {}

  // An existing database is opened read-write and exclusive; a missing one gives not found, and a
  // failed open gives the close error code.
  int32_t OpenDb(std::string_view name, uint8_t, uint8_t* handle) override {
    const auto db = device_.FindDatabase(name);
    if (db == 0) return 0x4003;
    handheld::OpenId ref = 0;
    if (device_.OpenDatabase(db, handheld::kModeReadWrite | handheld::kModeExclusive, &ref) != 0) return 0x4004;
    return Remember(ref, false, handle);
  }
  int32_t DeleteDb(std::string_view name) override {
    const auto db = device_.FindDatabase(name);
    if (db == 0 || device_.DeleteDatabase(db) != 0) return 0x4003;
    // Each deletion, and each close below, is flushed to the device at once.
    device_.Flush();
    return 0;
  }
  int32_t CreateDb(const CreateDbRequest& r, uint8_t* handle) override {
    handheld::LocalID db = 0;
    const bool resource = (r.flags & kCreateResource) != 0;
    if (device_.CreateDatabase(r.name, r.creator, r.type, resource, &db) != 0) return 0x4005;
    handheld::DatabaseInfoChange change;
    // The resource flag only chooses the database kind and is removed from the attributes stored
    // on the device.
    change.attributes = static_cast<uint16_t>(r.flags & ~kCreateResource);
    change.version = r.version;
    device_.SetDatabaseInfo(db, change);
    handheld::OpenId ref = 0;
    if (device_.OpenDatabase(db, handheld::kModeReadWrite, &ref) != 0) return 0x4004;
    return Remember(ref, resource, handle);
  }
  int32_t CloseDb(uint8_t handle) override {
    const auto it = open_.find(handle);
    if (it == open_.end()) return 0x4004;
    device_.CloseDatabase(it->second.ref);
    open_.erase(it);
    device_.Flush();
    return 0;
  }
  int32_t WriteRecord(uint8_t handle, const RawRecordOut& r) override {
    const auto it = open_.find(handle);
    if (it == open_.end()) return 0x4004;
    if (it->second.resource) {
      return device_.PutResource(it->second.ref, r.recordId, r.index, r.data) == 0 ? 0 : 0x4004;
    }
    // Records go through AddRecord with index kMaxRecordIndex and the attribute and category
    // merged into one byte. Resources take their type from recordId and their id from index.
    uint16_t index = handheld::kMaxRecordIndex;
    uint32_t uid = 0;
    return device_.AddRecord(it->second.ref, &index, r.data, static_cast<uint8_t>(r.attributes | r.category), 0,
                             &uid) == 0
               ? 0
               : 0x4004;
  }
  int32_t WriteAppInfoBlock(uint8_t handle, std::span<const uint8_t> block) override {
    const auto it = open_.find(handle);
    if (it == open_.end()) return 0x4004;
    // The block goes into a new chunk of its exact size, which is then made the database's
    // application-info block.
    handheld::LocalID chunk = 0;
    if (device_.NewHandle(it->second.ref, static_cast<uint32_t>(block.size()), &chunk) != 0) return 0x4004;
    device_.WriteChunk(chunk, 0, block.data(), static_cast<uint32_t>(block.size()));
    handheld::DatabaseInfoChange change;
    change.appInfo = chunk;
    return device_.SetDatabaseInfo(device_.DatabaseOf(it->second.ref), change) == 0 ? 0 : 0x4004;
  }

 private:
  struct Open {
    handheld::OpenId ref;
    bool resource;
  };
  // Handles count up from 1 and map to the device's open reference and its kind, which WriteRecord
  // needs to pick records or resources.
  int32_t Remember(handheld::OpenId ref, bool resource, uint8_t* handle) {
    *handle = next_++;
    open_[*handle] = {ref, resource};
    return 0;
  }
  handheld::Device& device_;
  std::map<uint8_t, Open> open_;
  uint8_t next_ = 1;
};

}  // namespace fl::qlapp::testing
