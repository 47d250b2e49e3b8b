// One HotSync of the forms-engine conduit (OpenConduit): bind the Sync
// Manager and HotSync log libraries from HotSync Manager's folder, check the
// handheld's application directory, record the session in the utility
// library's shared block, tell the listening programs (the IPC message:
// start, one per command, end), run every queued command through the
// dispatcher and log the outcome. The libraries are freed before it returns
// and every pointer into them is cleared, so logging afterwards does nothing.
//
// Once the user cancels the HotSync no further command is taken from the
// queue (they stay queued for the next HotSync); a command that the cancel
// stopped is reported as not done, not as a failure, and the session then
// returns kConduitCancelled unless a command failed before.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/syncmgr/syncmgr.h"

namespace fl::conduit {

inline constexpr int32_t kConduitOk = 0;
inline constexpr int32_t kConduitFailed = 0x100B;
// The session stopped for the user's cancel (the Sync Manager's own code).
inline constexpr int32_t kConduitCancelled = SYNC_ERR_CANCELLED;
inline constexpr const char kConduitName[] = "Quillet EE";
inline constexpr uint32_t kConduitVersion = 0x101;
inline constexpr const char kAppDirectoryDb[] = "QL-EE_SysHeap";
inline constexpr size_t kAppDirectorySize = 26;
inline constexpr uint16_t kAppDirectoryUserIdVersion = 258;
inline constexpr size_t kQueuedFileSize = 1040;
inline constexpr size_t kPropertiesUserName = 516;
inline constexpr size_t kPropertiesCreator = 908;

// Runs the session; the properties record as HotSync Manager passes it.
int32_t RunSession(const uint8_t* properties);

// The folder the HotSync libraries are bound from.
std::filesystem::path HotSyncLibraryFolder();

// Broadcasts the IPC message and waits while a listener holds the wait flag.
void NotifyQueueClients(int64_t first, int64_t second);

}  // namespace fl::conduit
