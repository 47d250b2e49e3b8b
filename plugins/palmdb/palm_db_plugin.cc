#include "plugins/palmdb/palm_db_plugin.h"

#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "plugins/common/loader.h"
#include "plugins/palmdb/bitmap_family.h"
#include "plugins/palmdb/table_pdb_reader.h"
#include "plugins/palmdb/table_pdb_writer.h"

namespace fl::plugins::palmdb {

std::string QuilletFolderFromUtilityLibrary() {
  // The library stays loaded for the life of the process, as an imported
  // library would: it keeps the process's shared state. Its handle is never
  // released, not even when this plug-in is unloaded (closing a library
  // from inside another one's unloading would wait on the loader itself).
  static std::mutex mu;
  static base::Library* utility = nullptr;
  std::lock_guard<std::mutex> lock(mu);
  if (utility == nullptr) {
    try {
      const auto found = base::FindIgnoringCase(base::SystemFolder(), "QletUt40.dll");
      if (!found) return "";
      std::string error;
      base::Library opened = base::Library::TryOpen(*found, &error);
      if (!opened.IsOpen()) return "";
      utility = new base::Library(std::move(opened));
    } catch (const std::exception&) {
      return "";
    }
  }
  using GetFolderFn = int32_t(char*, uint32_t);
  auto* get = utility->Function<GetFolderFn>("QL_GetQuilletDir");
  if (get == nullptr) return "";
  char buffer[4096] = {};
  if (get(buffer, sizeof buffer) <= 0) return "";
  return buffer;
}

uint8_t CPalmDbPlugin::TableToPdb(const char* handheldName, const char* tableFile, const char* pdbPath,
                                  uint32_t creator, uint32_t options, const std::string& pluginPath,
                                  QddiLogFn log) {
  CDesktopDatabaseLoader db(pluginPath.c_str());
  TablePdbRequest request;
  request.handheldName = handheldName != nullptr ? handheldName : "";
  request.tableFile = tableFile != nullptr ? tableFile : "";
  request.pdbPath = pdbPath != nullptr ? pdbPath : "";
  request.creator = creator;
  request.options = options;
  request.log = log;
  std::optional<std::string> ditherLibrary;
  const BitmapFamilyFn bitmaps = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    if (!ditherLibrary) ditherLibrary = base::JoinPath(quilletFolder_(), "Bin/QLDither.dll");
    CBitmapConverter converter(*ditherLibrary);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    converter.ConvertBitmaps(path.c_str(), nullptr, data, size, log);
    if (data == nullptr) return std::nullopt;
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
  if (!bytes) return 0;
  CDesktopDatabaseLoader db(pluginPath.c_str());
  return ReadTablePdbBytes(*bytes, db, tableFile != nullptr ? tableFile : "", pdb);
}

}  // namespace fl::plugins::palmdb
