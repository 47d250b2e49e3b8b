#include "conduit/dispatcher.h"

#include <cstdio>
#include <string>
#include <vector>

#include "conduit/applications.h"
#include "conduit/operations.h"
#include "conduit/ql_calls.h"
#include "conduit/tables.h"
#include "platform/base/msgbox.h"
#include "plugins/common/value_losses.h"

namespace fl::conduit {

namespace {

// A log line with the file as its one argument (the file is never a format).
std::string Line(const char* before, const std::string& file, const char* after) {
  return std::string(before) + file + after;
}

void LogOutcome(int32_t result, const std::string& ok, const std::string& failed) {
  Log(result != 0 ? ok : failed, kActivityText, true);
}

// The value-loss boxes (plugins/common/value_losses.h) the plug-ins show
// while one table command runs: a table that did not arrive with every
// value as it was is no success, whatever the plug-ins returned.
class ValueLossWatch {
 public:
  ValueLossWatch() : before_(base::ShownMessageBoxes().size()) {}
  std::vector<std::string> Texts() const {
    const std::vector<base::MessageBoxRecord> shown = base::ShownMessageBoxes();
    std::vector<std::string> out;
    for (size_t i = shown.size() < before_ ? 0 : before_; i < shown.size(); ++i) {
      if (IsValuesNotKeptText(shown[i].text)) out.push_back(shown[i].text);
    }
    return out;
  }
  // Logs each loss and gives 0 when there was one, else `result`.
  int32_t Outcome(int32_t result, const std::string& file, const char* what) const {
    const std::vector<std::string> losses = Texts();
    if (losses.empty()) return result;
    Log("  -- Table " + file + " " + what + " without every value as it was:", kActivityText, true);
    for (const std::string& text : losses) Log("     " + text, kActivityText, false);
    return 0;
  }

 private:
  size_t before_;
};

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
    case kCmdInstallTableAs: {
      const ValueLossWatch losses;
      result = InstallTable(file, type == kCmdInstallTable ? kFormsEngineCreator : creator, plugin, options,
                            major, minor);
      LogOutcome(result, Line("  -- Table ", file, " downloaded to handheld."),
                 Line("  -- Downloading of table ", file, " to handheld failed."));
      return result != 0 ? losses.Outcome(result, file, "downloaded to handheld") : result;
    }
    case kCmdUploadTable: {
      const ValueLossWatch losses;
      result = UploadTable(file, creator, plugin, major, minor);
      const std::vector<std::string> lost = losses.Texts();
      if (result == 0 && !lost.empty()) {
        // Written, but not whole: the plug-ins' boxes say what.
        return losses.Outcome(1, file, "uploaded from handheld");
      }
      LogOutcome(result, Line("  -- Table ", file, " uploaded from handheld."),
                 Line("  -- Uploading of table ", file, " from handheld failed."));
      return losses.Outcome(result, file, "uploaded from handheld");
    }
    case kCmdNothing:
      return 1;
    case kCmdInstallPrc:
      return Ql().installPrc ? Ql().installPrc(0, file.c_str()) : 0;
    case kCmdWriteAppFiles:
      return WriteApplicationFiles(file, creator, options, major, minor);
    case kCmdWriteTableFile: {
      const ValueLossWatch losses;
      result = TableToPdbFile(file, creator, plugin, options, major, minor);
      return result != 0 ? losses.Outcome(result, file, "written as a PDB file") : result;
    }
    default:
      Log("Quillet: Bad command code in command file.", kActivityText, false);
      return 0;
  }
}

}  // namespace fl::conduit
