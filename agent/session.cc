#include "agent/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "agent/companion.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

void WriteDebugLine(const SessionState& state, std::string_view line) {
  if (state.debugFilePath.empty()) return;
  const int fd = ::open(state.debugFilePath.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text(line);
  text += "\r\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string TaggedLine(const SessionState& state, std::string_view tag) {
  std::string line(tag);
  line += state.record.Last();
  line += " : C:";
  line += state.syncCancelled ? "True" : "False";
  return line;
}

Agent::Agent(desktop::Desktop& desk, HandheldOps& ops, SessionState& state, Timings timings)
    : desk_(desk), ops_(ops), state_(state), timings_(timings) {}

Agent::~Agent() { Unload(); }

void Agent::Load() {
  if (form_ != desktop::kNoWindow) return;
  paramDbName_ = std::string(kDefaultParamDbName);
  desktop::WindowShape form;
  form.className = "ThunderRT6FormDC";
  form.text = "FrmSyncMain";
  form_ = desk_.CreateWindow(std::move(form));
  if (form_ == desktop::kNoWindow) throw desktop::DesktopError("cannot create the agent's form");
  desktop::WindowShape box;
  box.parent = form_;
  box.className = "ThunderRT6TextBox";
  box.textMode = desktop::TextMode::kMailbox;
  box.onChange = [this](Hwnd) { OnMailboxChange(); };
  mailbox_ = desk_.CreateWindow(std::move(box));
  if (mailbox_ == desktop::kNoWindow) {
    desk_.DestroyWindow(form_);
    form_ = desktop::kNoWindow;
    throw desktop::DesktopError("cannot create the agent's mailbox");
  }
}

void Agent::Unload() {
  if (form_ != desktop::kNoWindow) {
    try {
      desk_.DestroyWindow(form_);
    } catch (...) {
    }
  }
  form_ = desktop::kNoWindow;
  mailbox_ = desktop::kNoWindow;
}

void Agent::Debug(std::string_view tag) {
  if (state_.debugLog) WriteDebugLine(state_, TaggedLine(state_, tag));
}

// ---- discovery and the cancel test ----------------------------------------

std::vector<Hwnd> Agent::FindClientWindows() {
  std::vector<Hwnd> found;
  for (const desktop::WindowInfo& w : desk_.EnumWindows()) {
    if (w.parent == desktop::kNoWindow) continue;  // top-level texts are not examined
    std::string_view text = w.text;
    if (text.size() > kWindowTextLimit) text = text.substr(0, kWindowTextLimit);
    if (!text.empty() && base::ContainsIgnoringCase(text, kControlMarker)) found.push_back(w.handle);
  }
  return found;
}

bool Agent::IsSyncCanceling() {
  for (const desktop::WindowInfo& w : desk_.EnumWindows()) {
    if (w.parent == desktop::kNoWindow) continue;
    std::string_view text = w.text;
    if (text.size() > kWindowTextLimit) text = text.substr(0, kWindowTextLimit);
    if (!text.empty() && base::ContainsIgnoringCase(text, kCancelText)) return true;
  }
  return cancelSource_ && cancelSource_();
}

// ---- the receiver -----------------------------------------------------------

void Agent::OnMailboxChange() {
  const std::string text = desk_.GetText(mailbox_);
  if (text.empty()) return;
  const std::vector<std::string> f = base::SplitFields(text);
  desk_.SetText(mailbox_, "");
  auto field = [&f](std::size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
  const std::string& verb = f[0];
  if (verb == "ENDBRUTA") {
    farewellReceived_ = true;
  } else if (verb == "CCWAI") {
    waitActive_ = false;
  } else if (verb == "Confirm") {
    confirmReceived_ = true;
  } else if (verb == "CONNECT") {
    if (field(1) == "OK") {
      maxTransferSize_ = ParseInt32(field(2)).value_or(0);
      answerReceived_ = true;
    } else {
      answerReceived_ = false;
    }
  } else if (verb == "PRIO") {
    // Only a well-formed answer is listed: a handle and one priority digit.
    const std::string handle = field(1);
    const std::string prio = field(2);
    const auto h = ParseInt32(handle);
    const bool digits = !handle.empty() && std::all_of(handle.begin(), handle.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    if (h && *h > 0 && digits && prio.size() == 1 && prio[0] >= '0' && prio[0] <= '9') {
      hwndList_.push_back(prio + "-" + handle);
    }
  } else if (verb == "ALIVE") {
    answerReceived_ = true;
  } else {
    commands_.push_back(text);
  }
}

bool Agent::SendText(Hwnd to, std::string_view text) {
  return desk_.SendSetText(to, text, timings_.send) != 0;
}

// ---- the main loop ----------------------------------------------------------

void Agent::MainLoop() {
  const std::vector<Hwnd> found = FindClientWindows();
  if (found.empty()) {
    state_.sessionRunning = false;
    return;
  }
  ops_.CheckHelperApps();
  for (Hwnd h : found) SendText(h, PrioMessage(mailbox_));

  // The list as the PRIO round left it, in the sorted list box's order.
  std::vector<std::string> order = hwndList_;
  SortLikeListBox(order);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto handle = ParseInt32(std::string_view(*it).substr(2));
    if (!handle) continue;
    current_ = static_cast<Hwnd>(*handle);
    if (!desk_.IsWindow(current_)) continue;
    farewellReceived_ = false;
    answerReceived_ = false;
    if (!SendText(current_, kAliveMessage) || !answerReceived_) continue;
    answerReceived_ = false;
    const int32_t syncType = ops_.HotsyncDat(user_);
    // No field may carry "|": a name gets "_" in its place; a folder is never
    // changed, so a folder holding "|" gets no CONNECT.
    std::replace(user_.name.begin(), user_.name.end(), '|', '_');
    if (user_.folder.find('|') != std::string::npos) {
      state_.record.Set("the HotSync user folder holds \"|\"");
      Debug("Main Loop Cycle-1-");
      continue;
    }
    SendText(current_, ConnectMessage(user_.name, user_.id, user_.folder, syncType, kAgentVersion));
    if (!answerReceived_) continue;
    // The control published its settings before it accepted: its parameter
    // database name holds for its commands.
    paramDbName_ = ReadParamDbName();
    commands_.clear();
    confirmReceived_ = false;
    DoCommands();
    Debug("Main Loop Cycle-1-");
    if (state_.syncCancelled) break;
  }
  if (!state_.syncCancelled) ops_.StartUpYolla(user_.id);
  state_.sessionRunning = false;
}

// ---- the command cycle ------------------------------------------------------

void Agent::DoCommands() {
  bool done = false;
  while (!done) {
    if (farewellReceived_) return;
    // A command that arrived while the agent waited for "Confirm" is run
    // next, without asking again.
    bool got = !commands_.empty();
    for (int32_t attempt = 0; !got && attempt < timings_.askForTries; ++attempt) {
      if (!desk_.IsWindow(current_)) return;
      if (farewellReceived_) return;
      if (!state_.syncCancelled) state_.syncCancelled = IsSyncCanceling();
      if (state_.syncCancelled) {
        Debug("Command Cycle-1-");
        SendText(current_, kEndCancelMessage);
        return;
      }
      const base::Deadline deadline(desk_.clock(), timings_.askFor);
      SendText(current_, kAskForMessage);
      got = WaitOnControl([this] { return !commands_.empty(); }, deadline);
      if (!got && ControlLeft()) return;
    }
    if (farewellReceived_) return;
    if (got) {
      const std::string text = std::move(commands_.front());
      commands_.pop_front();
      done = ProcessCommand(text);
    } else {
      SendText(current_, kEndAloneMessage);
      done = true;
    }
  }
}

namespace {

// The fields a verb reads; a command text without them is not run.
std::size_t FieldsNeeded(const std::string& verb) {
  if (verb == "SET_TIME" || verb == "KILLPDB" || verb == "PALMINFO" || verb == "WAIT") return 3;
  if (verb == "PDBINFO" || verb == "PALMDIR") return 4;
  if (verb == "FROM_PALM") return 5;
  if (verb == "TO_PALM") return 7;
  return 0;
}

}  // namespace

bool Agent::ProcessCommand(const std::string& text) {
  if (text.empty()) return false;
  const std::vector<std::string> f = base::SplitFields(text);
  const std::string& verb = f[0];
  ErrorPair err;
  state_.record.Clear();
  ops_.SetProtocolContext(
      {&desk_, paramDbName_, maxTransferSize_, [this](std::string_view tag) { Debug(tag); }});
  if (verb == "GETTIME") {
    try {
      ops_.GetTime(err);
    } catch (const std::exception& e) {
      state_.record.Set(e.what());
      SetPalmOsError(err);
    }
    ClockReply(err);
    return false;
  }
  if (verb == "END" || verb == "END_IT") {
    SendText(current_, EndMessage(err.number, err.text));
    return true;
  }
  if (verb == "STARTP") {
    desk_.PumpFor(timings_.startP);
    return false;
  }
  try {
    if (f.size() < FieldsNeeded(verb)) {
      state_.record.Set("the command text lacks a field");
      SetPalmOsError(err);
    } else if (verb == "WAIT") {
      const auto seconds = ParseReal(f[2]);
      if (!seconds) {
        SetPalmOsError(err);
      } else {
        RunWait(*seconds);
      }
    } else if (verb == "TO_PALM") {
      const auto now = ParseInt32(f[3]);
      const auto compress = ParseInt32(f[4]);
      const auto later = ParseInt32(f[6]);
      if (!now || !compress || !later) {
        SetPalmOsError(err);
      } else {
        ops_.ToPalm(f[2], *now != 0, *compress != 0, *later, user_.id, err);
      }
    } else if (verb == "SET_TIME") {
      ops_.SetTime(f[2], err);
    } else if (verb == "FROM_PALM") {
      const auto quick = ParseInt32(f[4]);
      if (!quick) {
        SetPalmOsError(err);
      } else if (*quick >= 2) {
        ops_.ReadDbToFile(f[2], f[3], err);
      } else {
        ops_.GetPdbQuick(f[2], f[3], *quick, err);
      }
    } else if (verb == "KILLPDB") {
      ops_.KillPdb(f[2], err);
    } else if (verb == "PDBINFO") {
      ops_.GetPdbInfo(f[3], f[2], err);
    } else if (verb == "PALMDIR") {
      const auto sel = ParseInt32(f[3]);
      if (!sel || *sel < INT16_MIN || *sel > INT16_MAX) {
        SetPalmOsError(err);
      } else if (*sel == 2) {
        ops_.GetQuickDir(f[2], static_cast<int16_t>(*sel), err);
      } else {
        ops_.GetPalmDir(f[2], static_cast<int16_t>(*sel), err);
      }
    } else if (verb == "PALMINFO") {
      ops_.GetPalmInfo(f[2], err);
    }
    // Any other verb is answered DONE|0||.
  } catch (const std::exception& e) {
    // Every command gets a reply, a failure nobody handled included.
    state_.record.Set(e.what());
    if (err.number == 0) SetPalmOsError(err);
  }
  return Reply(err);
}

bool Agent::ControlLeft() { return farewellReceived_ || !desk_.IsWindow(current_); }

bool Agent::WaitOnControl(const std::function<bool()>& done, const base::Deadline& deadline) {
  for (;;) {
    if (done()) return true;
    if (ControlLeft() || deadline.Expired()) return false;
    const base::Deadline slice(desk_.clock(), std::min(deadline.Remaining(), timings_.controlCheck));
    desk_.PumpUntil([this, &done] { return done() || farewellReceived_; }, slice);
  }
}

void Agent::ClockReply(const ErrorPair& err) {
  confirmReceived_ = false;
  if (ControlLeft()) return;
  SendText(current_, GettDoneMessage(err.number, err.text));
  WaitOnControl([this] { return confirmReceived_ || !commands_.empty(); },
                base::Deadline(desk_.clock(), timings_.gettDone));
}

bool Agent::Reply(const ErrorPair& err) {
  confirmReceived_ = false;
  const std::string message = DoneMessage(err.number, err.text);
  for (int32_t attempt = 0; attempt < timings_.doneTries; ++attempt) {
    const base::Deadline deadline(desk_.clock(), timings_.done);
    if (ControlLeft()) return true;
    SendText(current_, message);
    if (WaitOnControl([this] { return confirmReceived_ || !commands_.empty(); }, deadline)) {
      return false;
    }
  }
  return ControlLeft();
}

void Agent::RunWait(double seconds) {
  // The control keeps a wait between 2 and 120 seconds; a negative wait
  // ends at once and a huge one is held at a span the clock can count. The
  // wait also ends when the control leaves: nobody is left to answer.
  if (seconds < 0) seconds = 0;
  if (seconds > 1e9) seconds = 1e9;
  const base::Clock& clock = desk_.clock();
  waitActive_ = true;
  const base::Duration end = clock.Monotonic() + std::chrono::duration_cast<base::Duration>(
                                                     std::chrono::duration<double>(seconds));
  base::Duration nextPoll = clock.Monotonic() + timings_.cancelPoll;
  base::Duration nextCheck = clock.Monotonic() + timings_.controlCheck;
  do {
    if (!waitActive_ || farewellReceived_) break;
    const base::Duration now = clock.Monotonic();
    base::Duration until = std::min({end, nextPoll, nextCheck}) - now;
    if (until.count() < 0) until = base::Duration{0};
    desk_.PumpWait(until);
    if (farewellReceived_) break;
    if (clock.Monotonic() >= nextCheck) {
      if (!desk_.IsWindow(current_)) break;
      nextCheck = clock.Monotonic() + timings_.controlCheck;
    }
    if (clock.Monotonic() >= nextPoll) {
      state_.syncCancelled = IsSyncCanceling();
      nextPoll = clock.Monotonic() + timings_.cancelPoll;
      Debug("Wait Cycle-1-");
      if (state_.syncCancelled) break;
    }
  } while (clock.Monotonic() < end);
}

}  // namespace fl::agent
