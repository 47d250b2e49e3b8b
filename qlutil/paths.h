// Where the forms engine and HotSync live, read from the registry once when a
// process loads the library: the forms engine's folder, Palm Desktop's key,
// the HotSync program, its folder and data folder, and the highest HotSync
// version installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::qlutil {

// Every path value holds at most this many bytes (with its terminator); a
// registry text that does not fit is not read.
inline constexpr size_t kPathCapacity = 260;

inline constexpr const char kQuilletVersionKey[] = "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion";
inline constexpr const char kQuilletProductKey[] = "Orvane\\Quillet Enterprise";
inline constexpr const char kPalmUserKeyUsr[] = "Software\\U.S. Robotics\\Pilot Desktop";
inline constexpr const char kPalmMachineKeyUsr[] = "SOFTWARE\\U.S. Robotics\\PalmPilot Desktop";
inline constexpr const char kPalmUserKeyPalm[] = "Software\\Palm Computing\\Pilot Desktop";
inline constexpr const char kPalmMachineKeyPalm[] = "SOFTWARE\\Palm Computing\\Pilot Desktop";

struct ProcessPaths {
  std::string quilletDir;
  std::string palmUserKey;     // below HKEY_CURRENT_USER
  std::string palmMachineKey;  // below HKEY_LOCAL_MACHINE
  std::string hotSyncPath;
  std::string hotSyncDir;
  std::string hotSyncDataDir;
  uint32_t hotSyncVersion = 0;  // major << 16 | minor
};

// Reads every value as the start-up does. A missing forms-engine key shows
// its box ("Quillet is not installed properly. ...") and leaves the folder
// empty; nothing else is reported.
ProcessPaths ReadProcessPaths();

// The folder of a program path: its drive and directory without the final
// separator ("D:\\Apps\\Palm\\HotSync.exe" -> "D:\\Apps\\Palm",
// "/opt/palm/hotsync" -> "/opt/palm", "HotSync.exe" -> "").
std::string ProgramFolder(std::string_view programPath);

// The version a key name stands for: "4.1" and "4.01" -> 4 << 16 | 1; a
// name that does not read as two integers with a point between gives
// nothing.
bool ParseVersionKey(std::string_view name, uint32_t* version);

// The library's join: the separator is appended to the folder when the
// folder is empty or does not end with one; the name follows without its
// first character when that is a separator. For files the separator is "/"
// ("\\" is accepted as one too); for registry keys it is "\\".
std::string JoinFilePath(std::string_view folder, std::string_view name);
std::string JoinKeyPath(std::string_view key, std::string_view name);

}  // namespace fl::qlutil
