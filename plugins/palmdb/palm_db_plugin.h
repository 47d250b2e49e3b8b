// CPalmDbPlugin, the device-data plug-in of Qddi_PalmDB.dll: table PDBs
// written (table_pdb_writer.h) and read (table_pdb_reader.h) through a
// desktop-database plug-in that the loader binds for the one call, and
// "HSBM" bitmap values built by the bitmap converter with the QLDither.dll
// of the forms engine's folder. The object keeps no state between calls.
#pragma once

#include <functional>
#include <string>

#include "plugins/palmdb/device_data_plugin.h"

namespace fl::plugins::palmdb {

// The forms engine's folder as the registry store names it, read from the
// same keys as the utility library's QL_GetQuilletDir: the version key's
// "Keyname" names the product key, whose "Path" is the folder (with its
// final separator). "" when the store names none.
std::string QuilletFolderFromRegistry();

class CPalmDbPlugin final : public CDeviceDataPlugin {
 public:
  // `quilletFolder` gives the forms engine's folder, asked only when a
  // bitmap value is met.
  explicit CPalmDbPlugin(std::function<std::string()> quilletFolder = QuilletFolderFromRegistry)
      : quilletFolder_(std::move(quilletFolder)) {}

  uint8_t TableToPdb(const char* handheldName, const char* tableFile, const char* pdbPath, uint32_t creator,
                     uint32_t options, const std::string& pluginPath, QddiLogFn log) override;
  uint8_t PdbToTable(const char* handheldName, const char* pdbPath, const char* tableFile,
                     const std::string& pluginPath) override;
  const char* GetName() override { return "QDDI_PalmDB"; }
  uint32_t GetTag() override { return 0x51444449; }
  const char* GetDescription() override { return "Palm DB"; }
  bool CapabilityA() override { return false; }
  bool CapabilityB() override { return true; }
  bool CanReadFromDevice() override { return true; }

 private:
  std::function<std::string()> quilletFolder_;
};

}  // namespace fl::plugins::palmdb
