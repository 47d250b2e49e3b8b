// The two pieces of state every conduit command uses: the current table of
// the fourteen database operations and the current log sink.
//
// During a HotSync the table is the Sync Manager's (functions bound from
// Sync20.dll) and the sink the HotSync log's LogAddEntry; writing an
// application to PDB files makes the PDB file writer's table and its message
// box current instead. While nothing is bound the sink does nothing, and an
// operation of an unbound table fails with SYNC_ERR_NOT_CONNECTED. Not
// thread-safe: HotSync Manager calls a conduit on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/syncmgr/syncmgr.h"

namespace fl::conduit {

struct SyncOperations {
  SyncOpenDBFn openDB = nullptr;
  SyncDeleteDBFn deleteDB = nullptr;
  SyncCreateDBFn createDB = nullptr;
  SyncCloseDBFn closeDB = nullptr;
  SyncWriteRecFn writeRec = nullptr;
  SyncWriteDBAppInfoBlockFn writeAppInfoBlock = nullptr;
  SyncReadUserIDFn readUserId = nullptr;
  SyncResetSyncFlagsFn resetSyncFlags = nullptr;
  SyncGetDBRecordCountFn getRecordCount = nullptr;
  SyncPurgeDeletedRecsFn purgeDeletedRecs = nullptr;
  SyncReadDBAppInfoBlockFn readAppInfoBlock = nullptr;
  SyncReadRecordByIndexFn readRecordByIndex = nullptr;
  SyncYieldCyclesFn yieldCycles = nullptr;
  SyncReadOpenDbInfoFn readOpenDbInfo = nullptr;
};

// The export names in table order.
inline constexpr const char* kSyncOperationNames[14] = {
    "SyncOpenDB",          "SyncDeleteDB",          "SyncCreateDB",         "SyncCloseDB",
    "SyncWriteRec",        "SyncWriteDBAppInfoBlock", "SyncReadUserID",      "SyncResetSyncFlags",
    "SyncGetDBRecordCount", "SyncPurgeDeletedRecs",  "SyncReadDBAppInfoBlock", "SyncReadRecordByIndex",
    "SyncYieldCycles",     "SyncReadOpenDbInfo"};

// A database name (UTF-8) as the tables take and give it: the handheld's
// code-page bytes, through the name field's codec (platform/pdb
// EncodePdbName); nothing when the code page cannot hold the name. The
// conduit's names are UTF-8 everywhere else.
std::optional<std::string> TableName(std::string_view name);
std::string NameFromTable(const char* bytes);

// The Sync Manager's table (filled while the HotSync libraries are bound,
// else every entry fails).
SyncOperations& SyncManagerTable();
// The current table: the Sync Manager's unless a command chose another.
SyncOperations& CurrentOperations();
void SetCurrentOperations(SyncOperations* table);

// True once the user has cancelled the running HotSync, as the Sync
// Manager's SyncYieldCycles reports it (false outside a HotSync). After a
// cancel the conduit begins no change on the handheld.
bool HotSyncCancelled();

// The log sink: text, activity code, time-stamp flag.
using LogSink = void (*)(const char* text, int32_t activity, int32_t timestamp);
// The HotSync log's LogAddEntry while bound (nullptr: logging does nothing).
void SetHotSyncLog(LogAddEntryFn fn);
// Makes the HotSync log the current sink (the start state).
void UseHotSyncLog();
// Makes another sink current (the PDB file writer's box).
void UseLogSink(LogSink sink);
void Log(const std::string& text, int32_t activity, bool timestamp);
// True while the bound HotSync log is the current sink (during a HotSync).
bool LoggingToHotSync();

// The texts logged while it lives, oldest first (records nest: each hears
// what is logged while it is the newest).
class LogRecord {
 public:
  LogRecord();
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  friend void Log(const std::string&, int32_t, bool);
  LogRecord* previous_;
  std::vector<std::string> texts_;
};

// Activity codes.
inline constexpr int32_t kActivityStart = SYNC_LOG_START;
inline constexpr int32_t kActivitySucceeded = SYNC_LOG_SUCCEEDED;
inline constexpr int32_t kActivityFailed = SYNC_LOG_FAILED;
inline constexpr int32_t kActivityText = -1;
inline constexpr int32_t kActivityInstall = 9;
inline constexpr int32_t kActivityDump = 13;
inline constexpr int32_t kActivityPdbFile = 17;

}  // namespace fl::conduit

namespace fl::conduit {
// Puts back the failing entries (the libraries were freed).
void ResetSyncManagerTable();
}  // namespace fl::conduit
