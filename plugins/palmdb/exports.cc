// The exports of Qddi_PalmDB.dll, bound by name by the forms-engine conduit.
#include "plugins/palmdb/palm_db_plugin.h"

#define QDDI_EXPORT extern "C" __attribute__((visibility("default")))

QDDI_EXPORT CDeviceDataPlugin* QDDI_New() {
  try {
    return new fl::plugins::palmdb::CPalmDbPlugin;
  } catch (...) {
    return nullptr;
  }
}

QDDI_EXPORT void QDDI_Delete(CDeviceDataPlugin* object) {
  delete static_cast<fl::plugins::palmdb::CPalmDbPlugin*>(object);
}

QDDI_EXPORT uint32_t QDDI_GetVersion() { return kDeviceDataPluginVersion; }
