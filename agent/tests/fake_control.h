// A scripted stand-in for the sync control: it plays the control's side of
// the mailbox protocol (priority, ALIVE, CONNECT answer or refusal, a queue
// of command texts answered from a 40 ms step, STARTP, END, Confirm, CCWAI,
// the farewell, silence) against the agent. It runs on any Desktop: as a
// simulated process in SimWorld, or as the program fake_control over the
// system desktop. Test tool, not product.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"

namespace fl::agent::testing {

struct FakeControlScript {
  int32_t priority = 0;          // 0..3
  int32_t maxPdbSize = 2000000;
  bool answerPrio = true;        // false: silent to PRIO (and so to everything)
  // Answers PRIO with this text instead of the well-formed answer.
  std::optional<std::string> prioAnswer;
  bool answerAlive = true;
  bool answerConnect = true;     // false: no answer at all to CONNECT
  bool refuseConnect = false;    // "CONNECT|CAN|"
  // Command texts without their sequence number: "PALMDIR|/x/TavGenDR.TXT|0|1|"
  // is sent as "PALMDIR|<seq>|/x/TavGenDR.TXT|0|1|"; a text that begins
  // with "=" is sent as it stands after the "=".
  std::vector<std::string> commands;
  // With the queue empty: this many "STARTP|OK|" answers, then "END|OK|".
  int32_t startpAnswers = 0;
  int32_t silentAskFors = 0;     // the first n ASKFORs get no answer
  int32_t unconfirmedDones = 0;  // the first n DONE/GETTDONE get no Confirm
  // The first n DONEs get the next queued command in place of "Confirm".
  int32_t commandsInPlaceOfConfirm = 0;
  // After the first Confirm, send this many more (a late duplicate).
  int32_t duplicateConfirms = 0;
  // Sends "CCWAI|0" this long after a WAIT command went out.
  std::optional<base::Duration> ccwaiAfter;
  // Destroys the mailbox with the farewell after this many commands went out.
  std::optional<int32_t> farewellAfterCommands;
  // Destroys the mailbox with the farewell this long after the last command
  // went out (after CONNECT before the first), whatever the agent is doing.
  std::optional<base::Duration> farewellAfter;
  base::Duration step = std::chrono::milliseconds(40);
  desktop::Hwnd requestedHandle = desktop::kNoWindow;  // tests: the mailbox's handle
};

// Parses "key=value" lines (see fake_control_main.cc); unknown keys throw.
FakeControlScript ParseScript(const std::string& text);

// A well-behaved control of this priority that queues these commands.
inline FakeControlScript Script(int32_t priority, std::vector<std::string> commands = {}) {
  FakeControlScript s;
  s.priority = priority;
  s.commands = std::move(commands);
  return s;
}

class FakeControl {
 public:
  FakeControl(desktop::Desktop& desk, FakeControlScript script);
  ~FakeControl();
  FakeControl(const FakeControl&) = delete;
  FakeControl& operator=(const FakeControl&) = delete;

  // Creates the host window, the control and its mailbox, and the step timer.
  void Create();
  // Pumps until the session ended (END or ENDCANCEL received) or the time-out.
  bool RunUntilEnded(base::Duration timeout);
  // Destroys the windows; with an agent connected it first sends
  // "ENDBRUTA|OK|" (10 s time-out). The session has then ended.
  void Destroy();

  desktop::Hwnd Mailbox() const { return mailbox_; }
  bool Ended() const { return ended_; }
  bool Connected() const { return connected_; }
  int32_t CommandsSent() const { return sent_; }
  // Every text received, with the clock's time.
  struct Received {
    base::Duration at;
    std::string text;
  };
  const std::vector<Received>& Log() const { return log_; }
  // Also appends every received text to *sink (tests read it while the
  // control still runs).
  void MirrorLogTo(std::vector<Received>* sink) { mirror_ = sink; }
  std::vector<std::string> Texts() const;
  // The CONNECT fields as received (empty before).
  const std::vector<std::string>& ConnectFields() const { return connectFields_; }

 private:
  enum class Pending { kNone, kAskFor, kConfirm };
  void OnChange();
  void Step();
  bool SendToAgent(std::string_view text, base::Duration timeout = std::chrono::minutes(10));
  void EndSession();
  void SendNextCommand();

  desktop::Desktop& desk_;
  FakeControlScript script_;
  desktop::Hwnd frame_ = desktop::kNoWindow;
  desktop::Hwnd user_ = desktop::kNoWindow;
  desktop::Hwnd mailbox_ = desktop::kNoWindow;
  desktop::TimerId timer_ = 0;
  desktop::Hwnd agent_ = desktop::kNoWindow;
  bool connected_ = false;
  bool ended_ = false;
  Pending pending_ = Pending::kNone;
  std::deque<std::string> queue_;
  int32_t seq_ = 0;
  int32_t sent_ = 0;
  int32_t confirmsSent_ = 0;
  std::optional<base::Duration> ccwaiAt_;
  std::optional<base::Duration> farewellAt_;
  std::vector<Received> log_;
  std::vector<Received>* mirror_ = nullptr;
  std::vector<std::string> connectFields_;
};

}  // namespace fl::agent::testing
