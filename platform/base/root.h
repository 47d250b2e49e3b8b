// The one root folder of the simulated machine. Every piece of platform state
// lives below it; FERROLINK_ROOT names it (default $XDG_DATA_HOME/ferrolink,
// else ~/.local/share/ferrolink). Folders are created, private to the user,
// the first time they are asked for.
#pragma once

#include <filesystem>

namespace fl::base {

// The root folder, created with mode 0700 when missing.
std::filesystem::path RootFolder();
// root/system: the "system folder", where the product's libraries and
// programs are installed and looked up.
std::filesystem::path SystemFolder();
// root/tmp: the private temporary folder (mode 0700).
std::filesystem::path TempFolder();
// root/hotsync: the HotSync data root with one folder per user.
std::filesystem::path HotSyncDataRoot();
// root/run: the desktop's runtime folder (mode 0700).
std::filesystem::path RuntimeFolder();
// root/handheld: the simulated handhelds, one folder per device.
std::filesystem::path HandheldFolder();
// root/registry.sqlite: the settings and registry store.
std::filesystem::path RegistryStorePath();

}  // namespace fl::base
