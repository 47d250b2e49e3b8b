/*
 * Plays the sync control's side of the mailbox protocol against an agent over any Desktop. Create
 * builds a frame, a user control and an Edit mailbox whose change handler is OnChange, then starts
 * a timer that calls Step every script step. OnChange empties the mailbox, logs the text, answers
 * PRIO, ALIVE and CONNECT at once, and only marks ASKFOR and DONE/GETTDONE as pending. Step
 * answers that pending request on the next tick, from the command queue or the script's counters,
 * and fires the timed CCWAI and farewell. Any failed send ends the session, which stops
 * RunUntilEnded.
 */
#include "agent/tests/fake_control.h"

#include <sstream>
#include <stdexcept>

#include "agent/protocol.h"
#include "platform/base/text.h"

namespace fl::agent::testing {

// queue_ is filled from script_.commands after script_ is moved in, which needs script_ declared
// before queue_.
FakeControl::FakeControl(desktop::Desktop& desk, FakeControlScript script)
    : desk_(desk), script_(std::move(script)), queue_(script_.commands.begin(), script_.commands.end()) {}

// Destructors must not throw, so any failure from the desktop is swallowed; after Destroy both
// handles are cleared and nothing is done twice.
FakeControl::~FakeControl() {
  try {
    if (timer_ != 0) desk_.KillTimer(timer_);
    if (frame_ != desktop::kNoWindow) desk_.DestroyWindow(frame_);
  } catch (...) {
  }
}

void FakeControl::Create() {
  desktop::WindowShape frame;
  frame.className = "HostForm";
  frame.text = "Fake host";
  frame_ = desk_.CreateWindow(std::move(frame));
  desktop::WindowShape user;
  user.parent = frame_;
  user.className = "UserControl";
  user.text = "Ferrolink";
  user_ = desk_.CreateWindow(std::move(user));
  desktop::WindowShape box;
  box.parent = user_;
  box.className = "Edit";
  box.text = std::string(kControlMarker);
  box.textMode = desktop::TextMode::kMailbox;
  box.requestedHandle = script_.requestedHandle;
  box.onChange = [this](desktop::Hwnd) { OnChange(); };
  mailbox_ = desk_.CreateWindow(std::move(box));
  // Checked once after all three calls; on failure no timer has been set yet.
  if (frame_ == desktop::kNoWindow || user_ == desktop::kNoWindow || mailbox_ == desktop::kNoWindow) {
    throw std::runtime_error("fake control: cannot create its windows");
  }
  // The timer starts last so Step never runs before the mailbox exists.
  timer_ = desk_.SetTimer(script_.step, [this] { Step(); });
}

bool FakeControl::RunUntilEnded(base::Duration timeout) {
  return desk_.PumpUntil([this] { return ended_; }, timeout);
}

// The farewell uses a 10 s time-out, not the 10 min default, so a dead agent cannot hold up the
// teardown; clearing the handles makes the destructor a no-op.
void FakeControl::Destroy() {
  if (connected_ && agent_ != desktop::kNoWindow) SendToAgent("ENDBRUTA|OK|", std::chrono::seconds(10));
  connected_ = false;
  ended_ = true;
  if (timer_ != 0) desk_.KillTimer(timer_);
  timer_ = 0;
  if (frame_ != desktop::kNoWindow) desk_.DestroyWindow(frame_);
  frame_ = user_ = mailbox_ = desktop::kNoWindow;
}

std::vector<std::string> FakeControl::Texts() const {
  std::vector<std::string> out;
  for (const auto& r : log_) out.push_back(r.text);
  return out;
}

// Without a known agent handle nothing is sent and the session goes on; a failed send, by
// contrast, ends it.
bool FakeControl::SendToAgent(std::string_view text, base::Duration timeout) {
  if (agent_ == desktop::kNoWindow) return false;
  const bool ok = desk_.SendSetText(agent_, text, timeout) != 0;
  if (!ok) EndSession();
  return ok;
}

void FakeControl::EndSession() {
  ended_ = true;
  connected_ = false;
  pending_ = Pending::kNone;
  queue_.clear();
}

// Emptying the mailbox lets the next text trigger a change; the change that this empty write
// causes reads "" and is skipped.
void FakeControl::OnChange() {
  const std::string text = desk_.GetText(mailbox_);
  if (text.empty()) return;
  desk_.SetText(mailbox_, "");
  log_.push_back({desk_.clock().Monotonic(), text});
  if (mirror_ != nullptr) mirror_->push_back(log_.back());
  const std::vector<std::string> f = base::SplitFields(text);
  auto field = [&f](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
  const std::string& verb = f[0];
  // Field 1 is the agent's mailbox handle; a text that does not parse leaves no agent, so later
  // sends return false without ending the session.
  if (verb == "PRIO") {
    if (!script_.answerPrio) return;
    const auto h = ParseInt32(field(1));
    agent_ = h ? static_cast<desktop::Hwnd>(*h) : desktop::kNoWindow;
    connected_ = false;
    if (script_.prioAnswer) {
      SendToAgent(*script_.prioAnswer);
      return;
    }
    SendToAgent("PRIO|" + std::to_string(mailbox_) + "|" + std::to_string(script_.priority) + "|");
  } else if (verb == "ALIVE") {
    if (script_.answerAlive) SendToAgent("ALIVE|YES|");
  } else if (verb == "CONNECT") {
    // Kept even when CONNECT goes unanswered, so tests can read what the agent sent.
    connectFields_ = f;
    if (!script_.answerConnect) return;
    if (script_.refuseConnect) {
      SendToAgent("CONNECT|CAN|");
      return;
    }
    connected_ = true;
    // The farewell clock starts at CONNECT and is restarted by each command sent.
    if (script_.farewellAfter) farewellAt_ = desk_.clock().Monotonic() + *script_.farewellAfter;
    SendToAgent("CONNECT|OK|" + std::to_string(script_.maxPdbSize) + "|");
  } else if (verb == "ASKFOR") {
    pending_ = Pending::kAskFor;
  } else if (verb == "DONE" || verb == "GETTDONE") {
    pending_ = Pending::kConfirm;
  } else if (verb == "END" || verb == "ENDCANCEL") {
    EndSession();
  }
}

// The timed CCWAI and farewell are checked before the connection test, so they fire as long as the
// timer runs.
void FakeControl::Step() {
  if (ccwaiAt_ && desk_.clock().Monotonic() >= *ccwaiAt_) {
    ccwaiAt_.reset();
    SendToAgent("CCWAI|0");
  }
  if (farewellAt_ && desk_.clock().Monotonic() >= *farewellAt_) {
    farewellAt_.reset();
    Destroy();
  }
  if (!connected_) return;
  // pending_ is cleared before any answer, so each request gets at most one answer.
  const Pending p = pending_;
  pending_ = Pending::kNone;
  if (p == Pending::kAskFor) {
    if (script_.silentAskFors > 0) {
      --script_.silentAskFors;
      return;
    }
    // Counts every command sent, raw "=" texts included.
    if (script_.farewellAfterCommands && sent_ >= *script_.farewellAfterCommands) {
      Destroy();
      return;
    }
    if (!queue_.empty()) {
      SendNextCommand();
    } else if (script_.startpAnswers > 0) {
      --script_.startpAnswers;
      SendToAgent("STARTP|OK|");
    } else {
      SendToAgent("END|OK|");
    }
  } else if (p == Pending::kConfirm) {
    if (script_.commandsInPlaceOfConfirm > 0 && !queue_.empty()) {
      --script_.commandsInPlaceOfConfirm;
      SendNextCommand();
      return;
    }
    if (script_.unconfirmedDones > 0) {
      --script_.unconfirmedDones;
      return;
    }
    SendToAgent("Confirm");
    // Duplicates follow only the first Confirm: duplicateConfirms=2 sends three Confirms for the
    // first DONE and one for each later DONE.
    if (++confirmsSent_ == 1) {
      for (int32_t i = 0; i < script_.duplicateConfirms; ++i) SendToAgent("Confirm");
    }
  }
}

// Inserts the next sequence number after the verb: with seq_ at 0, "PALMDIR|/x/T.TXT|0|1|" goes
// out as "PALMDIR|1|/x/T.TXT|0|1|", and "GETTIME|0" as "GETTIME|2|0"; raw "=" texts use no number.
void FakeControl::SendNextCommand() {
  std::string item = queue_.front();
  queue_.pop_front();
  if (!item.empty() && item[0] == '=') {
    // Sent as it stands (malformed texts).
    ++sent_;
    SendToAgent(item.substr(1));
    return;
  }
  const std::size_t bar = item.find('|');
  const std::string verb = item.substr(0, bar);
  const std::string rest = bar == std::string::npos ? std::string() : item.substr(bar + 1);
  const std::string text = verb + "|" + std::to_string(++seq_) + "|" + rest;
  ++sent_;
  // Each WAIT restarts the CCWAI clock, so only the last WAIT's CCWAI is sent.
  if (verb == "WAIT" && script_.ccwaiAfter) ccwaiAt_ = desk_.clock().Monotonic() + *script_.ccwaiAfter;
  if (script_.farewellAfter) farewellAt_ = desk_.clock().Monotonic() + *script_.farewellAfter;
  SendToAgent(text);
}

// Strips a trailing CR for CRLF files and splits at the first '=', so "command==X|y" queues
// "=X|y", a raw text; later keys overwrite earlier ones except command, which appends, and a bad
// number or key throws.
FakeControlScript ParseScript(const std::string& text) {
  FakeControlScript s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) throw std::runtime_error("script line without '=': " + line);
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    auto num = [&]() -> int32_t {
      const auto v = ParseInt32(value);
      if (!v) throw std::runtime_error("not a number: " + line);
      return *v;
    };
    if (key == "priority") s.priority = num();
    else if (key == "maxPdbSize") s.maxPdbSize = num();
    else if (key == "answerPrio") s.answerPrio = num() != 0;
    else if (key == "answerAlive") s.answerAlive = num() != 0;
    else if (key == "answerConnect") s.answerConnect = num() != 0;
    else if (key == "refuseConnect") s.refuseConnect = num() != 0;
    else if (key == "command") s.commands.push_back(value);
    else if (key == "startpAnswers") s.startpAnswers = num();
    else if (key == "silentAskFors") s.silentAskFors = num();
    else if (key == "unconfirmedDones") s.unconfirmedDones = num();
    else if (key == "commandsInPlaceOfConfirm") s.commandsInPlaceOfConfirm = num();
    else if (key == "duplicateConfirms") s.duplicateConfirms = num();
    else if (key == "ccwaiAfterMs") s.ccwaiAfter = std::chrono::milliseconds(num());
    else if (key == "farewellAfterCommands") s.farewellAfterCommands = num();
    else if (key == "farewellAfterMs") s.farewellAfter = std::chrono::milliseconds(num());
    else throw std::runtime_error("unknown script key: " + key);
  }
  return s;
}

}  // namespace fl::agent::testing
