// What a HotSync Manager installation leaves in the registry for Palm Desktop
// and for the programs that look HotSync up (the forms engine's utility
// library reads exactly these at start-up):
//
//   HKEY_CURRENT_USER\Software\Palm Computing\Pilot Desktop\Core
//       "HotSyncPath"  the hotsync program, absolute path
//       "Path"         the HotSync data folder (HotSyncDataRoot()), absolute,
//                      "/" between parts, no final separator
//   HKEY_CURRENT_USER\Software\Palm Computing\Pilot Desktop\HotSync Manager
//       (the key; installers add their "Install<user id>" flags to it)
//   HKEY_LOCAL_MACHINE\SOFTWARE\Palm Computing\Pilot Desktop\4.1
//       (the key; its name is the HotSync version this program stands for)
#pragma once

#include <filesystem>

namespace fl::hotsync {

inline constexpr const char kPalmDesktopUserKey[] = "Software\\Palm Computing\\Pilot Desktop";
inline constexpr const char kPalmDesktopMachineKey[] = "SOFTWARE\\Palm Computing\\Pilot Desktop";
inline constexpr const char kHotSyncManagerSubKey[] = "HotSync Manager";
// The HotSync Manager generation this stand-in offers (users, conduits run
// from the registry, an install queue per user): 4.1 (major 4, minor 1).
inline constexpr const char kHotSyncVersionKey[] = "4.1";

// The absolute path of the running program (/proc/self/exe).
std::filesystem::path RunningProgramPath();

// Writes the keys and values above, with `program` as the HotSync program
// (empty: the running program). Values that already hold the right text are
// not written again; other values and version keys under these keys stay.
// Throws HotSyncError when the registry store cannot be written.
void WriteDesktopRegistration(const std::filesystem::path& program = {});

}  // namespace fl::hotsync
