/*
 * Holds the conduit's process-wide state: the Sync Manager table, a pointer to the current table,
 * the HotSync log entry, another sink and the chain of live LogRecords. Until it is bound, every
 * entry of the Sync Manager table returns SYNC_ERR_NOT_CONNECTED, and a reset puts those entries
 * back. Log first appends the text to the newest LogRecord, then forwards it to whichever sink is
 * selected. Each LogRecord pushes itself on a stack linked through previous_ and pops itself when
 * it ends, so records must end in the reverse order of their creation.
 */
#include "conduit/operations.h"

#include <array>
#include <cstring>

#include "conduit/ql_calls.h"
#include "platform/pdb/pdb_header.h"

namespace fl::conduit {

namespace {

// An unbound table's entries: each fails as the Sync Manager does without a
// HotSync.
int32_t NoOpen(const char*, int32_t, uint8_t*, uint8_t) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoDelete(const char*, int32_t) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoCreate(SyncCreateRec*) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoHandle(uint8_t) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoRaw(SyncRawRec*) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoBlock(uint8_t, SyncBlockRec*) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoUser(uint8_t*) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoCount(uint8_t, uint16_t*) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoYield(uint16_t) { return SYNC_ERR_NOT_CONNECTED; }
int32_t NoInfo(const SyncDbSelector*, SyncDbInfo*) { return SYNC_ERR_NOT_CONNECTED; }

SyncOperations Unbound() {
  SyncOperations t;
  t.openDB = NoOpen;
  t.deleteDB = NoDelete;
  t.createDB = NoCreate;
  t.closeDB = NoHandle;
  t.writeRec = NoRaw;
  t.writeAppInfoBlock = NoBlock;
  t.readUserId = NoUser;
  t.resetSyncFlags = NoHandle;
  t.getRecordCount = NoCount;
  t.purgeDeletedRecs = NoHandle;
  t.readAppInfoBlock = NoBlock;
  t.readRecordByIndex = NoRaw;
  t.yieldCycles = NoYield;
  t.readOpenDbInfo = NoInfo;
  return t;
}

SyncOperations g_syncManager = Unbound();
SyncOperations* g_current = &g_syncManager;
LogAddEntryFn g_hotSyncLog = nullptr;
LogSink g_sink = nullptr;
bool g_useHotSyncLog = true;
LogRecord* g_record = nullptr;

}  // namespace

std::optional<std::string> TableName(std::string_view name) {
  std::array<uint8_t, pdb::kPdbNameFieldSize> field{};
  // Encoding goes into a zero-filled field, and the result is that field up to its first zero
  // byte; a failed encode gives nothing rather than a partly converted name.
  if (!pdb::EncodePdbName(name, field)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(field.data()));
}

std::string NameFromTable(const char* bytes) {
  std::array<uint8_t, pdb::kPdbNameFieldSize> field{};
  // At most the field's size is copied and the rest stays zero, so no more than kPdbNameFieldSize
  // bytes of the source are read.
  if (bytes != nullptr) std::memcpy(field.data(), bytes, strnlen(bytes, pdb::kPdbNameFieldSize));
  return pdb::DecodePdbName(field);
}

SyncOperations& SyncManagerTable() { return g_syncManager; }
SyncOperations& CurrentOperations() { return *g_current; }
// This asks the Sync Manager table, not the current one, so a cancel is still seen while another
// table is current. Unbound, NoYield returns NOT_CONNECTED, which is not CANCELLED, so the answer
// is false.
bool HotSyncCancelled() { return g_syncManager.yieldCycles(0) == SYNC_ERR_CANCELLED; }
// Null restores the Sync Manager table, so the current pointer is never null.
void SetCurrentOperations(SyncOperations* table) { g_current = table ? table : &g_syncManager; }

void SetHotSyncLog(LogAddEntryFn fn) { g_hotSyncLog = fn; }
void UseHotSyncLog() { g_useHotSyncLog = true; }
void UseLogSink(LogSink sink) {
  g_useHotSyncLog = false;
  g_sink = sink;
}

void Log(const std::string& text, int32_t activity, bool timestamp) {
  // Only the newest record hears the text; records further down the chain get nothing while a
  // newer one lives.
  if (g_record != nullptr) g_record->texts_.push_back(text);
  // The sink is chosen at each call. When the HotSync log is chosen but not bound, the text
  // reaches only the record.
  LogSink sink = g_useHotSyncLog ? g_hotSyncLog : g_sink;
  if (sink != nullptr) sink(text.c_str(), activity, timestamp ? 1 : 0);
}

bool LoggingToHotSync() { return g_useHotSyncLog && g_hotSyncLog != nullptr; }

LogRecord::LogRecord() : previous_(g_record) { g_record = this; }
// Restoring the saved pointer is right only when records end in the reverse order they began, as
// scoped locals do.
LogRecord::~LogRecord() { g_record = previous_; }

// Unbinding must leave entries that fail, never pointers into a freed
// library.
void ResetSyncManagerTable() { g_syncManager = Unbound(); }

QlCalls& Ql() {
  static QlCalls calls;
  return calls;
}

}  // namespace fl::conduit
