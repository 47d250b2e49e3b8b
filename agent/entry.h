// The two ways HotSync Manager starts the agent, and what they share: the
// temporary paths, the waiting host programs, the session itself, the
// work-file clean-up and the closing line of the debug file.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "agent/ops.h"
#include "agent/protocol.h"
#include "agent/session.h"
#include "platform/com/variant.h"
#include "platform/desktop/desktop.h"

namespace fl::agent {

inline constexpr std::string_view kClosingTag = "ClientNotify_BeginProcess-1-";
inline constexpr std::string_view kDebugFileName = "COMDEBUG.TXT";
inline constexpr std::string_view kWorkFolderName = "~TAVP";

// InitTempPaths: the debug file and the work folder in the private
// temporary folder (the program's own folder when that does not exist).
void InitTempPaths(SessionState& state);
// "FerrolinkDebug" / "Debug" / "Startx" read as a Boolean.
bool ReadDebugSwitch();
// 1 when "Ferrolink" / "Debug" / "Value" holds 5397, else 0.
int32_t ReadDebugMode();

// What StartPendingPrograms uses to look at and start programs (tests
// replace it).
struct ProgramLauncher {
  virtual ~ProgramLauncher() = default;
  virtual bool IsRunning(const std::string& path);
  virtual void Start(const std::string& path);
};
// Starts the host programs of "Ferrolink" / "StrtPrc" that are waiting;
// deletes the entries that name a missing or empty file. Only an absolute
// path to a regular file is started, as a program of its own (no shell),
// detached from the agent: a session of its own, its standard streams on
// /dev/null, without the HotSync session variable, never waited for; and
// only when it passes the rule of code (base::StartOptions::checkedCode). A
// program refused so stays in the settings, and standard error says why.
void StartPendingPrograms(ProgramLauncher& launcher);
// True when a process of this user runs the program file `name` (its
// executable, or the script an interpreter runs, as the same file; never by
// the name a process gives itself; see base::IsProgramFileRunning).
bool IsProcessRunning(std::string_view name);

// Steps 1 to 8 of a session on the given desktop: the debug switch, the
// paths, the buffers, the form, the main loop, the pump until the session
// is over, the form unloaded and the buffers shrunk. A failure inside still
// unloads the form and clears sessionRunning; it is then returned (an
// exception that is no std::exception is thrown on after the clean-up).
std::exception_ptr RunSession(SessionState& state, desktop::Desktop& desk, HandheldOps& ops,
                              const Timings& timings = {},
                              std::function<bool()> cancelSource = {});
// Deletes the work files ("pdb", "pqa", "prc", "Tmp", any letter case) of
// the work folder.
void DeleteWorkFiles(const SessionState& state);
// The closing line, whether or not debug lines are on.
void WriteClosingLine(const SessionState& state);

// One whole start under HotSync: the session of fl::hotsync::CurrentSession()
// over the Sync Suite on the process's desktop (desktop::Current()).
// `programStart` adds the waiting programs, the debug mode, the work-file
// clean-up and SIGINT and SIGTERM as a cancel of the session. The failure of the session, if any, is returned (the closing
// line is written either way).
std::exception_ptr RunHotSyncStart(bool programStart, ProgramLauncher* launcher = nullptr);

// IPDClientNotify_GetConduitInfo.
com::Variant ConduitInfoValue(int32_t infoType);

}  // namespace fl::agent
