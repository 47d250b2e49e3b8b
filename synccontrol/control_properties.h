// The sync control's property holders: the values its bag saves (the key
// table is in persistence.cc), and what the control found on this computer
// when it was made or loaded, which is never saved.
//
// Plain values. Checks, clamps, errors and notices belong to the property
// accessors (properties.cc); loading and saving to Persistence. The holders'
// initial values are those of a new control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "synccontrol/control_types.h"

namespace fl::synccontrol {

struct ControlProperties {
  // The session.
  int32_t priority = 0;
  bool stayConnected = false;
  int32_t maxPdbSize = 10000000;
  int16_t quickGet = 0;
  int16_t quickSend = 0;
  // The host's start-program entry and the maker's line.
  uint8_t autoStartIndex = 1;
  std::string autoStartConduitName;
  std::string autoStartParent;  // the instance suffix that keys the entry
  std::string info;
  // The forms engine's tables.
  int16_t qlVersion = 40;
  std::string qlCreatorId = "LBQL";
  int16_t qlVerMajor = 0;
  int16_t qlVerMinor = 0;
  // The conversions.
  std::string appfType = "DATA";
  std::string appfCrid = "LBQL";
  std::string cnvCrid = "XXXX";
  std::string cnvType = "DATA";
  int16_t cnvPdbType = kPdbAppForge;
  std::string cnvInputFile;
  std::string cnvOutputFile;
  std::string cnvExtra[4];
  std::string cnvPalmPdbName;  // only loaded and saved
  // The handheld extension's settings, published at CONNECT.
  std::string heLines[5];  // each at its width, ExtensionLineWidth
  std::string heStartApp = "0000";
  std::string heTransferPdbName = "TavlinGenericPdbTransfer";
  bool heBeep = true;
  com::Picture logoPicture;
  std::vector<uint8_t> logoBytes;  // the logo's 528 bytes (Veltrane build)
  std::string logoFilePath;        // where CONNECT wrote them last
};

// The width, in characters, of the extension line 1..5 in the build.
size_t ExtensionLineWidth(Build build, int32_t line);

struct ControlEnvironment {
  std::string workFolder;   // "~TAVP" in the temporary folder, ending with "/"
  std::string palmRootDir;  // the HotSync data root, ending with "/"
  int32_t compression = 0;  // 1 when the compression library answered at the last load
  bool debugSwitch = false;  // the hidden debug mode, read at load
  std::optional<std::string> qlVersions;  // QL_Versions, found at its first read
};

}  // namespace fl::synccontrol
