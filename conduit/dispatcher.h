// The command dispatcher: every command, from the shared queue during a
// HotSync or from the file-writing exports, records itself in the utility
// library's shared block, runs the handler of its type and writes its line
// to the current log sink. Result 1 success, 0 failure. A table command
// during which a plug-in showed a value-loss box (a table written without
// every value as it was) gives 0 and logs one outcome line that says so,
// each box's text under it. During a HotSync every other box shown while a
// command runs, unless the conduit logged its text itself, is logged too,
// one line a box: no one sees a box on the machine that runs the HotSync.
#pragma once

#include <cstdint>
#include <string>

namespace fl::conduit {

// Command types.
inline constexpr int32_t kCmdInstallApp = 1;
inline constexpr int32_t kCmdDeleteApp = 2;
inline constexpr int32_t kCmdInstallTable = 3;
inline constexpr int32_t kCmdUploadTable = 4;
inline constexpr int32_t kCmdDeleteTable = 5;
inline constexpr int32_t kCmdNothing = 6;
inline constexpr int32_t kCmdInstallAppAs = 7;
inline constexpr int32_t kCmdInstallTableAs = 8;
inline constexpr int32_t kCmdInstallPrc = 9;
inline constexpr int32_t kCmdWriteAppFiles = 10;
inline constexpr int32_t kCmdWriteTableFile = 11;

// The forms engine's own creator "LBQL".
inline constexpr uint32_t kFormsEngineCreator = 0x4C42514C;

int32_t RunConduitCommand(int32_t type, const std::string& file, uint32_t creator, const char* plugin,
                          int32_t options, int32_t major, int32_t minor);

}  // namespace fl::conduit
