// Cmds21.dll and Cmds20.dll: HotSync's command libraries. Conduits bind
// nothing from them; they only have to load.
#include "platform/syncmgr/syncmgr.h"

extern "C" SYNC_EXPORT int32_t SyncCommandsVersion(void) { return 0x0201; }
