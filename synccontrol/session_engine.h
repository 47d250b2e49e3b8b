// The sync control's session engine: the control's windows and mailbox, the
// agent's messages, the 40 ms step timer that runs what they ask for, the
// state of one HotSync session, and the events that tell the host.
//
// The mailbox handler answers PRIO, ALIVE and CONNECT at once (nested in the
// agent's send) and records every other message as the pending step; the
// timer runs that step: it hands the agent the next queued command, reports
// a completed one, or ends the session. One step never runs inside another,
// and a retry that crosses an answer is dropped, so every command goes out
// once and is reported once. A failed send ends the session at the next tick.
//
// The engine sends and raises events; it never builds a command text (the
// command methods and Transfers queue them). No exception of the host's
// handlers reaches the agent: it is caught, and the session goes on. A host
// may destroy the control inside an event; the engine then returns without
// touching itself again. While the debug switch is on, a failure that the
// engine passes over is shown in a message box first.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/command_queue.h"
#include "synccontrol/control_context.h"
#include "synccontrol/control_properties.h"
#include "synccontrol/transfers.h"

namespace fl::synccontrol {

class SessionEngine {
 public:
  // Makes the control's windows under `parent` (kNoWindow: a top-level
  // window of its own) and its stopped step timer. Every reference must
  // outlive the object.
  SessionEngine(ControlContext& context, desktop::Hwnd parent, FerrolinkEvents* events,
                ControlProperties& properties, const ControlEnvironment& environment,
                CommandQueue& queue, Transfers& transfers);
  // Says farewell ("ENDBRUTA|OK|") to an agent that still serves the control.
  ~SessionEngine();
  SessionEngine(const SessionEngine&) = delete;
  SessionEngine& operator=(const SessionEngine&) = delete;

  void SetEvents(FerrolinkEvents* events) { events_ = events; }
  desktop::Hwnd Mailbox() const { return mailbox_; }
  // A session, or the debug session, is connected.
  bool Connected() const { return active_ != desktop::kNoWindow; }

  // The session's values the host reads.
  int32_t StopWatch() const { return stopWatch_; }
  int32_t UserId() const { return userId_; }
  const std::string& UserPath() const { return userPath_; }
  const std::string& UserName() const { return userName_; }
  const std::string& AgentVersion() const { return agentVersion_; }
  // The user's values and the stopwatch of a new control.
  void ClearUserValues();

  // C_WaitCancel: cancels a running WAIT ("CCWAI|0").
  void CancelWait();
  // Z_Cdebug: the debug lock opens the debug session (commands queue,
  // nothing is sent); any other value, or the lock set anew over another
  // session, forgets the agent window it replaces.
  void SetDebugLock(bool locked);

 private:
  enum class Step : uint8_t { kNone, kAskFor, kGettDone, kDoneOk, kDoneErr, kEnd, kEndCancel };

  void OnMailboxChange(desktop::Hwnd self);
  void HandleMessage(const std::vector<std::string>& fields);
  void HandlePrio(const std::vector<std::string>& fields);
  void HandleConnect(const std::vector<std::string>& fields);
  bool AcceptUserFolder(const std::string& given, std::string* folder) const;
  void PublishExtensionSettings(const std::string& folder);
  void DeleteTransferLeftovers(const std::string& folder);
  void OnTimer();
  void RunStep(Step step);
  void RunAskFor();
  void RunCompletion(Step step);
  void RunEnd(bool cancelled);
  // Runs a pending END or ENDCANCEL step at once; false when the host
  // destroyed the control inside HSyncEnd.
  bool ReportEndedSession();
  void Arm(Step step);
  // A send of the session's steps: skipped once END/ENDCANCEL arrived; a
  // failed send arms the END step. True when delivered (or skipped).
  bool StepSend(std::string_view text);
  // An inline answer (PRIO, ALIVE, CONNECT): a failed send arms END.
  void AnswerSend(desktop::Hwnd to, std::string_view text);
  void UpdateStopWatch();
  void DropSession();  // forget the agent without HSyncEnd
  void StartSession();

  // The values of the completed (current) command, and the announcement of
  // one about to go out (results.cc).
  std::string GetOldCommandParam(int32_t& commandType, std::string& secondText,
                                 int32_t& conversionError);
  bool NotifyExecutingCommand();

  // Events, each guarded against host exceptions; false when the host
  // destroyed the control inside it.
  bool RaiseExecuting(const std::string& text, int16_t direction);
  bool RaiseStart(const std::string& name, int32_t id, const std::string& path, int32_t type,
                  int32_t& cancel);
  bool RaiseEnd();
  bool RaiseWantsCommand();
  bool RaiseCompleted(int32_t type, const std::string& text, const std::string& ret,
                      int32_t errorState, const std::string& errorText);
  // Runs `call` with the host's events (none without a host), the host's
  // failure in it passed over; false when the host destroyed the control
  // inside it.
  template <class Call>
  bool RaiseEvent(std::string_view name, Call&& call);
  // Inside a catch of an event's call: the host's failure is passed over
  // (a process's end goes on up).
  void HostFailed(std::string_view event, const std::shared_ptr<bool>& alive);
  static std::string Description(const std::exception& e);

  // The debug switch's boxes. While it is on, a statement that failed shows
  // a box before it is skipped: the name of the place that runs it (the
  // mailbox handler, the timer step, GetOldCommandParam), that place's
  // lines, and the error's description, each on a line of its own. Places
  // nest (an event's handler may pump the mailbox); a failure shows the
  // innermost one.
  struct Place {
    std::string name;
    std::vector<std::string> lines;
  };
  class PlaceScope {
   public:
    PlaceScope(SessionEngine& engine, std::string name, std::vector<std::string> lines)
        : engine_(engine), alive_(engine.alive_), outer_(engine.place_),
          place_{std::move(name), std::move(lines)} {
      engine.place_ = &place_;
    }
    // A host that destroyed the control inside an event left nothing to restore.
    ~PlaceScope() {
      if (*alive_) engine_.place_ = outer_;
    }
    PlaceScope(const PlaceScope&) = delete;
    PlaceScope& operator=(const PlaceScope&) = delete;

   private:
    SessionEngine& engine_;
    std::shared_ptr<bool> alive_;
    Place* outer_;
    Place place_;
  };
  void ShowSkipped(std::string_view description);
  // Replaces the first lines of the innermost place.
  void SetPlaceLines(std::vector<std::string> lines);

  ControlContext& context_;
  desktop::Desktop& desktop_;
  FerrolinkEvents* events_;
  ControlProperties& p_;
  const ControlEnvironment& environment_;
  CommandQueue& queue_;
  Transfers& transfers_;

  desktop::Hwnd form_ = desktop::kNoWindow;  // our own holder, when we made one
  desktop::Hwnd control_ = desktop::kNoWindow;
  desktop::Hwnd mailbox_ = desktop::kNoWindow;
  desktop::TimerId timer_ = 0;
  bool timerArmed_ = false;

  // Session state.
  desktop::Hwnd answerWindow_ = desktop::kNoWindow;
  desktop::Hwnd active_ = desktop::kNoWindow;
  Step pending_ = Step::kNone;
  bool waitRunning_ = false;
  base::Duration commandStart_{0};
  int32_t stopWatch_ = 0;
  int32_t agentError_ = 0;
  std::string agentErrorText_;
  std::string handheldDate_;
  int32_t userId_ = 0;
  std::string userPath_;
  std::string userName_;
  std::string agentVersion_;

  // Guards of the step machine.
  bool stepRunning_ = false;
  Step runningStep_ = Step::kNone;
  bool sendingAskForAnswer_ = false;  // inside the send of a command, STARTP or END|OK|
  bool sendingConfirm_ = false;       // inside the send of "Confirm"
  bool terminalSeen_ = false;         // END or ENDCANCEL arrived, its step not yet run
  bool commandOut_ = false;           // a command text went out, its DONE not yet in
  uint64_t sessionGeneration_ = 0;    // changes whenever a session starts or is dropped
  Place* place_ = nullptr;
  // False once the control is destroyed; code that raised an event checks it
  // before it touches the control again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fl::synccontrol
