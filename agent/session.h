// One session of the sync agent: the hidden main form with its mailbox, the
// discovery of the sync controls, the main loop that serves them one after
// another, the receiver of their texts, the command cycle and the command
// dispatcher.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/ops.h"
#include "agent/protocol.h"
#include "platform/base/cli.h"
#include "platform/desktop/desktop.h"

namespace fl::agent {

// The agent's version as "CONNECT" sends it: the product's version.
inline constexpr std::string_view kAgentVersion = base::kProductVersion;
inline constexpr std::string_view kDefaultParamDbName = "TavlinGenericPdbTransfer";

// The process-wide state of a session.
struct SessionState {
  bool debugLog = false;        // DebugLog: tagged debug lines on
  int32_t debugMode = 0;        // DebugMode: 1 only from the program start
  bool syncCancelled = false;   // SyncCancelled
  bool sessionRunning = false;  // SessionRunning
  std::filesystem::path debugFilePath;  // <temp>/COMDEBUG.TXT
  std::filesystem::path workFolder;     // <temp>/~TAVP
  ErrorRecord record;           // the last failure the agent met
  std::vector<uint8_t> recordBuffer, transferBuffer;
};

// Appends one line and CR LF to the debug file; failures lose the line.
void WriteDebugLine(const SessionState& state, std::string_view line);
// tag + the last recorded failure + " : C:" + True/False (SyncCancelled).
std::string TaggedLine(const SessionState& state, std::string_view tag);

class Agent {
 public:
  Agent(desktop::Desktop& desk, HandheldOps& ops, SessionState& state, Timings timings = {});
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Loads the hidden main form (its mailbox window).
  void Load();
  // The main loop: serves every control found, then clears sessionRunning.
  void MainLoop();
  // Unloads the form.
  void Unload();

  // A second way to learn of a cancelled HotSync besides the progress
  // window's text (HotSync Manager's cancel marker, which it sets even while
  // an in-process conduit keeps its thread busy).
  void SetCancelSource(std::function<bool()> source) { cancelSource_ = std::move(source); }

  desktop::Hwnd Mailbox() const { return mailbox_; }
  const UserData& User() const { return user_; }
  int32_t MaxTransferSize() const { return maxTransferSize_; }
  const std::string& ParamDbName() const { return paramDbName_; }

  // The two desktop walks (any process's windows below a top-level window).
  std::vector<desktop::Hwnd> FindClientWindows();
  bool IsSyncCanceling();

 private:
  void OnMailboxChange();
  bool SendText(desktop::Hwnd to, std::string_view text);
  void DoCommands();
  bool ProcessCommand(const std::string& text);
  void ClockReply(const ErrorPair& err);
  bool Reply(const ErrorPair& err);
  void RunWait(double seconds);
  // True once the control being served has said farewell or its window is
  // gone: the agent then sends it nothing more and ends its cycle.
  bool ControlLeft();
  // Pumps until done() holds, the control leaves or the deadline passes;
  // returns done()'s last value.
  bool WaitOnControl(const std::function<bool()>& done, const base::Deadline& deadline);
  void Debug(std::string_view tag);

  desktop::Desktop& desk_;
  HandheldOps& ops_;
  SessionState& state_;
  Timings timings_;
  desktop::Hwnd form_ = desktop::kNoWindow;
  desktop::Hwnd mailbox_ = desktop::kNoWindow;
  std::string paramDbName_;
  std::function<bool()> cancelSource_;

  // Receiver state.
  std::vector<std::string> hwndList_;   // "priority-handle"
  desktop::Hwnd current_ = desktop::kNoWindow;
  bool answerReceived_ = false;
  bool confirmReceived_ = false;
  bool farewellReceived_ = false;
  bool waitActive_ = false;
  std::deque<std::string> commands_;    // command texts in arrival order
  int32_t maxTransferSize_ = 0;
  UserData user_;
};

}  // namespace fl::agent
