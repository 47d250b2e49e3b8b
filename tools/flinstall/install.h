// The install step: lays the product's programs and libraries from a build's
// bin folder into a root, into the folders where the product and its hosts
// look for them: the system folder, and the forms engine's folder that the
// registry store names (its Bin/QLDDB/ takes the desktop-database plug-ins).
// The list of files is the product's own (test programs, helpers and
// benchmarks are never in it); the shared libraries of the project that a
// listed file needs come along into the same folder as that file, where its
// RUNPATH ($ORIGIN) finds them, and so do the libraries such a library loads
// from its own folder (LibrariesLoadedBeside). A host that has already loaded
// a library of the same name from the system folder keeps using that one.
//
// A listed file that the build lacks fails the install before anything is
// copied. Every copy is written under a temporary name in its target folder
// and renamed into place when whole, so a program or library in the root is
// always either the old file or the new one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fl::flinstall {

// The folders of a root that receive files.
enum class Folder {
  kSystem,
  // HotSync Manager's folder: the folder of the installed hotsync program,
  // which is the system folder.
  kHotSyncManager,
  // The forms engine's plug-in folder for desktop databases:
  // <forms-engine folder>/Bin/QLDDB.
  kFormsEngineQlddb,
  // The forms engine's device-data plug-in folder: <forms-engine folder>/Bin/QDDI.
  kFormsEngineQddi,
  // The forms engine's own library folder: <forms-engine folder>/Bin.
  kFormsEngineBin,
};

struct ProductFile {
  Folder folder;
  const char* name;  // the file name in the build's bin folder and in the root
};

// The product's files, in install order.
const std::vector<ProductFile>& ProductFiles();

// A failure of the install: the file it concerns and the cause in POSIX
// words ("No such file or directory").
class InstallError : public std::runtime_error {
 public:
  InstallError(const std::filesystem::path& file, const std::string& cause)
      : std::runtime_error(file.string() + ": " + cause), file_(file) {}
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The registry store's keys that name the forms engine's folder: the
// version key's "Keyname" names the product key, whose "Path" is the folder
// (with its final separator; callers add names to it directly).
inline constexpr const char kFormsEngineVersionKey[] = "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion";
inline constexpr const char kFormsEngineProductKey[] = "SOFTWARE\\Orvane\\Quillet Enterprise";
inline constexpr const char kFormsEngineDefaultKeyName[] = "5.0";

// The forms engine's folder of the current root as the registry store names
// it. When the store names none, it is set to <root>/quillet/ first (the
// version key, its "Keyname" and the product key's "Path", each only where
// missing). The folder is created when missing. Throws InstallError.
std::filesystem::path FormsEngineFolder();

// The names in the DT_NEEDED entries of an ELF file's dynamic section
// ("libfl_base.so", "libc.so.6"); none for a file that is not ELF (a script)
// or has no dynamic section. Throws InstallError for an ELF file it cannot
// read through (cut short, offsets outside the file).
std::vector<std::string> NeededLibraries(const std::filesystem::path& file);

// The libraries of the project that a library of ours loads from its own
// folder when it first needs them, by file name ("libfl_gdi.so" loads
// "libfl_gdi_codecs.so", the GIF and JPEG decoders): they are installed
// beside it like the libraries it needs; none for any other name.
std::vector<std::string> LibrariesLoadedBeside(const std::string& library);

// The forms engine's conduit registration: the creator and the name HotSync
// shows; its library is QletCn40.dll in the system folder.
inline constexpr const char kFormsEngineConduitCreator[] = "LBQL";
inline constexpr const char kFormsEngineConduitName[] = "Quillet EE";
// Registers QletCn40.dll of the system folder as the C conduit of that
// creator (kept when it is registered so already). Throws InstallError.
void RegisterFormsEngineConduit();

// The Access bridge control's class, made by Dralven.dll.
inline constexpr const char kBridgeProgId[] = "Dralven.DralvenCtl";

// The classes the install step registers, each with the file name of its
// library in the system folder: the ones hosts make by name. Running the
// install step again for a root mends a missing registration or library of
// any of these, and of no other class.
struct ProductClass {
  const char* progId;
  const char* library;
};
inline constexpr ProductClass kProductClasses[] = {
    {"Kestramil.Ferrolink", "Kestramil.dll"}, {"Kestramil.Skribbel", "Kestramil.dll"},
    {"Kestramil.Pdb", "Kestramil.dll"},       {"Veltrane.QletFL", "Veltrane.dll"},
    {kBridgeProgId, "Dralven.dll"},
};

// Registers the classes of the class libraries of the system folder, as
// regsvr32 would: Kestramil.dll enters "Kestramil.Ferrolink",
// "Kestramil.Skribbel" and "Kestramil.Pdb" with its own path, Veltrane.dll
// enters "Veltrane.QletFL", and kBridgeProgId is entered for Dralven.dll.
// Then every class of kProductClasses must be registered with its library in
// the system folder. Throws InstallError.
void RegisterClassLibraries();

// Installs ProductFiles() from the folder `from` into the root that
// base::RootFolder() names, plus every library in `from` that they need,
// directly or through another. Returns the installed paths in the order they
// were written, registers the forms engine's conduit and the classes of the
// class libraries. Throws InstallError.
std::vector<std::filesystem::path> Install(const std::filesystem::path& from);

}  // namespace fl::flinstall
