/*
 * Connects the device-data interface to the table PDB writer and reader. Each call binds the
 * desktop-database plug-in at the given path through a loader that lives only for that call.
 * Writing hands the writer a callback that turns "HSBM" paths into bitmap families; the dither
 * library's path comes from quilletFolder_ the first time a bitmap is met. Reading loads the whole
 * PDB into memory first and binds the plug-in only after that succeeds.
 */
#include "plugins/palmdb/palm_db_plugin.h"

#include <optional>
#include <vector>

#include "platform/base/paths.h"
#include "platform/registry/keys.h"
#include "plugins/common/loader.h"
#include "plugins/palmdb/bitmap_family.h"
#include "plugins/palmdb/table_pdb_reader.h"
#include "plugins/palmdb/table_pdb_writer.h"

namespace fl::plugins::palmdb {

// Each failed step gives "", and so does any std::exception, so callers see a single empty result.
std::string QuilletFolderFromRegistry() try {
  using registry::Hive;
  using registry::Key;
  auto version = Key::Open(Hive::kLocalMachine, "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion");
  if (!version.ok()) return "";
  auto name = version->QueryText("Keyname");
  if (!name.ok() || name->empty()) return "";
  auto product = Key::Open(Hive::kLocalMachine, "SOFTWARE\\Orvane\\Quillet Enterprise\\" + *name);
  if (!product.ok()) return "";
  auto folder = product->QueryText("Path");
  if (!folder.ok()) return "";
  // Up to a NUL, as the utility library hands it out.
  return folder->substr(0, folder->find('\0'));
} catch (const std::exception&) {
  return "";  // a root that cannot be used names no folder
}

uint8_t CPalmDbPlugin::TableToPdb(const char* handheldName, const char* tableFile, const char* pdbPath,
                                  uint32_t creator, uint32_t options, const std::string& pluginPath,
                                  QddiLogFn log) {
  CDesktopDatabaseLoader db(pluginPath.c_str());
  TablePdbRequest request;
  // Null pointers become empty strings, so the request always holds valid strings.
  request.handheldName = handheldName != nullptr ? handheldName : "";
  request.tableFile = tableFile != nullptr ? tableFile : "";
  request.pdbPath = pdbPath != nullptr ? pdbPath : "";
  request.creator = creator;
  request.options = options;
  request.log = log;
  // Worked out once per TableToPdb call and shared by every bitmap in it.
  std::optional<std::string> ditherLibrary;
  const BitmapFamilyFn bitmaps = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    if (!ditherLibrary) ditherLibrary = base::JoinPath(quilletFolder_(), "Bin/QLDither.dll");
    CBitmapConverter converter(*ditherLibrary);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // With no target size, each family keeps the file's own size.
    converter.ConvertBitmaps(path.c_str(), nullptr, data, size, log);
    if (data == nullptr) return std::nullopt;
    // The converter's new[] buffer is copied and freed here, so it never leaves the lambda.
    std::vector<uint8_t> family(data, data + size);
    delete[] data;
    return family;
  };
  return WriteTablePdb(db, request, bitmaps);
}

uint8_t CPalmDbPlugin::PdbToTable(const char* /*handheldName*/, const char* pdbPath, const char* tableFile,
                                  const std::string& pluginPath) {
  const std::string pdb = pdbPath != nullptr ? pdbPath : "";
  std::optional<std::vector<uint8_t>> bytes = ReadPdbForTable(pdb);
  // Nothing is bound when the file cannot be read.
  if (!bytes) return 0;
  CDesktopDatabaseLoader db(pluginPath.c_str());
  return ReadTablePdbBytes(*bytes, db, tableFile != nullptr ? tableFile : "", pdb);
}

}  // namespace fl::plugins::palmdb
