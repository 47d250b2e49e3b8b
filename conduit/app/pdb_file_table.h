// The PDB file writer: the database operations of the Sync Manager's table
// carried out on files instead of a handheld. It collects one database at a
// time in memory (header, application-info block, records or resources in
// the order written) and, when the database is closed, writes it as a PDB
// file (record database) or a PRC file (resource database) into the folder
// of the application file.
//
// The files are named from the application file's path, as the desktop
// names of the forms-engine databases are (platform/pdb/db_names.h): Orders.dud with
// creator LBQL and version 4.1 gives ELBQL0401$ORDERS.PDB and
// ELBQL0401#ORDERS.PRC beside it. A file is written under a temporary name
// and renamed when whole; a failure leaves an old file as it was.
//
// Layout: the 78-byte header; 8-byte record entries (unique ids 1, 2, ...,
// attribute byte 0) and the gap bytes FF FF, then the application-info
// block at 80 + 8n; or 10-byte resource entries, the gap bytes 00 00 and no
// block, version 1. The three dates are the desktop's local time now.
//
// One database at a time and one caller at a time: the object is not safe
// for two threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conduit/app/app_db_ops.h"
#include "conduit/app/app_report.h"
#include "platform/base/clock.h"

namespace fl::qlapp {

// The Sync Manager's result codes the writer gives.
inline constexpr int32_t kSyncErrNotFound = 0x4003;
inline constexpr int32_t kSyncErrClose = 0x4004;
inline constexpr int32_t kSyncErrMemory = 0x400D;
inline constexpr int32_t kSyncErrNotAvailable = 0x4019;
inline constexpr uint8_t kPdbFileHandle = 0xFF;

class PdbFileSyncTable final : public AppDbOps {
 public:
  // `appPath` (UTF-8) names the files; `sink` receives the lines of the
  // operations that do not exist here.
  PdbFileSyncTable(std::string appPath, uint32_t creator, uint32_t major, uint32_t minor, AppReporter& sink,
                   base::Clock& clock = base::DefaultClock());

  int32_t OpenDb(std::string_view name, uint8_t mode, uint8_t* handle) override;
  int32_t DeleteDb(std::string_view name) override;
  int32_t CreateDb(const CreateDbRequest& request, uint8_t* handle) override;
  int32_t CloseDb(uint8_t handle) override;
  int32_t WriteRecord(uint8_t handle, const RawRecordOut& record) override;
  int32_t WriteAppInfoBlock(uint8_t handle, std::span<const uint8_t> block) override;

  // The rest of the Sync Manager's table.
  int32_t ReadUserId() { return NotAvailable("ReadUserID"); }
  int32_t ResetSyncFlags() { return 0; }
  int32_t GetDbRecordCount() { return NotAvailable("GetDBRecordCount"); }
  int32_t PurgeDeletedRecs() { return NotAvailable("PurgeDeletedRecs"); }
  int32_t ReadDbAppInfoBlock() { return NotAvailable("ReadDBAppInfoBlock"); }
  int32_t ReadRecordByIndex() { return NotAvailable("ReadRecordByIndex"); }
  int32_t YieldCycles() { return NotAvailable("YieldCycles"); }
  int32_t ReadOpenDbInfo() { return 0; }

  // The file a database of this kind goes to (empty when the application
  // file's name has no databases, platform/pdb/db_names.h).
  std::filesystem::path FileFor(bool resource) const;
  // The files written so far, in order.
  const std::vector<std::filesystem::path>& Written() const { return written_; }
  // What the last failed close could not do ("" when none failed).
  const std::string& LastError() const { return lastError_; }

 private:
  struct Entry {
    uint32_t recordId = 0;  // a resource's type
    uint16_t index = 0;     // a resource's id
    std::vector<uint8_t> data;
  };
  int32_t NotAvailable(std::string_view operation);
  void Clear();

  std::string appPath_;
  uint32_t creator_, major_, minor_;
  AppReporter& sink_;
  base::Clock& clock_;

  bool open_ = false;
  CreateDbRequest create_;
  uint32_t date_ = 0;
  std::vector<uint8_t> appInfo_;
  std::vector<Entry> entries_;
  std::vector<std::filesystem::path> written_;
  std::string lastError_;
};

// Writes an application file as its forms PDB and resource PRC beside it
// (see app_install.h). 1 when the file read through and a file was written,
// else 0.
struct AppTarget;
int32_t WriteApplicationFiles(const AppTarget& target, AppReporter& reporter,
                              base::Clock& clock = base::DefaultClock());

}  // namespace fl::qlapp
