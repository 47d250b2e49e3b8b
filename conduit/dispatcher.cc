#include "conduit/dispatcher.h"

#include <cstdio>

#include "conduit/applications.h"
#include "conduit/operations.h"
#include "conduit/ql_calls.h"
#include "conduit/tables.h"

namespace fl::conduit {

namespace {

// A log line with the file as its one argument (the file is never a format).
std::string Line(const char* before, const std::string& file, const char* after) {
  return std::string(before) + file + after;
}

void LogOutcome(int32_t result, const std::string& ok, const std::string& failed) {
  Log(result != 0 ? ok : failed, kActivityText, true);
}

}  // namespace

int32_t RunConduitCommand(int32_t type, const std::string& file, uint32_t creator, const char* plugin,
                          int32_t options, int32_t major, int32_t minor) {
  if (Ql().setCmdType) Ql().setCmdType(type);
  if (Ql().setCmdFilename) Ql().setCmdFilename(file.c_str());
  int32_t result = 0;
  switch (type) {
    case kCmdInstallApp:
    case kCmdInstallAppAs:
      UseHotSyncLog();
      SetCurrentOperations(&SyncManagerTable());
      result = InstallApplication(file, type == kCmdInstallApp ? kFormsEngineCreator : creator, options, major,
                                  minor);
      LogOutcome(result, Line("  -- App ", file, " downloaded to handheld."),
                 Line("  -- Downloading of app ", file, " to handheld failed."));
      return result;
    case kCmdDeleteApp:
      Log("Quillet: DeletePilotApp not implemented.", kActivityText, false);
      return 0;
    case kCmdDeleteTable:
      Log("Quillet: DeletePilotTable not implemented.", kActivityText, false);
      return 0;
    case kCmdInstallTable:
    case kCmdInstallTableAs:
      result = InstallTable(file, type == kCmdInstallTable ? kFormsEngineCreator : creator, plugin, options,
                            major, minor);
      LogOutcome(result, Line("  -- Table ", file, " downloaded to handheld."),
                 Line("  -- Downloading of table ", file, " to handheld failed."));
      return result;
    case kCmdUploadTable:
      result = UploadTable(file, creator, plugin, major, minor);
      LogOutcome(result, Line("  -- Table ", file, " uploaded from handheld."),
                 Line("  -- Uploading of table ", file, " from handheld failed."));
      return result;
    case kCmdNothing:
      return 1;
    case kCmdInstallPrc:
      return Ql().installPrc ? Ql().installPrc(0, file.c_str()) : 0;
    case kCmdWriteAppFiles:
      return WriteApplicationFiles(file, creator, options, major, minor);
    case kCmdWriteTableFile:
      return TableToPdbFile(file, creator, plugin, options, major, minor);
    default:
      Log("Quillet: Bad command code in command file.", kActivityText, false);
      return 0;
  }
}

}  // namespace fl::conduit
