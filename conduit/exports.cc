// QletCn40.dll: the forms-engine conduit's exports. HotSync Manager calls
// the conduit entry points; other programs call the two file writers. The
// utility library's functions are linked by name and put in the conduit's
// table when the library loads.
#include <cstdint>
#include <cstring>
#include <string>

#include "conduit/dispatcher.h"
#include "conduit/ql_calls.h"
#include "conduit/session.h"
#include "qlutil/qletut40.h"

// Exports keep unmangled C names and default visibility, so the host can look them up by name.
#define CONDUIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace cn = fl::conduit;

constexpr int32_t kErrBadSize = 0x1073;
constexpr int32_t kErrBadKind = 0x1070;
constexpr uint32_t kInfoValue = 0x600;
constexpr uint32_t kNameInfoMinSize = 19;

// Runs as the library loads, before any export can be called, so OpenConduit and the file writers
// already find the utility library's functions in the table Ql() returns.
__attribute__((constructor)) void BindUtilityLibrary() {
  cn::QlCalls& q = cn::Ql();
  q.getHotSyncDir = QL_GetHotSyncDir;
  q.getQuilletDir = QL_GetQuilletDir;
  q.getNextCommandEx = QL_GetNextCommandEx;
  q.setUserName = QL_SetUserName;
  q.setUserId = QL_SetUserID;
  q.setCreatorId = QL_SetCreatorId;
  q.setHotSyncUserId = QL_SetHotSyncUserId;
  q.getRegisteredMsg = QL_GetRegisteredMsg;
  q.setWaitFlag = QL_SetWaitFlag;
  q.getWaitFlag = QL_GetWaitFlag;
  q.setCmdType = QL_SetCmdType;
  q.setCmdFilename = QL_SetCmdFilename;
  q.installPrc = QL_InstallPRC;
}

// Zero-fills the buffer over its size and copies at most size-1 characters.
void CopyName(char* buffer, uint32_t size) {
  // A null buffer or a zero size writes nothing; otherwise the result always ends in at least one
  // zero byte.
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  std::strncpy(buffer, cn::kConduitName, size - 1);
}

}  // namespace

CONDUIT_EXPORT int32_t OpenConduit(void* /*progress*/, uint8_t* properties) {
  // Without a properties block no session starts and nothing is bound.
  if (properties == nullptr) return cn::kConduitFailed;
  return cn::RunSession(properties);
}

CONDUIT_EXPORT int32_t GetConduitName(char* buffer, uint16_t size) {
  CopyName(buffer, size);
  return 0;
}

CONDUIT_EXPORT uint32_t GetConduitVersion() { return cn::kConduitVersion; }

CONDUIT_EXPORT int32_t GetConduitInfo(int32_t kind, void* in, void* out, uint32_t* size) {
  switch (kind) {
    case 0:
      // Kind 0 copies the conduit name into out, cut to *size-1 characters; a size below 19 is
      // refused.
      if (in == nullptr || size == nullptr || *size < kNameInfoMinSize) return kErrBadSize;
      CopyName(static_cast<char*>(out), *size);
      return 0;
    case 1:
      // Kind 1 needs *size to equal the four bytes of the value exactly, and copies the value into
      // out.
      if (size == nullptr || *size != sizeof kInfoValue || out == nullptr) return kErrBadSize;
      std::memcpy(out, &kInfoValue, sizeof kInfoValue);
      return 0;
    default:
      return kErrBadKind;
  }
}

CONDUIT_EXPORT int32_t ConfigureConduit(uint8_t* preferences) {
  // Returns 0 even when no block is given; otherwise the two int32 values are written at byte
  // offsets 516 and 520.
  if (preferences == nullptr) return 0;
  const int32_t one = 1, zero = 0;
  std::memcpy(preferences + 516, &one, sizeof one);
  std::memcpy(preferences + 520, &zero, sizeof zero);
  return 0;
}

CONDUIT_EXPORT int32_t PdbFileWriteDocument(const char* file, uint32_t creator, int32_t options, uint8_t major,
                                            uint8_t minor) {
  // A null path becomes an empty string. Both writers go through the same dispatcher as the queued
  // commands; the application writer passes no plug-in, and the uint8_t versions widen to int32.
  return cn::RunConduitCommand(cn::kCmdWriteAppFiles, file ? file : "", creator, nullptr, options, major,
                               minor);
}

CONDUIT_EXPORT int32_t PdbFileWriteTable(const char* file, uint32_t creator, const char* plugin, int32_t options,
                                         uint8_t major, uint8_t minor) {
  return cn::RunConduitCommand(cn::kCmdWriteTableFile, file ? file : "", creator, plugin, options, major,
                               minor);
}
