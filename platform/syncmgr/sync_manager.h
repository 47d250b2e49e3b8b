// The Sync Manager's operations over the attached host's handheld (the
// behaviour behind Sync20.dll and HsLog20.dll; syncmgr.h states the
// contract). The libraries' exports call these one for one.
#pragma once

#include <cstdint>

#include "platform/syncmgr/syncmgr.h"

namespace fl::syncmgr {

int32_t OpenDB(const char* name, int32_t card, uint8_t* handle, uint8_t mode);
int32_t DeleteDB(const char* name, int32_t card);
int32_t CreateDB(SyncCreateRec* rec);
int32_t CloseDB(uint8_t handle);
int32_t WriteRec(SyncRawRec* rec);
int32_t WriteAppInfoBlock(uint8_t handle, SyncBlockRec* block);
int32_t ReadUserID(uint8_t* userRecord);
int32_t ResetSyncFlags(uint8_t handle);
int32_t GetRecordCount(uint8_t handle, uint16_t* count);
int32_t PurgeDeletedRecs(uint8_t handle);
int32_t ReadAppInfoBlock(uint8_t handle, SyncBlockRec* block);
int32_t ReadRecordByIndex(SyncRawRec* rec);
int32_t YieldCycles(uint16_t cycles);
int32_t ReadOpenDbInfo(const SyncDbSelector* selector, SyncDbInfo* info);
void AddLogEntry(const char* text, int32_t activity, int32_t timestamp);

}  // namespace fl::syncmgr
