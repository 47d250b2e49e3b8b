#include "conduit/dispatcher.h"

#include <algorithm>
#include <cstddef>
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

// The boxes shown while one command runs. The value-loss boxes
// (plugins/common/value_losses.h) of a table command mean a table that did
// not arrive with every value as it was: no success, whatever the
// plug-ins returned, said on the command's one outcome line and each box
// under it. During a HotSync every other box the plug-ins showed, which
// the conduit did not log itself, goes to the log too: a box on the
// machine that runs the HotSync is seen by no one.
class CommandBoxes {
 public:
  std::vector<std::string> Losses() const {
    std::vector<std::string> out;
    for (const base::MessageBoxRecord& box : Shown()) {
      if (IsValuesNotKeptText(box.text)) out.push_back(box.text);
    }
    return out;
  }
  // Logs the outcome of a table command: `ok` or `failed`, or, when a value
  // was lost, one line that says the table went without every value and
  // each loss under it. Gives 0 when a value was lost, else `result`.
  int32_t TableOutcome(int32_t result, const std::string& file, const char* what, const std::string& ok,
                       const std::string& failed) const {
    const std::vector<std::string> losses = Losses();
    if (result == 0 || losses.empty()) LogOutcome(result, ok, failed);
    if (losses.empty()) return result;
    if (result != 0) {
      Log("  -- Table " + file + " " + what + " without every value as it was:", kActivityText, true);
    }
    for (const std::string& text : losses) Log("     " + OneLine(text), kActivityText, false);
    return 0;
  }
  // The other boxes, each on a line of its own, during a HotSync.
  void LogOthers(const LogRecord& logged) const {
    if (!LoggingToHotSync()) return;
    const std::vector<std::string>& own = logged.Texts();
    for (const base::MessageBoxRecord& box : Shown()) {
      if (IsValuesNotKeptText(box.text) || box.text.empty()) continue;
      if (std::find(own.begin(), own.end(), box.text) != own.end()) continue;
      Log("     " + OneLine(box.text), kActivityText, false);
    }
  }

 private:
  std::vector<base::MessageBoxRecord> Shown() const { return base::MessageBoxesShownSince(mark_); }
  // A box's lines joined by blanks, so that one box is one log line.
  static std::string OneLine(std::string text) {
    for (char& c : text) {
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    std::string out;
    for (char c : text) {
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  }

  uint64_t mark_ = base::MessageBoxMark();
};

int32_t RunCommand(const CommandBoxes& boxes, int32_t type, const std::string& file, uint32_t creator,
                   const char* plugin, int32_t options, int32_t major, int32_t minor);

}  // namespace

int32_t RunConduitCommand(int32_t type, const std::string& file, uint32_t creator, const char* plugin,
                          int32_t options, int32_t major, int32_t minor) {
  if (Ql().setCmdType) Ql().setCmdType(type);
  if (Ql().setCmdFilename) Ql().setCmdFilename(file.c_str());
  const CommandBoxes boxes;
  const LogRecord logged;
  const int32_t result = RunCommand(boxes, type, file, creator, plugin, options, major, minor);
  boxes.LogOthers(logged);
  return result;
}

namespace {

int32_t RunCommand(const CommandBoxes& boxes, int32_t type, const std::string& file, uint32_t creator,
                   const char* plugin, int32_t options, int32_t major, int32_t minor) {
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
      return boxes.TableOutcome(result, file, "downloaded to handheld",
                                Line("  -- Table ", file, " downloaded to handheld."),
                                Line("  -- Downloading of table ", file, " to handheld failed."));
    case kCmdUploadTable:
      result = UploadTable(file, creator, plugin, major, minor);
      // A table written but not whole failed only in what its boxes say.
      if (result == 0 && !boxes.Losses().empty()) result = 1;
      return boxes.TableOutcome(result, file, "uploaded from handheld",
                                Line("  -- Table ", file, " uploaded from handheld."),
                                Line("  -- Uploading of table ", file, " from handheld failed."));
    case kCmdNothing:
      return 1;
    case kCmdInstallPrc:
      return Ql().installPrc ? Ql().installPrc(0, file.c_str()) : 0;
    case kCmdWriteAppFiles:
      return WriteApplicationFiles(file, creator, options, major, minor);
    case kCmdWriteTableFile:
      result = TableToPdbFile(file, creator, plugin, options, major, minor);
      if (result == 0) return result;
      if (boxes.Losses().empty()) return result;
      Log("  -- Table " + file + " written as a PDB file without every value as it was:", kActivityText, true);
      for (const std::string& text : boxes.Losses()) Log("     " + text, kActivityText, false);
      return 0;
    default:
      Log("Quillet: Bad command code in command file.", kActivityText, false);
      return 0;
  }
}

}  // namespace

}  // namespace fl::conduit
