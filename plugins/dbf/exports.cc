// The exports of TabrelDBF.dll, bound by name by the plug-in loader.
#include "plugins/dbf/tabrel_dbf.h"

#define QLDDB_EXPORT extern "C" __attribute__((visibility("default")))

QLDDB_EXPORT CDesktopDatabase* QLDDB_New() {
  try {
    return new fl::plugins::dbf::CTabrelDBF;
  } catch (...) {
    return nullptr;
  }
}

QLDDB_EXPORT void QLDDB_Delete(CDesktopDatabase* object) { delete object; }

QLDDB_EXPORT uint32_t QLDDB_GetVersion() { return kDesktopDatabaseVersion; }
