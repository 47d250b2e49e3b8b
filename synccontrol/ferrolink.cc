// The session engine of the sync control: the mailbox, the 40 ms step timer,
// the session state and the events.
#include "synccontrol/ferrolink.h"

#include <cfenv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/text_width.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/registry/settings.h"
#include "synccontrol/logo.h"
#include "synccontrol/protocol.h"

namespace fl::synccontrol {

namespace fs = std::filesystem;

namespace {

// Adds '/' unless the path already ends in '/' or '\': "/data" becomes "/data/", "C:\x\" stays as
// it is, and an empty path becomes "/".
std::string WithFinalSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path;
}

}  // namespace

std::vector<uint8_t> DefaultLogoBytes() {
  // Width 64, height 64, row bytes 8, flags 0, pixel size 1, version 1.
  std::vector<uint8_t> bytes(528, 0);
  bytes[1] = 0x40;
  bytes[3] = 0x40;
  bytes[5] = 0x08;
  bytes[8] = 1;
  bytes[9] = 1;
  return bytes;
}

Ferrolink::Ferrolink(const FerrolinkOptions& options)
    : build_(options.build),
      desktop_(options.desktop != nullptr ? options.desktop : &desktop::Current()),
      site_(options.site),
      events_(options.events),
      converters_(options.converters),
      admin_(options.conduitManager, options.programStarter) {
  // Creation handler: the holders take the values of a new instance; the
  // data root and the work folder are set for every instance, loaded or not.
  SetNewInstanceHolders();
  heBeep_ = true;
  logoBytes_ = DefaultLogoBytes();
  try {
    // When the data root cannot be found, the root falls back to "/", so palmRootDir_ always ends
    // with a separator.
    palmRootDir_ = WithFinalSeparator(base::HotSyncDataRoot().string());
  } catch (const std::exception&) {
    palmRootDir_ = "/";
  }
  SetWorkFolder();

  desktop::Hwnd parent = options.parent;
  // Only a control without a parent makes its own top-level window. form_ stays kNoWindow
  // otherwise, so the destructor destroys a form only in this case.
  if (parent == desktop::kNoWindow) {
    desktop::WindowSpec form;
    form.className = "FerrolinkHost";
    form.text = "Ferrolink";
    form_ = desktop_->CreateWindow(form);
    parent = form_;
  }
  desktop::WindowSpec control;
  control.parent = parent;
  control.className = "Ferrolink";
  control_ = desktop_->CreateWindow(control);
  desktop::WindowSpec box;
  // When the control window could not be made, the mailbox is put directly under the parent.
  box.parent = control_ != desktop::kNoWindow ? control_ : parent;
  box.className = "Edit";
  box.text = std::string(kMailboxMarker);
  box.textMode = desktop::TextMode::kMailbox;
  // The callback captures this; the destructor destroys the mailbox before the object goes away.
  box.onChange = [this](desktop::Hwnd self) { OnMailboxChange(self); };
  mailbox_ = desktop_->CreateWindow(box);
  // The 40 ms step timer starts disabled. Arm enables it, and OnTimer disables it again on each
  // tick, so each Arm gives one tick.
  timer_ = desktop_->SetTimer(kStepInterval, [this] { OnTimer(); });
  desktop_->EnableTimer(timer_, false);
}

// alive_ is cleared first: a caller up the stack that raised the event destroying us holds its own
// copy and sees false when the event returns. The timer is killed before the windows, and the
// farewell uses its own timeout.
Ferrolink::~Ferrolink() {
  *alive_ = false;
  // Destruction handler: the farewell to an agent that still serves us.
  try {
    if (active_ != desktop::kNoWindow) desktop_->SendSetText(active_, kFarewell, kFarewellTimeout);
  } catch (const desktop::SimProcessEnded&) {
    // The process is going away; nothing more to say.
  } catch (...) {
  }
  active_ = desktop::kNoWindow;
  if (timer_ != 0) desktop_->KillTimer(timer_);
  if (mailbox_ != desktop::kNoWindow) desktop_->DestroyWindow(mailbox_);
  if (control_ != desktop::kNoWindow) desktop_->DestroyWindow(control_);
  if (form_ != desktop::kNoWindow) desktop_->DestroyWindow(form_);
}

void Ferrolink::SetEvents(FerrolinkEvents* events) { events_ = events; }

// ---- Mailbox ---------------------------------------------------------------

void Ferrolink::OnMailboxChange(desktop::Hwnd self) {
  const std::string text = desktop_->GetText(self);
  // Clearing the box below changes its text again, and that second change ends here.
  if (text.empty()) return;
  // In design mode every message is wiped and ignored.
  if (site_ != nullptr && !site_->UserMode()) {
    desktop_->SetText(self, "");
    return;
  }
  const std::vector<std::string> fields = base::SplitFields(text);
  // The box is cleared before handling, so a message the agent writes while events run is not
  // wiped by a later clear.
  desktop_->SetText(self, "");
  HandleMessage(fields);
}

void Ferrolink::HandleMessage(const std::vector<std::string>& fields) {
  const std::string& verb = fields[0];
  // Verbs that belong to a running session come only from the agent we
  // connected to; without a session they are refused silently.
  const bool inSession = active_ != desktop::kNoWindow && active_ != kDebugSessionWindow;
  auto is = [&verb](std::string_view v) { return base::EqualsIgnoringCase(verb, v); };

  if (is("ASKFOR")) {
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
    // commandOut_ is cleared at once, so a repeat DONE arriving before the step runs is dropped.
    commandOut_ = false;
    const std::string& number = FieldOr(fields, 1);
    const std::string& text = FieldOr(fields, 2);
    if (is("GETTDONE")) {
      // For GETTDONE a zero number carries the handheld date in the text field. Any other number
      // carries an error, and the date is cleared.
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
    // From here on ASKFOR and DONE are dropped and StepSend stays silent, until RunEnd clears the
    // flag.
    terminalSeen_ = true;
    Arm(is("END") ? Step::kEnd : Step::kEndCancel);
  } else if (is("ALIVE")) {
    // ALIVE is answered only after a PRIO has named the agent's window.
    if (answerWindow_ == desktop::kNoWindow) return;
    AnswerSend(answerWindow_, kAliveYes);
  } else if (is("PRIO")) {
    // PRIO and CONNECT begin a next session, so a pending end is reported first. If the host
    // destroyed us in HSyncEnd, nothing more is touched.
    if (!ReportEndedSession()) return;
    HandlePrio(fields);
  } else if (is("CONNECT")) {
    if (!ReportEndedSession()) return;
    HandleConnect(fields);
  }
}

bool Ferrolink::ReportEndedSession() {
  // The agent has ended the session (or a send to it failed) and the 40 ms
  // step that reports it has not run yet: a next HotSync may begin inside
  // that window, so the host hears of the end now, before anything of the
  // next session.
  if (pending_ != Step::kEnd && pending_ != Step::kEndCancel) return true;
  // pending_ is cleared before RunEnd so the timer does not report the same end a second time.
  const Step step = pending_;
  pending_ = Step::kNone;
  // The copy keeps the flag readable after the host deletes the control inside HSyncEnd.
  const std::shared_ptr<bool> alive = alive_;
  RunEnd(step == Step::kEndCancel);
  return *alive;
}

void Ferrolink::HandlePrio(const std::vector<std::string>& fields) {
  const std::optional<int32_t> handle = ReadInt32(FieldOr(fields, 1));
  // Only a live window of another party can be the agent's mailbox.
  if (!handle || *handle < static_cast<int32_t>(desktop::kFirstHandle)) return;
  const auto h = static_cast<desktop::Hwnd>(*handle);
  if (!desktop_->IsWindow(h) || desktop_->IsOwnWindow(h)) return;
  answerWindow_ = h;
  // A new PRIO forgets a running session without HSyncEnd.
  if (active_ != desktop::kNoWindow) DropSession();
  // The answer names our mailbox and priority: mailbox 4242 with priority 2 gives "PRIO|4242|2|".
  AnswerSend(answerWindow_, "PRIO|" + std::to_string(mailbox_) + "|" +
                                std::to_string(priority_) + "|");
}

bool Ferrolink::AcceptUserFolder(const std::string& given, std::string* folder) const {
  // The folder must be absolute, and no component may be exactly "..". For "/a/../b" the
  // components are "", "a", ".." and "b", so it is refused.
  if (given.empty() || given[0] != '/') return false;
  std::size_t start = 0;
  const std::string slashes = base::ToSlashes(given);
  // The test is <= so that the last component, which ends at size(), is checked too. After it,
  // start becomes size()+1 and the loop ends.
  while (start <= slashes.size()) {
    std::size_t next = slashes.find('/', start);
    if (next == std::string::npos) next = slashes.size();
    if (slashes.compare(start, next - start, "..") == 0 && next - start == 2) return false;
    start = next + 1;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(given), ec);
  // The folder must exist and resolve to a directory.
  if (ec || !fs::is_directory(real, ec)) return false;
  const fs::path root = fs::canonical(base::HotSyncDataRoot(), ec);
  if (ec) return false;
  const std::string r = root.string();
  const std::string p = real.string();
  // The resolved folder must equal the resolved root or lie below it. With root "/data",
  // "/data/u1" passes and "/database" fails, because the character after "/data" is 'b' and not
  // '/'.
  if (p != r && (p.size() <= r.size() || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/')) {
    return false;
  }
  *folder = WithFinalSeparator(given);
  return true;
}

void Ferrolink::PublishExtensionSettings(const std::string& folder) {
  // Writes the five extension lines as Info1 to Info5, then the start app at width 4 as Info6 and
  // the transfer name as Info7.
  for (int i = 0; i < 5; ++i) {
    registry::SaveSetting("SCorvalex", "Conduit", "Info" + std::to_string(i + 1), heLines_[i]);
  }
  registry::SaveSetting("SCorvalex", "Conduit", "Info6", base::FixedWidth(heStartApp_, 4));
  registry::SaveSetting("SCorvalex", "Conduit", "Info7", heTransferPdbName_);
  if (build_ != Build::kVeltrane) return;
  logoFilePath_ = folder + "FerroSet.Fss";
  // When the held bytes are not a full logo, they are rebuilt from the picture.
  if (logoBytes_.size() != kLogoBytesSize) logoBytes_ = PictureToBitmapBytes(logoPicture_);
  try {
    base::WriteFileAtomic(logoFilePath_, std::span<const uint8_t>(logoBytes_));
  } catch (const std::exception& e) {
    // A failed logo write is only logged, and Info8 and Info9 are still saved.
    Debug(std::string("FerroSet.Fss: ") + e.what());
  }
  registry::SaveSetting("SCorvalex", "Conduit", "Info8", heBeep_ ? "1" : "0");
  registry::SaveSetting("SCorvalex", "Conduit", "Info9", logoFilePath_);
}

void Ferrolink::DeleteTransferLeftovers(const std::string& folder) {
  for (const char* sub : {"Backup", "Archive"}) {
    // Both subfolders are found ignoring case. A missing one, or one reached through a symlink, is
    // skipped.
    const std::optional<fs::path> dir = base::FindIgnoringCase(folder, sub);
    std::error_code ec;
    if (!dir || !fs::is_directory(fs::symlink_status(*dir, ec))) continue;
    // An error while listing ends the listing quietly. Only regular files, not symlinks, whose
    // names start with "TavlinGenericTmp" are removed, and a failed removal is ignored.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      if (!fs::is_regular_file(it->symlink_status(fec))) continue;
      if (!base::StartsWithIgnoringCase(it->path().filename().string(), "TavlinGenericTmp")) continue;
      fs::remove(it->path(), fec);
    }
  }
}

void Ferrolink::HandleConnect(const std::vector<std::string>& fields) {
  if (answerWindow_ == desktop::kNoWindow) return;  // no PRIO seen: not our agent
  // A malformed CONNECT or a folder outside the HotSync data root is refused
  // without any event.
  const std::optional<int32_t> userId = ReadInt32(FieldOr(fields, 2));
  const std::optional<int32_t> syncType = ReadInt32(FieldOr(fields, 4));
  std::string folder;
  // The size test comes first, so fields[3] and fields[1] are read only when they exist.
  if (fields.size() < 5 || !userId || !syncType || !AcceptUserFolder(fields[3], &folder)) {
    Debug("CONNECT refused: malformed message or user folder outside the HotSync data root");
    // A running session is not disturbed by it.
    if (active_ == desktop::kNoWindow) AnswerSend(answerWindow_, kConnectCan);
    return;
  }
  // Each preparation has its own try block, so a failure in one still lets the other run and the
  // CONNECT go on.
  try {
    PublishExtensionSettings(folder);
  } catch (const std::exception& e) {
    Debug(std::string("CONNECT settings: ") + e.what());
  }
  try {
    DeleteTransferLeftovers(folder);
  } catch (const std::exception& e) {
    Debug(std::string("CONNECT leftovers: ") + e.what());
  }
  agentVersion_ = FieldOr(fields, 5);
  int32_t cancel = 0;
  // False means the host destroyed us inside HSyncStart, so nothing more may be touched.
  if (!RaiseStart(fields[1], *userId, folder, *syncType, cancel)) return;
  // A nonzero cancel from the host refuses the sync and forgets any running session.
  if (cancel != 0) {
    if (active_ != desktop::kNoWindow) DropSession();
    AnswerSend(answerWindow_, kConnectCan);
    return;
  }
  // The session is reset before active_ names the agent. The answer carries the size limit, for
  // example "CONNECT|OK|10000000|".
  StartSession();
  active_ = answerWindow_;
  AnswerSend(active_, "CONNECT|OK|" + std::to_string(maxPdbSize_) + "|");
  userId_ = *userId;
  userPath_ = folder;
  userName_ = fields[1];
}

void Ferrolink::StartSession() {
  commandOut_ = false;
  // Nothing of an earlier session carries over: queue, pending step, WAIT.
  ++sessionGeneration_;
  queue_.Clear();
  pending_ = Step::kNone;
  terminalSeen_ = false;
  waitRunning_ = false;
}

void Ferrolink::DropSession() {
  // Unlike RunEnd, this raises no HSyncEnd and leaves the user fields as they are.
  commandOut_ = false;
  ++sessionGeneration_;
  active_ = desktop::kNoWindow;
  queue_.Clear();
  pending_ = Step::kNone;
  terminalSeen_ = false;
}

void Ferrolink::AnswerSend(desktop::Hwnd to, std::string_view text) {
  // A result of 0 means the text was not delivered, and the session is then ended through the END
  // step.
  if (desktop_->SendSetText(to, text, kSendTimeout) == 0) Arm(Step::kEnd);
}

// ---- Steps -------------------------------------------------------------------

void Ferrolink::Arm(Step step) {
  // Only one step is pending at a time, so a later Arm replaces an earlier one.
  pending_ = step;
  if (!timerArmed_) {  // an armed timer keeps its tick: a new message does not delay it
    timerArmed_ = true;
    desktop_->EnableTimer(timer_, true);
  }
}

void Ferrolink::OnTimer() {
  // The timer fires once per Arm; it is disabled before anything else.
  desktop_->EnableTimer(timer_, false);
  timerArmed_ = false;
  // An event can pump messages, so the timer can fire while a step runs. The pending step is then
  // put off to the next tick.
  if (stepRunning_) {  // never one step inside another
    Arm(pending_);
    return;
  }
  const Step step = pending_;
  // The step is taken before it runs, so a message handled during the run can arm the next step.
  pending_ = Step::kNone;
  if (step == Step::kNone) return;
  stepRunning_ = true;
  runningStep_ = step;
  const std::shared_ptr<bool> alive = alive_;
  try {
    RunStep(step);
  } catch (...) {
    if (*alive) {
      stepRunning_ = false;
      runningStep_ = Step::kNone;
    }
    throw;  // only a simulated process's end gets here
  }
  if (!*alive) return;  // the host destroyed us inside an event
  stepRunning_ = false;
  runningStep_ = Step::kNone;
  // A step armed during the run gets its own tick.
  if (pending_ != Step::kNone) Arm(pending_);
}

void Ferrolink::RunStep(Step step) {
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

bool Ferrolink::StepSend(std::string_view text) {
  // Returns true when the send was skipped.
  if (terminalSeen_) return true;  // the agent is done with us: say nothing more
  if (desktop_->SendSetText(active_, text, kSendTimeout) != 0) return true;
  // A failed send ends the session, but a pending ENDCANCEL is not overwritten by END.
  if (pending_ != Step::kEndCancel) Arm(Step::kEnd);
  return false;
}

void Ferrolink::UpdateStopWatch() {
  const double seconds =
      std::chrono::duration<double>(desktop_->clock().Monotonic() - commandStart_).count();
  // The rounding follows the current floating-point rounding mode. Under the default mode 2.5 s
  // gives 2 and 3.5 s gives 4.
  stopWatch_ = static_cast<int32_t>(std::nearbyint(seconds));  // halves to the even number
}

void Ferrolink::RunAskFor() {
  const uint64_t generation = sessionGeneration_;
  // Checked after each event, because the host may start, drop or end a session from inside it.
  auto over = [&] { return generation != sessionGeneration_ || terminalSeen_; };
  if (queue_.Empty()) {
    // With an empty queue the host gets HSyncWantsCommand, where it can queue a command.
    if (!RaiseWantsCommand() || over()) return;
  }
  if (queue_.TakeNext()) {
    if (!NotifyExecutingCommand() || over()) return;
    // The stopwatch counts from the send of the command.
    commandStart_ = desktop_->clock().Monotonic();
    commandOut_ = true;
    // While this flag is set, an ASKFOR handled during the send is dropped.
    sendingAskForAnswer_ = true;
    StepSend(queue_.Current());
    sendingAskForAnswer_ = false;
    waitRunning_ = base::StartsWithIgnoringCase(queue_.Current(), "WAIT|");
  } else {
    sendingAskForAnswer_ = true;
    // With nothing queued, the agent is told to keep the connection (StayConnected) or that the
    // sync is over.
    StepSend(stayConnected_ ? kStartP : kEndOk);
    sendingAskForAnswer_ = false;
  }
}

void Ferrolink::RunCompletion(Step step) {
  const uint64_t generation = sessionGeneration_;
  if (step == Step::kGettDone) {
    UpdateStopWatch();
    if (!RaiseCompleted(CT_GetPalmDate, "Get Palm Date Time", handheldDate_, agentError_,
                        agentErrorText_)) {
      return;
    }
  } else if (step == Step::kDoneErr) {
    // An agent error is reported with the type and text of the current command; type stays 1
    // unless GetOldCommandParam sets it.
    int32_t type = 1;
    std::string second;
    int32_t conversionError = 0;
    const std::string text = GetOldCommandParam(type, second, conversionError);
    UpdateStopWatch();
    if (!RaiseCompleted(type, text, "", agentError_, agentErrorText_)) return;
  } else {
    UpdateStopWatch();
    int32_t type = 0;
    std::string second;
    int32_t conversionError = 0;
    const std::string text = GetOldCommandParam(type, second, conversionError);
    // A failed conversion of fetched data is reported as an error, with the second text as its
    // error text. Otherwise the second text is the return parameter.
    const bool alive = conversionError != 0
                           ? RaiseCompleted(type, text, "", conversionError, second)
                           : RaiseCompleted(type, text, second, 0, "");
    if (!alive) return;
    if (generation != sessionGeneration_ || terminalSeen_) return;
    // When the agent's window is gone, the session is ended instead of sending "Confirm".
    if (!desktop_->IsWindow(active_)) {
      Arm(Step::kEnd);
      return;
    }
  }
  // A session dropped, restarted or ended during the event gets no "Confirm".
  if (generation != sessionGeneration_ || terminalSeen_) return;
  sendingConfirm_ = true;
  StepSend(kConfirm);
  sendingConfirm_ = false;
}

void Ferrolink::RunEnd(bool cancelled) {
  // A cancelled end sets error 9 with the cancelled text; a normal end clears both.
  lastError_ = cancelled ? 9 : 0;
  lastErrorText_ = cancelled ? std::string(kCancelledText) : std::string();
  UpdateStopWatch();
  userId_ = 0;
  userPath_.clear();
  userName_.clear();
  ++sessionGeneration_;
  active_ = desktop::kNoWindow;
  queue_.Clear();
  terminalSeen_ = false;
  commandOut_ = false;
  // HSyncEnd comes last, after every session field is reset, so a host that acts inside the event
  // sees no session. Nothing is touched after it.
  RaiseEnd();
}

// ---- Events ------------------------------------------------------------------

void Ferrolink::HostFailed(std::string_view event) {
  // Called only from inside a catch block: the rethrow sorts the exception in flight.
  try {
    throw;
  } catch (const desktop::SimProcessEnded&) {
    // The end of a simulated process passes through; OnTimer rethrows it too.
    throw;
  } catch (const std::exception& e) {
    Debug(std::string(event) + ": the host failed: " + e.what());
  } catch (...) {
    Debug(std::string(event) + ": the host failed");
  }
}

bool Ferrolink::RaiseExecuting(const std::string& text, int16_t direction) {
  // With no event sink the control goes on as if the event returned.
  if (events_ == nullptr) return true;
  // The copy outlives the control. The result is false when the host destroyed the control inside
  // the event.
  const std::shared_ptr<bool> alive = alive_;
  try {
    events_->HSyncExecutingComNotify(text, direction);
  } catch (...) {
    HostFailed("HSyncExecutingComNotify");
  }
  return *alive;
}

bool Ferrolink::RaiseStart(const std::string& name, int32_t id, const std::string& path,
                           int32_t type, int32_t& cancel) {
  if (events_ == nullptr) return true;
  const std::shared_ptr<bool> alive = alive_;
  try {
    events_->HSyncStart(name, id, path, type, cancel);
  } catch (...) {
    HostFailed("HSyncStart");
  }
  return *alive;
}

bool Ferrolink::RaiseEnd() {
  if (events_ == nullptr) return true;
  const std::shared_ptr<bool> alive = alive_;
  try {
    events_->HSyncEnd();
  } catch (...) {
    HostFailed("HSyncEnd");
  }
  return *alive;
}

bool Ferrolink::RaiseWantsCommand() {
  if (events_ == nullptr) return true;
  const std::shared_ptr<bool> alive = alive_;
  try {
    events_->HSyncWantsCommand();
  } catch (...) {
    HostFailed("HSyncWantsCommand");
  }
  return *alive;
}

bool Ferrolink::RaiseCompleted(int32_t type, const std::string& text, const std::string& ret,
                               int32_t errorState, const std::string& errorText) {
  if (events_ == nullptr) return true;
  const std::shared_ptr<bool> alive = alive_;
  try {
    events_->HSyncCompletedCommand(type, text, ret, errorState, errorText);
  } catch (...) {
    HostFailed("HSyncCompletedCommand");
  }
  return *alive;
}

void Ferrolink::Debug(std::string_view text) {
  // Without a site, debug lines are dropped.
  if (site_ != nullptr) site_->DebugLine(text);
}

}  // namespace fl::synccontrol
