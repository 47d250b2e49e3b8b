// Dralven.dll: the class library that makes "Dralven.DralvenCtl" objects.
#include <cstring>

#include "bridge/dralven.h"
#include "platform/com/client_notify.h"

extern "C" [[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (progId == nullptr || strcasecmp(progId, fl::bridge::kProgId) != 0) return nullptr;
  return new fl::bridge::DralvenCtl();
}
