// A device-data plug-in for the conduit's tests. Its "table" file holds the
// bytes of a PDB: TableToPdb copies the table file to the PDB path and
// PdbToTable copies the PDB back; both report the desktop-database plug-in
// path they were given through the log ("plugin <path>"). Build switches
// make one fault each; FAKE_QDDI_CANCELS plays the user who cancels the
// HotSync while a table is converted (hotsync takes SIGINT as the cancel).
// A table file whose name holds "lossy" makes the plug-in show the
// value-loss box of one value left empty; one whose name holds "boxed" an
// error box of two lines.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/msgbox.h"
#include "plugins/common/messages.h"
#include "plugins/common/value_losses.h"
#include "plugins/palmdb/device_data_plugin.h"
#include "plugins/common/loader.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool Copy(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// The boxes a table's name asks for.
void ShowBoxesFor(const char* tableFile) {
  const std::string name = std::filesystem::path(tableFile).filename().string();
  if (name.find("lossy") != std::string::npos) {
    ValueLosses losses;
    losses.LeftEmpty(2, "BIG");
    losses.ShowAndForget(tableFile);
  }
  if (name.find("boxed") != std::string::npos) {
    fl::base::ShowMessageBox(PluginBoxTitle(), std::string("Error: row 2 was refused.\n\nPath: ") + tableFile,
                             fl::base::kMbOk);
  }
}

class FakeQddi final : public CDeviceDataPlugin {
 public:
  uint8_t TableToPdb(const char*, const char* tableFile, const char* pdbPath, uint32_t, uint32_t,
                     const std::string& desktopPluginPath, fl::plugins::palmdb::QddiLogFn log) override {
#ifdef FAKE_QDDI_THROWS
    throw CQlddb_Exception(CQlddb_Exception::kCannotLoad);
#endif
    if (log) log("plugin %s", desktopPluginPath.c_str());
#ifdef FAKE_QDDI_CANCELS
    std::raise(SIGINT);
#endif
    ShowBoxesFor(tableFile);
    return Copy(tableFile, pdbPath) ? 1 : 0;
  }
  uint8_t PdbToTable(const char*, const char* pdbPath, const char* tableFile,
                     const std::string& desktopPluginPath) override {
    (void)desktopPluginPath;
    ShowBoxesFor(tableFile);
    return Copy(pdbPath, tableFile) ? 1 : 0;
  }
  const char* GetName() override { return "QDDI_Fake"; }
  uint32_t GetTag() override { return 0x51444449; }
  const char* GetDescription() override { return "Fake"; }
  bool CapabilityA() override { return false; }
  bool CapabilityB() override { return true; }
#ifdef FAKE_QDDI_CANNOT_READ
  bool CanReadFromDevice() override { return false; }
#else
  bool CanReadFromDevice() override { return true; }
#endif
};

}  // namespace

FAKE_EXPORT CDeviceDataPlugin* QDDI_New() { return new FakeQddi; }
#ifndef FAKE_QDDI_NO_DELETE
FAKE_EXPORT void QDDI_Delete(CDeviceDataPlugin* p) { delete static_cast<FakeQddi*>(p); }
#endif
#ifdef FAKE_QDDI_BAD_VERSION
FAKE_EXPORT uint32_t QDDI_GetVersion() { return 3; }
#else
FAKE_EXPORT uint32_t QDDI_GetVersion() { return 2; }
#endif
