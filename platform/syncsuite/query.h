// The database query: listing, looking up, opening, creating and deleting
// the handheld's databases, and the ProgIDs and open modes its callers
// name. Promises that every call succeeds or raises SuiteError and that a
// database created or deleted is written back before it returns; it never
// reads records itself (the adapters do).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/syncsuite/database_information.h"
#include "platform/syncsuite/record_adapter.h"
#include "platform/syncsuite/resource_adapter.h"
#include "platform/syncsuite/session.h"

namespace fl::syncsuite {

inline constexpr const char* kRecordAdapterProgId = "PDDirect.PDRecordAdapter";
inline constexpr const char* kResourceAdapterProgId = "PDDirect.PDResourceAdapter";

// Open modes of the query object.
inline constexpr int32_t kModeRead = 0x80;
inline constexpr int32_t kModeWrite = 0x40;
inline constexpr int32_t kModeExclusive = 0x20;
inline constexpr int32_t kModeSecret = 0x10;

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

}  // namespace fl::syncsuite
