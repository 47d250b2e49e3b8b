// The device-data plug-in interface: one object of a device-data plug-in
// library ("Qddi_PalmDB.dll") converts a desktop table into a table PDB file
// and back, reading and writing the table through a desktop-database
// plug-in whose library path the caller gives. The conduit reaches the
// object only through this table of eight virtual operations, so their
// order is part of the binary contract; the object has no virtual
// destructor and is always destroyed by the QDDI_Delete of the library that
// made it.
//
// Exports of every device-data plug-in library: QDDI_New (a new object, or
// null), QDDI_Delete (destroys it; null is ignored), QDDI_GetVersion
// (kDeviceDataPluginVersion). Binding failures of the desktop-database
// plug-in inside a conversion come out as CQlddb_Exception (loader.h).
#pragma once

#include <cstdint>
#include <string>

#include "plugins/common/fields.h"

inline constexpr uint32_t kDeviceDataPluginVersion = 2;

// The log function a conversion reports through: printf-style; may be null.
using QddiLogFn = void (*)(const char* format, ...);

class FL_PLUGIN_API CDeviceDataPlugin {
 public:
  // Writes the table as a table PDB at pdbPath: 1 success, 0 failure.
  virtual uint8_t TableToPdb(const char* handheldName, const char* tableFile, const char* pdbPath,
                             uint32_t creator, uint32_t options, std::string& desktopPluginPath,
                             QddiLogFn log) = 0;
  // Fills the table from the table PDB at pdbPath: 1 success, 0 failure.
  virtual uint8_t PdbToTable(const char* handheldName, const char* pdbPath, const char* tableFile,
                             std::string& desktopPluginPath) = 0;
  virtual const char* GetName() = 0;
  virtual uint32_t GetTag() = 0;
  virtual const char* GetDescription() = 0;
  virtual bool CapabilityA() = 0;
  virtual bool CapabilityB() = 0;
  virtual bool CanReadFromDevice() = 0;

 protected:
  ~CDeviceDataPlugin() = default;
};

using QDDI_NewFn = CDeviceDataPlugin*();
using QDDI_DeleteFn = void(CDeviceDataPlugin*);
using QDDI_GetVersionFn = uint32_t();
