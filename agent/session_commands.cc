// The command cycle: each command text parsed, run once and answered.
#include "agent/session.h"

#include <algorithm>
#include <exception>

#include "agent/companion.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

// Runs commands until ProcessCommand reports the cycle finished or no command comes. With the
// default timings, four unanswered ASKFORs of 40 seconds each end the cycle after about 160
// seconds with END|OK|.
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
      // Once set, syncCancelled is not polled again here. A cancel seen here answers ENDCANCEL
      // instead of asking.
      if (!state_.syncCancelled) state_.syncCancelled = IsSyncCanceling();
      if (state_.syncCancelled) {
        Debug("Command Cycle-1-");
        SendText(current_, kEndCancelMessage);
        return;
      }
      const base::Deadline deadline(desk_.clock(), timings_.askFor);
      SendText(current_, kAskForMessage);
      got = WaitOnControl([this] { return !commands_.empty(); }, deadline);
      // The control leaving ends the cycle at once. A plain timeout only spends one try.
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
  // Each count is one more than the highest field index that verb reads. For example, TO_PALM
  // reads f[6] and so needs 7.
  if (verb == "SET_TIME" || verb == "KILLPDB" || verb == "PALMINFO" || verb == "WAIT") return 3;
  if (verb == "PDBINFO" || verb == "PALMDIR") return 4;
  if (verb == "FROM_PALM") return 5;
  if (verb == "TO_PALM") return 7;
  return 0;
}

}  // namespace

// Returns true when the command cycle is over: after END or END_IT, or when Reply finds the
// control gone.
bool Agent::ProcessCommand(const std::string& text) {
  if (text.empty()) return false;
  const std::vector<std::string> f = base::SplitFields(text);
  const std::string& verb = f[0];
  ErrorPair err;
  // The record is cleared so that a failure from an earlier command does not show in this
  // command's debug lines.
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
  // END is answered with the untouched ErrorPair. Returning true stops DoCommands.
  if (verb == "END" || verb == "END_IT") {
    SendText(current_, EndMessage(err.number, err.text));
    return true;
  }
  // STARTP only pumps messages for startP and sends no reply.
  if (verb == "STARTP") {
    desk_.PumpFor(timings_.startP);
    return false;
  }
  try {
    // A short text is answered with the PALM OS error instead of being run. For example,
    // "TO_PALM|a|b" has 3 fields, fewer than 7.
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
      // Any non-zero value of the now and compress fields counts as on.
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
      // PDBINFO hands f[3] to GetPdbInfo first and f[2] second.
      ops_.GetPdbInfo(f[3], f[2], err);
    } else if (verb == "PALMDIR") {
      const auto sel = ParseInt32(f[3]);
      // The range check keeps a value such as 70000 from being narrowed by the int16_t cast.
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
    // A number the operation set before it threw is kept.
    if (err.number == 0) SetPalmOsError(err);
  }
  return Reply(err);
}

// The test order matters: farewellReceived_ is checked before asking the desktop whether the
// window still exists.
bool Agent::ControlLeft() { return farewellReceived_ || !desk_.IsWindow(current_); }

bool Agent::WaitOnControl(const std::function<bool()>& done, const base::Deadline& deadline) {
  for (;;) {
    if (done()) return true;
    if (ControlLeft() || deadline.Expired()) return false;
    // Each pump lasts at most controlCheck, so a control that vanished without a farewell is
    // noticed. For example, a 40-second deadline is waited out in 1-second slices.
    const base::Deadline slice(desk_.clock(), std::min(deadline.Remaining(), timings_.controlCheck));
    desk_.PumpUntil([this, &done] { return done() || farewellReceived_; }, slice);
  }
}

void Agent::ClockReply(const ErrorPair& err) {
  // Clearing confirmReceived_ first stops an earlier Confirm from satisfying this wait.
  confirmReceived_ = false;
  if (ControlLeft()) return;
  SendText(current_, GettDoneMessage(err.number, err.text));
  // GETTDONE is sent once and waited on for gettDone. A new command counts as confirmation, and
  // the outcome does not change the cycle.
  WaitOnControl([this] { return confirmReceived_ || !commands_.empty(); },
                base::Deadline(desk_.clock(), timings_.gettDone));
}

bool Agent::Reply(const ErrorPair& err) {
  confirmReceived_ = false;
  const std::string message = DoneMessage(err.number, err.text);
  // Each try gets a fresh done deadline. A Confirm or a new command returns false, and the cycle
  // asks for or runs the next command.
  for (int32_t attempt = 0; attempt < timings_.doneTries; ++attempt) {
    const base::Deadline deadline(desk_.clock(), timings_.done);
    if (ControlLeft()) return true;
    SendText(current_, message);
    if (WaitOnControl([this] { return confirmReceived_ || !commands_.empty(); }, deadline)) {
      return false;
    }
  }
  // After doneTries unconfirmed tries the cycle still continues, unless the control has left.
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
  // The end and both poll times are kept as monotonic instants. The 1e9-second cap keeps the
  // converted span within what Duration can hold.
  const base::Duration end = clock.Monotonic() + std::chrono::duration_cast<base::Duration>(
                                                     std::chrono::duration<double>(seconds));
  base::Duration nextPoll = clock.Monotonic() + timings_.cancelPoll;
  base::Duration nextCheck = clock.Monotonic() + timings_.controlCheck;
  do {
    // A CCWAI from the control clears waitActive_ and ends the wait early.
    if (!waitActive_ || farewellReceived_) break;
    const base::Duration now = clock.Monotonic();
    // The wait sleeps only until the nearest of the end, the cancel poll and the window check.
    base::Duration until = std::min({end, nextPoll, nextCheck}) - now;
    if (until.count() < 0) until = base::Duration{0};
    desk_.PumpWait(until);
    if (farewellReceived_) break;
    if (clock.Monotonic() >= nextCheck) {
      if (!desk_.IsWindow(current_)) break;
      nextCheck = clock.Monotonic() + timings_.controlCheck;
    }
    // With the default timings, a 10-second wait polls at 3, 6 and 9 seconds. A cancel text
    // appearing at 4 seconds therefore ends the wait at 6 seconds. Here the flag is assigned, so
    // it can also go back to false.
    if (clock.Monotonic() >= nextPoll) {
      state_.syncCancelled = IsSyncCanceling();
      nextPoll = clock.Monotonic() + timings_.cancelPoll;
      Debug("Wait Cycle-1-");
      if (state_.syncCancelled) break;
    }
  } while (clock.Monotonic() < end);
}

}  // namespace fl::agent
