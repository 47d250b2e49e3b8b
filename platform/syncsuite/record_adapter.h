// The record adapter: reading and writing the records and blocks of one
// open record database on the handheld, made by DbQuery (query.h).
// Promises that every call succeeds or raises SuiteError, and that what it
// writes reaches the device folder when it closes; it never opens a
// database itself and never reads a resource database.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/handheld/device.h"
#include "platform/syncsuite/adapter_call.h"
#include "platform/syncsuite/session.h"

namespace fl::syncsuite {

// One record as read next.
struct RecordRead {
  int32_t index = -1;       // -1 when the read went past the last record
  int32_t uniqueId = 0;
  int32_t category = 0;     // attribute byte & 0x0F
  int32_t attributes = 0;   // attribute byte & 0xF0 (deleted 0x80, dirty 0x40, secret 0x10)
  std::vector<uint8_t> data;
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

}  // namespace fl::syncsuite
