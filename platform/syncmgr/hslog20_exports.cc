// HsLog20.dll: the HotSync log's one export.
#include "platform/syncmgr/sync_manager.h"
#include "platform/syncmgr/syncmgr.h"

extern "C" SYNC_EXPORT void LogAddEntry(const char* text, int32_t activity, int32_t timestamp) {
  fl::syncmgr::AddLogEntry(text, activity, timestamp);
}
