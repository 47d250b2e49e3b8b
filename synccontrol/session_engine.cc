/*
 * Runs the control's side of a HotSync session: the agent talks to it by setting text into a
 * hidden mailbox edit window, and each text is split into fields and handled at once.
 * HandleMessage checks each verb against the session state and arms at most one pending Step. PRIO
 * names the agent's window, CONNECT starts a session, ASKFOR and DONE or GETTDONE drive the
 * commands, and END or ENDCANCEL finishes. A one-shot timer runs that step later, never inside
 * another step, and steps send the next queued command or a confirmation and raise the host's
 * events. A failed send arms the end step. The shared alive_ flag and sessionGeneration_ let code
 * that raised an event notice that the host destroyed the control or replaced the session
 * meanwhile.
 */
#include "synccontrol/session_engine.h"

#include <cfenv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "platform/base/root.h"
#include "platform/base/text_width.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/registry/settings.h"
#include "synccontrol/logo.h"
#include "synccontrol/protocol.h"

namespace fl::synccontrol {

namespace fs = std::filesystem;

namespace {

// The run time's texts of a field the handler cannot read.
constexpr std::string_view kSubscriptOutOfRangeText = "Subscript out of range";
// Shown when a field is present but is not a readable number; the text above is shown when the
// field is missing.
constexpr std::string_view kTypeMismatchText = "Type mismatch";

}  // namespace

// The window and timer handles made here are released only by the destructor, which checks each
// one against its empty value first.
SessionEngine::SessionEngine(ControlContext& context, desktop::Hwnd parent,
                             FerrolinkEvents* events, ControlProperties& properties,
                             const ControlEnvironment& environment, CommandQueue& queue,
                             Transfers& transfers)
    : context_(context),
      desktop_(context.desktop),
      events_(events),
      p_(properties),
      environment_(environment),
      queue_(queue),
      transfers_(transfers) {
  // A control without a parent window gets a host form of its own.
  if (parent == desktop::kNoWindow) {
    desktop::WindowShape form;
    form.className = "FerrolinkHost";
    form.text = "Ferrolink";
    form_ = desktop_.CreateWindow(form);
    parent = form_;
  }
  desktop::WindowShape control;
  control.parent = parent;
  control.className = "Ferrolink";
  control_ = desktop_.CreateWindow(control);
  desktop::WindowShape box;
  // The mailbox is a child of the control window, or of the parent when the control window could
  // not be made.
  box.parent = control_ != desktop::kNoWindow ? control_ : parent;
  box.className = "Edit";
  box.text = std::string(kMailboxMarker);
  box.textMode = desktop::TextMode::kMailbox;
  box.onChange = [this](desktop::Hwnd self) { OnMailboxChange(self); };
  mailbox_ = desktop_.CreateWindow(box);
  // The timer starts disabled; only Arm enables it, and OnTimer disables it on each tick, so it
  // works as a one-shot.
  timer_ = desktop_.SetTimer(kStepInterval, [this] { OnTimer(); });
  desktop_.EnableTimer(timer_, false);
}

// Clearing the shared alive flag first lets a step or event still on the stack see, through its
// own copy of the pointer, that the control is gone and touch no member. A destructor must not
// throw, so every failure of the farewell is swallowed.
SessionEngine::~SessionEngine() {
  *alive_ = false;
  // Destruction handler: the farewell to an agent that still serves us.
  try {
    if (active_ != desktop::kNoWindow) desktop_.SendSetText(active_, kFarewell, kFarewellTimeout);
  } catch (const desktop::SimProcessEnded&) {
    // The process is going away; nothing more to say.
  } catch (...) {
  }
  active_ = desktop::kNoWindow;
  if (timer_ != 0) desktop_.KillTimer(timer_);
  if (mailbox_ != desktop::kNoWindow) desktop_.DestroyWindow(mailbox_);
  if (control_ != desktop::kNoWindow) desktop_.DestroyWindow(control_);
  if (form_ != desktop::kNoWindow) desktop_.DestroyWindow(form_);
}


void SessionEngine::ClearUserValues() {
  userId_ = 0;
  userPath_.clear();
  userName_.clear();
  stopWatch_ = 0;
}

// Acts only while a WAIT command is out. A failed send arms the end step, as every other send
// does.
void SessionEngine::CancelWait() {
  if (!waitRunning_) return;
  waitRunning_ = false;
  if (desktop_.SendSetText(active_, kWaitCancel, kSendTimeout) == 0) Arm(Step::kEnd);
}

// The debug lock stands in as the active session with a sentinel window that HandleMessage never
// treats as an agent, so session verbs are refused while it holds. Unlocking, or locking over a
// real session, drops that session.
void SessionEngine::SetDebugLock(bool locked) {
  // Setting the lock again keeps the debug session and its queue.
  const bool stays = locked && active_ == kDebugSessionWindow;
  if (active_ != desktop::kNoWindow && !stays) DropSession();
  if (locked) active_ = kDebugSessionWindow;
}

// ---- Mailbox ---------------------------------------------------------------

void SessionEngine::OnMailboxChange(desktop::Hwnd self) {
  const std::string text = desktop_.GetText(self);
  if (text.empty()) return;
  // Outside user mode a message is thrown away unread.
  if (!context_.UserMode()) {
    desktop_.SetText(self, "");
    return;
  }
  const std::vector<std::string> fields = base::SplitFields(text);
  desktop_.SetText(self, "");
  PlaceScope place(*this, "TavPellamixAxCtrlWnd",
                   {text, std::to_string(fields.size() - 1), fields[0]});
  HandleMessage(fields);
}

void SessionEngine::HandleMessage(const std::vector<std::string>& fields) {
  const std::string& verb = fields[0];
  // Verbs that belong to a running session come only from the agent we
  // connected to; without a session they are refused silently.
  const bool inSession = active_ != desktop::kNoWindow && active_ != kDebugSessionWindow;
  auto is = [&verb](std::string_view v) { return base::EqualsIgnoringCase(verb, v); };

  if (is("ASKFOR")) {
    // Once END or ENDCANCEL has been seen, no further ASKFOR or DONE is taken until a session
    // starts again.
    if (!inSession || terminalSeen_) return;
    // A retry that crosses our answer, or arrives while the host is still
    // answering the previous one, is the same request: drop it.
    // The agent asks again only after a reply it got; with a command still
    // out, the ASKFOR is a retry that crossed our answer.
    if ((stepRunning_ && runningStep_ == Step::kAskFor) || sendingAskForAnswer_ || commandOut_) {
      return;
    }
    Arm(Step::kAskFor);
  } else if (is("GETTDONE") || is("DONE")) {
    if (!inSession || terminalSeen_) return;
    const bool completionRunning =
        stepRunning_ && (runningStep_ == Step::kGettDone || runningStep_ == Step::kDoneOk ||
                         runningStep_ == Step::kDoneErr);
    // A repeated DONE (its step running, "Confirm" on its way or already
    // given) is the same completion: drop it.
    if (completionRunning || sendingConfirm_ || !commandOut_) return;
    // Cleared on acceptance, so a second DONE for the same command is dropped by the check above.
    commandOut_ = false;
    const std::string& number = FieldOr(fields, 1);
    const std::string& text = FieldOr(fields, 2);
    if (is("GETTDONE")) {
      // A zero error number means success: the text is the handheld's date. Otherwise the number
      // and text are kept as the agent's error and the date is emptied.
      if (ReadNumber(number) == 0) {
        agentError_ = 0;
        agentErrorText_.clear();
        handheldDate_ = text;
      } else {
        agentError_ = ReadNumber(number);
        agentErrorText_ = text;
        handheldDate_.clear();
      }
      Arm(Step::kGettDone);
    } else if (ReadNumber(number) == 0) {
      Arm(Step::kDoneOk);
    } else {
      agentError_ = ReadNumber(number);
      agentErrorText_ = text;
      Arm(Step::kDoneErr);
    }
  } else if (is("END") || is("ENDCANCEL")) {
    if (!inSession) return;
    terminalSeen_ = true;
    Arm(is("END") ? Step::kEnd : Step::kEndCancel);
  } else if (is("ALIVE")) {
    // ALIVE is answered once any PRIO has named the agent's window, even with no session running.
    if (answerWindow_ == desktop::kNoWindow) return;
    AnswerSend(answerWindow_, kAliveYes);
  } else if (is("PRIO")) {
    // PRIO and CONNECT first report an end that is still pending. If the host destroys the control
    // in HSyncEnd, the message is dropped.
    if (!ReportEndedSession()) return;
    HandlePrio(fields);
  } else if (is("CONNECT")) {
    if (!ReportEndedSession()) return;
    HandleConnect(fields);
  }
}

// Returns false only when the host destroyed the control while the end was being reported.
bool SessionEngine::ReportEndedSession() {
  // The agent has ended the session (or a send to it failed) and the 40 ms
  // step that reports it has not run yet: a next HotSync may begin inside
  // that window, so the host hears of the end now, before anything of the
  // next session.
  if (pending_ != Step::kEnd && pending_ != Step::kEndCancel) return true;
  const Step step = pending_;
  pending_ = Step::kNone;
  // The flag is copied before RunEnd because HSyncEnd may destroy this object; the copy keeps the
  // flag readable afterwards.
  const std::shared_ptr<bool> alive = alive_;
  RunEnd(step == Step::kEndCancel);
  return *alive;
}

void SessionEngine::HandlePrio(const std::vector<std::string>& fields) {
  // A missing field 1 shows "Subscript out of range", and an unreadable one shows "Type mismatch".
  const std::optional<int32_t> handle = ReadInt32(FieldOr(fields, 1));
  if (!handle) {
    ShowSkipped(fields.size() < 2 ? kSubscriptOutOfRangeText : kTypeMismatchText);
    return;
  }
  // Only a live window of another party can be the agent's mailbox.
  if (*handle < static_cast<int32_t>(desktop::kFirstHandle)) return;
  const auto h = static_cast<desktop::Hwnd>(*handle);
  if (!desktop_.IsWindow(h) || desktop_.IsOwnWindow(h)) return;
  answerWindow_ = h;
  // Accepting a PRIO drops any running session. The answer carries the mailbox handle and the
  // priority, e.g. "PRIO|1234|5|" for mailbox 1234 and priority 5.
  if (active_ != desktop::kNoWindow) DropSession();
  AnswerSend(answerWindow_, "PRIO|" + std::to_string(mailbox_) + "|" +
                                std::to_string(p_.priority) + "|");
}

// Accepts only an absolute path with no ".." component that resolves to an existing directory
// equal to, or inside, the HotSync data root. On success it writes the path as given, not as
// resolved, to folder.
bool SessionEngine::AcceptUserFolder(const std::string& given, std::string* folder) const {
  if (given.empty() || given[0] != '/') return false;
  std::size_t start = 0;
  const std::string slashes = base::ToSlashes(given);
  // Using <= lets the loop also test the last component, which no separator follows.
  while (start <= slashes.size()) {
    std::size_t next = slashes.find('/', start);
    if (next == std::string::npos) next = slashes.size();
    if (slashes.compare(start, next - start, "..") == 0 && next - start == 2) return false;
    start = next + 1;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(given), ec);
  if (ec || !fs::is_directory(real, ec)) return false;
  const fs::path root = fs::canonical(base::HotSyncDataRoot(), ec);
  if (ec) return false;
  const std::string r = root.string();
  const std::string p = real.string();
  // Requiring a '/' right after the root's text keeps a sibling out: with root "/hs", "/hs2/x" is
  // refused because its character after "/hs" is '2'.
  if (p != r && (p.size() <= r.size() || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/')) {
    return false;
  }
  *folder = base::JoinPath(given, "");
  return true;
}

// Each failed save goes to a debug box, and the remaining saves still run.
void SessionEngine::PublishExtensionSettings(const std::string& folder) {
  auto save = [this](const std::string& key, std::string_view value) {
    const registry::Status status = registry::SaveSetting("SCorvalex", "Conduit", key, value);
    if (!status.ok()) ShowSkipped(status.text);
  };
  for (int i = 0; i < 5; ++i) save("Info" + std::to_string(i + 1), p_.heLines[i]);
  save("Info6", base::FixedWidth(p_.heStartApp, 4));
  save("Info7", p_.heTransferPdbName);
  // Only the Veltrane build writes the logo file into the user folder. When the stored bytes are
  // not kLogoBytesSize long, they are first rebuilt from the picture.
  if (context_.build != Build::kVeltrane) return;
  p_.logoFilePath = folder + "FerroSet.Fss";
  if (p_.logoBytes.size() != kLogoBytesSize) p_.logoBytes = PictureToBitmapBytes(p_.logoPicture);
  try {
    base::WriteFileAtomic(p_.logoFilePath, std::span<const uint8_t>(p_.logoBytes));
  } catch (const std::exception& e) {
    context_.Debug(std::string("FerroSet.Fss: ") + e.what());
    ShowSkipped(Description(e));
  }
  // Info8 and Info9 are saved even when writing the logo file failed, so Info9 can name a file
  // that was not written.
  save("Info8", p_.heBeep ? "1" : "0");
  save("Info9", p_.logoFilePath);
}

// Looks for Backup and Archive folders by name, ignoring case, and deletes the regular files in
// them whose names start with "TavlinGenericTmp". Symbolic links are neither followed nor removed,
// and an error while listing a folder ends that folder's scan.
void SessionEngine::DeleteTransferLeftovers(const std::string& folder) {
  for (const char* sub : {"Backup", "Archive"}) {
    const std::optional<fs::path> dir = base::FindIgnoringCase(folder, sub);
    std::error_code ec;
    if (!dir || !fs::is_directory(fs::symlink_status(*dir, ec))) continue;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      if (!fs::is_regular_file(it->symlink_status(fec))) continue;
      if (!base::StartsWithIgnoringCase(it->path().filename().string(), "TavlinGenericTmp")) continue;
      // A file that is already gone (false with no error code) is passed over without a box.
      if (!fs::remove(it->path(), fec) && fec) ShowSkipped(fec.message());
    }
  }
}

// Fields: 1 user name, 2 user id, 3 user folder, 4 sync type, 5 agent version.
void SessionEngine::HandleConnect(const std::vector<std::string>& fields) {
  if (answerWindow_ == desktop::kNoWindow) return;  // no PRIO seen: not our agent
  // A malformed CONNECT or a folder outside the HotSync data root is refused
  // without any event.
  const std::optional<int32_t> userId = ReadInt32(FieldOr(fields, 2));
  const std::optional<int32_t> syncType = ReadInt32(FieldOr(fields, 4));
  std::string folder;
  if (fields.size() < 5) {
    ShowSkipped(kSubscriptOutOfRangeText);
  } else if (!userId || !syncType) {
    ShowSkipped(kTypeMismatchText);
  }
  if (fields.size() < 5 || !userId || !syncType || !AcceptUserFolder(fields[3], &folder)) {
    context_.Debug("CONNECT refused: malformed message or user folder outside the HotSync data root");
    // A running session is not disturbed by it.
    if (active_ == desktop::kNoWindow) AnswerSend(answerWindow_, kConnectCan);
    return;
  }
  // Failures while publishing settings or clearing leftovers are reported but do not stop the
  // connection.
  try {
    PublishExtensionSettings(folder);
  } catch (const std::exception& e) {
    context_.Debug(std::string("CONNECT settings: ") + e.what());
    ShowSkipped(Description(e));
  }
  try {
    DeleteTransferLeftovers(folder);
  } catch (const std::exception& e) {
    context_.Debug(std::string("CONNECT leftovers: ") + e.what());
    ShowSkipped(Description(e));
  }
  agentVersion_ = FieldOr(fields, 5);
  int32_t cancel = 0;
  // Stops when the host destroyed the control in HSyncStart. A nonzero cancel set by the host
  // refuses the CONNECT and drops any session.
  if (!RaiseStart(fields[1], *userId, folder, *syncType, cancel)) return;
  if (cancel != 0) {
    if (active_ != desktop::kNoWindow) DropSession();
    AnswerSend(answerWindow_, kConnectCan);
    return;
  }
  // The new session is reset before the agent becomes active and hears OK with the largest
  // database size.
  StartSession();
  active_ = answerWindow_;
  AnswerSend(active_, "CONNECT|OK|" + std::to_string(p_.maxPdbSize) + "|");
  userId_ = *userId;
  userPath_ = folder;
  userName_ = fields[1];
}

// Raising the generation makes any step that captured the older value stop after its event. Unlike
// DropSession, it leaves active_ alone and also clears the WAIT flag.
void SessionEngine::StartSession() {
  commandOut_ = false;
  // Nothing of an earlier session carries over: queue, pending step, WAIT.
  ++sessionGeneration_;
  queue_.Clear();
  pending_ = Step::kNone;
  terminalSeen_ = false;
  waitRunning_ = false;
}

void SessionEngine::DropSession() {
  commandOut_ = false;
  ++sessionGeneration_;
  active_ = desktop::kNoWindow;
  queue_.Clear();
  pending_ = Step::kNone;
  terminalSeen_ = false;
}

// SendSetText returns 0 on failure, and such a failure ends the session through the end step.
void SessionEngine::AnswerSend(desktop::Hwnd to, std::string_view text) {
  if (desktop_.SendSetText(to, text, kSendTimeout) == 0) Arm(Step::kEnd);
}

// ---- Steps -------------------------------------------------------------------

void SessionEngine::Arm(Step step) {
  // Only one step can be pending: a later Arm replaces an earlier step that has not run yet.
  pending_ = step;
  if (!timerArmed_) {  // an armed timer keeps its tick: a new message does not delay it
    timerArmed_ = true;
    desktop_.EnableTimer(timer_, true);
  }
}

void SessionEngine::OnTimer() {
  desktop_.EnableTimer(timer_, false);
  timerArmed_ = false;
  // A tick that arrives while a step is still running, for example one entered again during an
  // event, defers the pending step to another tick.
  if (stepRunning_) {  // never one step inside another
    Arm(pending_);
    return;
  }
  const Step step = pending_;
  pending_ = Step::kNone;
  if (step == Step::kNone) return;
  stepRunning_ = true;
  runningStep_ = step;
  const std::shared_ptr<bool> alive = alive_;
  try {
    // Its boxes show the command text and the return parameter or second text.
    PlaceScope place(*this, "Timer1_Timer", {queue_.Current(), ""});
    RunStep(step);
  } catch (...) {
    // Flags are reset only while the object still exists; the exception always travels on.
    if (*alive) {
      stepRunning_ = false;
      runningStep_ = Step::kNone;
    }
    throw;  // only a simulated process's end gets here
  }
  if (!*alive) return;  // the host destroyed us inside an event
  stepRunning_ = false;
  runningStep_ = Step::kNone;
  // A step armed while this one ran, such as the end after a failed send, gets a tick of its own.
  if (pending_ != Step::kNone) Arm(pending_);
}

void SessionEngine::RunStep(Step step) {
  switch (step) {
    case Step::kAskFor:
      RunAskFor();
      break;
    case Step::kGettDone:
    case Step::kDoneOk:
    case Step::kDoneErr:
      RunCompletion(step);
      break;
    case Step::kEnd:
      RunEnd(false);
      break;
    case Step::kEndCancel:
      RunEnd(true);
      break;
    case Step::kNone:
      break;
  }
}

// Returns false only when the send failed; it then arms the end step, unless a cancel end is
// already pending, which it keeps.
bool SessionEngine::StepSend(std::string_view text) {
  if (terminalSeen_) return true;  // the agent is done with us: say nothing more
  if (desktop_.SendSetText(active_, text, kSendTimeout) != 0) return true;
  if (pending_ != Step::kEndCancel) Arm(Step::kEnd);
  return false;
}

void SessionEngine::UpdateStopWatch() {
  const double seconds =
      std::chrono::duration<double>(desktop_.clock().Monotonic() - commandStart_).count();
  // nearbyint follows the current rounding mode; in the default mode 2.5 s gives 2 and 3.5 s gives
  // 4.
  stopWatch_ = static_cast<int32_t>(std::nearbyint(seconds));  // halves to the even number
}

void SessionEngine::RunAskFor() {
  const uint64_t generation = sessionGeneration_;
  auto over = [&] { return generation != sessionGeneration_ || terminalSeen_; };
  if (queue_.Empty()) {
    // With an empty queue, the host is asked for a command first. The step stops if the host
    // destroyed the control, or if the session changed or ended during that event.
    if (!RaiseWantsCommand() || over()) return;
  }
  if (queue_.TakeNext()) {
    SetPlaceLines({queue_.Current()});
    if (!NotifyExecutingCommand() || over()) return;
    commandStart_ = desktop_.clock().Monotonic();
    // Set before the send, so a DONE that arrives while the send is still going is accepted. The
    // flag below drops an ASKFOR retry that arrives in that window.
    commandOut_ = true;
    sendingAskForAnswer_ = true;
    StepSend(queue_.Current());
    sendingAskForAnswer_ = false;
    // Marks a WAIT as running so that CancelWait can act on it.
    waitRunning_ = base::StartsWithIgnoringCase(queue_.Current(), "WAIT|");
  } else {
    sendingAskForAnswer_ = true;
    // With nothing queued, the agent is told either to stay connected or to end.
    StepSend(p_.stayConnected ? kStartP : kEndOk);
    sendingAskForAnswer_ = false;
  }
}

void SessionEngine::RunCompletion(Step step) {
  const uint64_t generation = sessionGeneration_;
  if (step == Step::kGettDone) {
    UpdateStopWatch();
    SetPlaceLines({"Get Palm Date Time", handheldDate_});
    if (!RaiseCompleted(CT_GetPalmDate, "Get Palm Date Time", handheldDate_, agentError_,
                        agentErrorText_)) {
      return;
    }
  } else if (step == Step::kDoneErr) {
    // A type of 1 makes GetOldCommandParam treat the command as failed by the agent, so the
    // completion carries the agent's number and text and no second text.
    int32_t type = 1;
    std::string second;
    int32_t conversionError = 0;
    const std::string text = GetOldCommandParam(type, second, conversionError);
    UpdateStopWatch();
    SetPlaceLines({text, second});
    if (!RaiseCompleted(type, text, "", agentError_, agentErrorText_)) return;
  } else {
    UpdateStopWatch();
    int32_t type = 0;
    std::string second;
    int32_t conversionError = 0;
    const std::string text = GetOldCommandParam(type, second, conversionError);
    SetPlaceLines({text, second});
    // A failed conversion is reported as the completion's error, with the second text as its
    // message and an empty return value.
    const bool alive = conversionError != 0
                           ? RaiseCompleted(type, text, "", conversionError, second)
                           : RaiseCompleted(type, text, second, 0, "");
    if (!alive) return;
    if (generation != sessionGeneration_ || terminalSeen_) return;
    // When the agent's window is gone, the session ends instead of confirming.
    if (!desktop_.IsWindow(active_)) {
      Arm(Step::kEnd);
      return;
    }
  }
  if (generation != sessionGeneration_ || terminalSeen_) return;
  // While "Confirm" is being sent, a repeated DONE is dropped.
  sendingConfirm_ = true;
  StepSend(kConfirm);
  sendingConfirm_ = false;
}

void SessionEngine::RunEnd(bool cancelled) {
  // A cancelled end leaves error 9 with the cancel text as the control's last error; a plain end
  // leaves 0 and no text.
  context_.lastError.Set(cancelled ? 9 : 0, cancelled ? kCancelledText : std::string_view());
  UpdateStopWatch();
  userId_ = 0;
  userPath_.clear();
  userName_.clear();
  ++sessionGeneration_;
  active_ = desktop::kNoWindow;
  queue_.Clear();
  terminalSeen_ = false;
  commandOut_ = false;
  // HSyncEnd is raised last, after all session state is cleared, so that the host can start over
  // within the event.
  RaiseEnd();
}

// ---- Events ------------------------------------------------------------------

void SessionEngine::HostFailed(std::string_view event, const std::shared_ptr<bool>& alive) {
  try {
    throw;
  } catch (const desktop::SimProcessEnded&) {
    throw;
  } catch (const std::exception& e) {
    if (!*alive) return;  // the host destroyed the control, then failed
    context_.Debug(std::string(event) + ": the host failed: " + e.what());
    ShowSkipped(Description(e));
  } catch (...) {
    if (!*alive) return;
    context_.Debug(std::string(event) + ": the host failed");
    ShowSkipped("the host failed");
  }
}

std::string SessionEngine::Description(const std::exception& e) {
  if (const auto* com = dynamic_cast<const com::ComError*>(&e)) return com->Description();
  return e.what();
}

template <class Call>
bool SessionEngine::RaiseEvent(std::string_view name, Call&& call) {
  // With no event sink, raising an event is a no-op that counts as success.
  if (events_ == nullptr) return true;
  const std::shared_ptr<bool> alive = alive_;
  try {
    call(*events_);
  } catch (...) {
    HostFailed(name, alive);
  }
  // False only when the host destroyed the control inside the event; a failure the host throws is
  // reported, not passed on.
  return *alive;
}

bool SessionEngine::RaiseExecuting(const std::string& text, int16_t direction) {
  return RaiseEvent("HSyncExecutingComNotify",
                    [&](FerrolinkEvents& e) { e.HSyncExecutingComNotify(text, direction); });
}

bool SessionEngine::RaiseStart(const std::string& name, int32_t id, const std::string& path,
                           int32_t type, int32_t& cancel) {
  return RaiseEvent("HSyncStart", [&](FerrolinkEvents& e) { e.HSyncStart(name, id, path, type, cancel); });
}

bool SessionEngine::RaiseEnd() {
  return RaiseEvent("HSyncEnd", [](FerrolinkEvents& e) { e.HSyncEnd(); });
}

bool SessionEngine::RaiseWantsCommand() {
  return RaiseEvent("HSyncWantsCommand", [](FerrolinkEvents& e) { e.HSyncWantsCommand(); });
}

bool SessionEngine::RaiseCompleted(int32_t type, const std::string& text, const std::string& ret,
                               int32_t errorState, const std::string& errorText) {
  return RaiseEvent("HSyncCompletedCommand", [&](FerrolinkEvents& e) {
    e.HSyncCompletedCommand(type, text, ret, errorState, errorText);
  });
}

}  // namespace fl::synccontrol
