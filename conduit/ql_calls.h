// The utility library's functions the conduit calls (QletUt40.dll, linked by
// name). The conduit reaches them through this table so its tests can stand
// in their own; the library fills it with the real exports when it loads.
#pragma once

#include <cstdint>

namespace fl::conduit {

struct QlCalls {
  int32_t (*getHotSyncDir)(char* buffer, uint32_t size) = nullptr;
  int32_t (*getQuilletDir)(char* buffer, uint32_t size) = nullptr;
  int32_t (*getNextCommandEx)(int32_t* type, char* file, uint32_t fileSize, uint32_t* creator,
                              const char** plugin, int32_t* options, int32_t* major, int32_t* minor) = nullptr;
  void (*setUserName)(const char* text) = nullptr;
  uint32_t (*setUserId)(uint32_t value) = nullptr;
  uint32_t (*setCreatorId)(uint32_t value) = nullptr;
  uint32_t (*setHotSyncUserId)(uint32_t value) = nullptr;
  uint32_t (*getRegisteredMsg)() = nullptr;
  int32_t (*setWaitFlag)(int32_t value) = nullptr;
  int32_t (*getWaitFlag)() = nullptr;
  int32_t (*setCmdType)(int32_t value) = nullptr;
  void (*setCmdFilename)(const char* text) = nullptr;
  int32_t (*installPrc)(uint32_t userId, const char* file) = nullptr;
};

// The table in use (empty entries until the library or a test fills it).
QlCalls& Ql();

}  // namespace fl::conduit
