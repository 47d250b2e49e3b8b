// Tables between desktop table files and the handheld. A device-data
// plug-in (Bin/QDDI/ under the forms-engine folder) turns a desktop table
// into a table PDB file beside it and back, reading the table through the
// desktop-database plug-in Bin/QLDDB/Tabrel<EXT>.dll; the conduit moves the
// PDB file to and from the handheld through the Sync Manager's table.
//
// Every command loads its plug-in, makes one object and frees both before
// it returns, whichever way it ends. Plug-in names come from the shared
// queue, so only plain file names are used; the table file's path is used as
// given. A PDB file is checked whole before anything on the handheld is
// deleted, a push that fails half-way takes back the database it created,
// and a dump is written under a temporary name and renamed when whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fl::conduit {

inline constexpr const char kDefaultDevicePlugin[] = "Qddi_PalmDB.dll";

// The device-data plug-in's path for a plug-in name from a command ("" or
// "0": the default; a name without extension gets ".dll"); "" when the name
// is no plain file name.
std::string DevicePluginPath(std::string_view pluginName);
// The desktop-database plug-in of a table file: Tabrel + the path's last
// three characters in upper case + ".dll"; "" unless those are three
// letters or digits.
std::string DesktopPluginPath(std::string_view tableFile);

int32_t InstallTable(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t options,
                     int32_t major, int32_t minor);
int32_t UploadTable(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t major,
                    int32_t minor);
int32_t TableToPdbFile(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t options,
                       int32_t major, int32_t minor);
// Copies a handheld database (its name in UTF-8) into a PDB file: 1 or 0.
int32_t DumpHandheldDb(const std::string& handheldName, const std::string& pdbPath);
// Moves a PDB file onto the handheld (deleting any database of its name
// first): 1 or 0; 0 without touching the handheld once the HotSync is
// cancelled. `activity` is the log activity of its errors.
int32_t PushPdbFile(const std::string& pdbPath, int32_t activity);
// The same for the file's bytes; `source` names them in the log.
int32_t PushPdbBytes(std::span<const uint8_t> bytes, const std::string& source, int32_t activity);
// Why a PDB file cannot be pushed ("" when its header, record list, blocks
// and records all lie inside it, rising, each at most 65,535 bytes).
std::string CheckPdbForPush(std::span<const uint8_t> bytes);

// Tests: the next dump's record writes fail with this errno (0: none).
void InjectDumpWriteError(int errnum);

}  // namespace fl::conduit
