// Sync20.dll: the Sync Manager's exports, each the operation of the same
// name over the HotSync's handheld (sync_manager.h).
#include "platform/syncmgr/sync_manager.h"
#include "platform/syncmgr/syncmgr.h"

namespace sm = fl::syncmgr;

extern "C" {

SYNC_EXPORT int32_t SyncOpenDB(const char* name, int32_t card, uint8_t* handle, uint8_t mode) {
  return sm::OpenDB(name, card, handle, mode);
}
SYNC_EXPORT int32_t SyncDeleteDB(const char* name, int32_t card) { return sm::DeleteDB(name, card); }
SYNC_EXPORT int32_t SyncCreateDB(SyncCreateRec* rec) { return sm::CreateDB(rec); }
SYNC_EXPORT int32_t SyncCloseDB(uint8_t handle) { return sm::CloseDB(handle); }
SYNC_EXPORT int32_t SyncWriteRec(SyncRawRec* rec) { return sm::WriteRec(rec); }
SYNC_EXPORT int32_t SyncWriteDBAppInfoBlock(uint8_t handle, SyncBlockRec* block) {
  return sm::WriteAppInfoBlock(handle, block);
}
SYNC_EXPORT int32_t SyncReadUserID(uint8_t* userRecord) { return sm::ReadUserID(userRecord); }
SYNC_EXPORT int32_t SyncResetSyncFlags(uint8_t handle) { return sm::ResetSyncFlags(handle); }
SYNC_EXPORT int32_t SyncGetDBRecordCount(uint8_t handle, uint16_t* count) {
  return sm::GetRecordCount(handle, count);
}
// A test build leaves one export out, to show that binding checks them all.
#ifndef SYNC20_WITHOUT_PURGE
SYNC_EXPORT int32_t SyncPurgeDeletedRecs(uint8_t handle) { return sm::PurgeDeletedRecs(handle); }
#endif
SYNC_EXPORT int32_t SyncReadDBAppInfoBlock(uint8_t handle, SyncBlockRec* block) {
  return sm::ReadAppInfoBlock(handle, block);
}
SYNC_EXPORT int32_t SyncReadRecordByIndex(SyncRawRec* rec) { return sm::ReadRecordByIndex(rec); }
SYNC_EXPORT int32_t SyncYieldCycles(uint16_t cycles) { return sm::YieldCycles(cycles); }
SYNC_EXPORT int32_t SyncReadOpenDbInfo(const SyncDbSelector* selector, SyncDbInfo* info) {
  return sm::ReadOpenDbInfo(selector, info);
}

}  // extern "C"
