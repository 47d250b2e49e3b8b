// The exports of TabrelMDB.dll, bound by name by the plug-in loader.
#include "plugins/mdb/tabrel_mdb.h"

#define QLDDB_EXPORT extern "C" __attribute__((visibility("default")))

QLDDB_EXPORT CDesktopDatabase* QLDDB_New() {
  try {
    return new fl::plugins::mdb::CTabrelMDB;
  } catch (...) {
    return nullptr;
  }
}

QLDDB_EXPORT void QLDDB_Delete(CDesktopDatabase* object) { delete object; }

QLDDB_EXPORT uint32_t QLDDB_GetVersion() { return kDesktopDatabaseVersion; }
