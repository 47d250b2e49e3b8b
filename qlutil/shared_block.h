// The block that every process loading QletUt40 shares: the fields of the
// running HotSync session, the wait counter and the ring of 512 queued
// commands. The layout is fixed; nothing but the fields below lives in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fl::qlutil {

inline constexpr int32_t kRingSize = 512;
inline constexpr size_t kTextField = 260;  // every text field: 260 bytes

// The kinds of command the designer queues for the conduit. 10 and 11 never
// pass through the ring (the conduit's own exports hand them over directly).
enum CommandType : int32_t {
  kCmdInstallApp = 1,
  kCmdDeleteApp = 2,
  kCmdInstallTable = 3,
  kCmdUploadTable = 4,
  kCmdDeleteTable = 5,
  kCmdNoOp = 6,
  kCmdInstallAppCreator = 7,
  kCmdInstallTableCreator = 8,
  kCmdInstallPrc = 9,
  kCmdWriteAppFile = 10,
  kCmdWriteTableFile = 11,
};

inline constexpr bool IsQueueableType(int32_t type) { return type >= 1 && type <= 9; }
// The types whose slot carries its own copy of the plug-in file name.
inline constexpr bool CarriesPluginFile(int32_t type) {
  return type == kCmdInstallTable || type == kCmdUploadTable || type == kCmdInstallTableCreator;
}

// "LBQL": four characters, the first in the high byte.
inline constexpr uint32_t kCreatorLBQL = 0x4C42514Cu;

struct QueuedCommand {
  int32_t type;
  uint32_t creator;
  // A 32-bit token standing for the plug-in text pointer the adding process
  // passed. Only that process can turn it back into its pointer; every
  // other process gets no pointer from it.
  uint32_t pluginFileRef;
  int32_t options;
  int32_t versionMajor;
  int32_t versionMinor;
  char fileName[kTextField];
  char pluginFile[kTextField];
};
static_assert(sizeof(QueuedCommand) == 544, "a queued command fills 544 bytes");
static_assert(offsetof(QueuedCommand, fileName) == 24);
static_assert(offsetof(QueuedCommand, pluginFile) == 284);

struct SharedQueueState {
  uint16_t messageId;
  char userName[kTextField];
  uint32_t userId;
  int32_t commandType;
  char commandFile[kTextField];
  int32_t waitFlag;
  uint32_t creatorId;
  uint32_t hotSyncUserId;
  // readIndex and writeIndex sit side by side on an 8-byte boundary, so a
  // change of both is published with one 64-bit store.
  int32_t readIndex;
  int32_t writeIndex;
  QueuedCommand ring[kRingSize];
};
static_assert(offsetof(SharedQueueState, readIndex) % 8 == 0, "indices are published as one 64-bit word");
static_assert(offsetof(SharedQueueState, writeIndex) == offsetof(SharedQueueState, readIndex) + 4);
static_assert(sizeof(SharedQueueState::ring) == 278528, "512 slots of 544 bytes");

}  // namespace fl::qlutil
