// The one root folder of the simulated machine. Every piece of platform state
// lives below it; FERROLINK_ROOT names it (default $XDG_DATA_HOME/ferrolink,
// else ~/.local/share/ferrolink, the home folder taken from $HOME or, without
// it, from the user's password entry).
//
// Promises: the folders below are created the first time they are asked for,
// each folder this code creates with mode 0700; a folder that already exists
// keeps its mode. The root and every folder named below must be a folder that
// this user owns and that neither group nor others may write; otherwise the
// call throws RootError and uses nothing. The root may be reached through a
// symbolic link only when the link belongs to this user or to the system
// (uid 0): a link that another user planted is refused, never followed.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace fl::base {

// The root, or one of its folders, cannot be used. what() is
// "<folder>: <cause>" ("/srv/x: belongs to another user"), or the cause
// alone when no folder could be named (no home folder: the text names
// FERROLINK_ROOT), ready to be printed behind a program's name.
class RootError : public std::runtime_error {
 public:
  RootError(std::filesystem::path folder, int errnum, const std::string& cause);
  // The folder refused ("" when none could be named).
  const std::filesystem::path& Folder() const { return folder_; }
  // EACCES for a folder of another user or one that others may write,
  // ENOTDIR for something that is no folder, ENOENT for no home folder,
  // else the errno of the failed call.
  int Errno() const { return errno_; }

 private:
  std::filesystem::path folder_;
  int errno_;
};

// The root folder, created with mode 0700 (with any missing parents, each
// 0700) when missing.
std::filesystem::path RootFolder();
// The root folder as the environment names it (absolute, lexically normal),
// neither created nor checked; throws RootError only when no home folder
// can be found for the default.
std::filesystem::path NamedRootFolder();
// True when `file` lies inside the root folder NamedRootFolder() names (by
// its absolute, lexically normal path). Files the product creates there are
// private to the user (0600), whatever the umask and the root's own mode.
bool IsInsideRoot(const std::filesystem::path& file);
// root/system: the "system folder", where the product's libraries and
// programs are installed and looked up.
std::filesystem::path SystemFolder();
// root/tmp: the private temporary folder.
std::filesystem::path TempFolder();
// root/hotsync: the HotSync data root with one folder per user.
std::filesystem::path HotSyncDataRoot();
// root/run: the desktop's runtime folder.
std::filesystem::path RuntimeFolder();
// root/handheld: the simulated handhelds, one folder per device.
std::filesystem::path HandheldFolder();
// root/<name>: another private folder of the root, created and checked as
// the ones above. name must be a plain file name (else RootError).
std::filesystem::path PrivateFolder(const std::string& name);
// root/registry.sqlite: the settings and registry store (0600, as its
// journal and WAL files, which take its mode).
std::filesystem::path RegistryStorePath();

}  // namespace fl::base
