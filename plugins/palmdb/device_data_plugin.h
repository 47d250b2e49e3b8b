// The device-data plug-in interface: the object of Qddi_PalmDB.dll that turns
// a desktop table into a forms-engine table PDB file and back. Callers in
// other libraries (the forms-engine conduit) reach it only through this
// table of eight virtual operations, whose order is part of the binary
// contract. It has no virtual destructor: an object is destroyed only by
// the QDDI_Delete export of the library that made it.
//
// Exports: QDDI_New (a new object, or null), QDDI_Delete (null ignored),
// QDDI_GetVersion (kDeviceDataPluginVersion).
//
// Texts are zero-terminated UTF-8. The desktop-database plug-in path is
// handed unchanged to the plug-in loader, whose CQlddb_Exception passes out
// of TableToPdb and PdbToTable to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/palmdb/qddi_messages.h"

inline constexpr uint32_t kDeviceDataPluginVersion = 2;

class CDeviceDataPlugin {
 public:
  // Writes the table PDB at pdbPath from the table file, read through the
  // desktop-database plug-in at pluginPath: database name handheldName,
  // type "TABL", the creator code (first character in the most significant
  // byte), options bit 0 the backup attribute. 1 on success, 0 on failure
  // (after an error box); no PDB is left when it fails.
  virtual uint8_t TableToPdb(const char* handheldName, const char* tableFile, const char* pdbPath,
                             uint32_t creator, uint32_t options, const std::string& pluginPath,
                             fl::plugins::palmdb::QddiLogFn log) = 0;
  // Fills the table file from the table PDB at pdbPath through the plug-in
  // at pluginPath; handheldName is not used. 1 on success, 0 on failure.
  virtual uint8_t PdbToTable(const char* handheldName, const char* pdbPath, const char* tableFile,
                             const std::string& pluginPath) = 0;
  virtual const char* GetName() = 0;         // "QDDI_PalmDB"
  virtual uint32_t GetTag() = 0;             // "QDDI", the first character highest
  virtual const char* GetDescription() = 0;  // "Palm DB"
  virtual bool CapabilityA() = 0;            // false
  virtual bool CapabilityB() = 0;            // true
  virtual bool CanReadFromDevice() = 0;      // true: the conduit may upload through it

 protected:
  ~CDeviceDataPlugin() = default;
};

// The exports' types.
using QDDI_NewFn = CDeviceDataPlugin*();
using QDDI_DeleteFn = void(CDeviceDataPlugin*);
using QDDI_GetVersionFn = uint32_t();
