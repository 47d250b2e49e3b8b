/*
 * Reads form fields into checked values, each failure a RelayError, and drives the file-name
 * dialog that pages browse. DialogRelay holds a browsing FileDialog that the person's actions
 * change. Handle admits an action only when the dialog's state allows it: open, and no question
 * waiting. PressOk first tries Ok on a copy with every message box answered Cancel, to decide
 * whether to close, refuse or ask. After the dialog closes, User() turns the choice into a closure
 * that replays it into the control's own dialog, and OverwriteAnswer() passes on the person's
 * reply to the overwrite question.
 */
#include "tools/flpad/relay.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/base/json.h"
#include "platform/base/msgbox.h"

namespace fl::flpad {

// The returned reference points into `p`, so it stays valid only as long as the map does.
const std::string& Field(const Params& p, std::string_view name) {
  const auto it = p.find(name);
  if (it == p.end()) throw RelayError("missing field: " + std::string(name));
  return it->second;
}

double NumberField(const Params& p, std::string_view name, double min, double max) {
  const std::string& text = Field(p, name);
  double value = 0;
  // The whole text must parse: "12abc" stops at 'a' and is refused, and "inf" or "nan" parse but
  // fail the isfinite test; both bounds are inclusive.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < min || value > max) {
    throw RelayError("field " + std::string(name) + ": not a number in range: " + text);
  }
  return value;
}

int IntField(const Params& p, std::string_view name, int min, int max) {
  const std::string& text = Field(p, name);
  int value = 0;
  // "3.5" stops at '.', and a value beyond int makes ec result_out_of_range; both are refused, as
  // is anything outside the inclusive range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    throw RelayError("field " + std::string(name) + ": not a number in range: " + text);
  }
  return value;
}

namespace {

// The name in a list that the page showed as `shown` (the page shows a name
// that is not UTF-8 with U+FFFD for each bad byte); nullopt when none or
// more than one shows so.
std::optional<std::string> Listed(const std::vector<std::string>& names, const std::string& shown) {
  std::optional<std::string> found;
  for (const std::string& name : names) {
    // Names with different invalid bytes can look the same once shown; a second match makes the
    // choice ambiguous, so nullopt is returned.
    if (base::ValidUtf8(name) != shown) continue;
    if (found) return std::nullopt;
    found = name;
  }
  return found;
}

}  // namespace

void DialogRelay::Open(std::string_view folder, bool saveMode, std::string_view pattern) {
  // A fresh dialog, so nothing from an earlier browse carries over.
  browse_ = synccontrol::FileDialog();
  if (saveMode) browse_.UnlockText1();
  if (!pattern.empty()) browse_.SetPattern(std::string(pattern));
  if (!folder.empty()) browse_.SetDirPath(folder);
  saveMode_ = saveMode;
  question_.reset();
  refusal_.clear();
  // A new dialog starts without consent to replace any file.
  overwriteAnswer_ = base::kIdCancel;
  open_ = true;
}

void DialogRelay::Close() {
  open_ = false;
  question_.reset();
  refusal_.clear();
}

void DialogRelay::Act(std::string_view op, const Params& p) {
  // A refusal describes only the most recent Ok, so any other action clears it.
  refusal_.clear();
  if (op == "dlgdir") {
    const std::string& name = Field(p, "name");
    if (name == "..") {
      browse_.SetDirPath(browse_.DirPath().parent_path().string());
    } else {
      // Only a folder the list shows may be entered.
      const std::optional<std::string> folder = Listed(browse_.Folders(), name);
      if (!folder) throw RelayError("no such folder in the list: " + name);
      // The real listed name is used, not the text the page showed, so a name that is not UTF-8
      // still resolves to its own bytes.
      browse_.SetDirPath((browse_.DirPath() / *folder).string());
    }
  } else if (op == "dlgfile") {
    const std::optional<std::string> file = Listed(browse_.Files(), Field(p, "name"));
    if (!file) throw RelayError("no such file in the list: " + Field(p, "name"));
    browse_.ClickFile(std::string_view(*file));
  } else if (op == "dlgtype") {
    browse_.TypeText1(Field(p, "text"));
  } else {
    throw RelayError("unknown dialog action: " + std::string(op));
  }
}

void DialogRelay::PressOk(const std::function<void()>& onOk) {
  refusal_.clear();
  // Ok on a copy, where a question is answered Cancel: what it does tells
  // whether the dialog may close, must say why not, or must ask first.
  synccontrol::FileDialog trial = browse_;
  using Outcome = synccontrol::FileDialog::OkOutcome;
  Outcome outcome;
  std::string question;
  {
    // Every box the trial shows is recorded and answered Cancel; the text of the last one becomes
    // the question.
    base::ScopedMessageBoxSink sink({}, [](const base::MessageBoxRecord&) { return base::kIdCancel; });
    outcome = trial.PressOk();
    if (!sink.Shown().empty()) question = sink.Shown().back().text;
  }
  switch (outcome) {
    // No question was asked, so the control's own question must get Cancel. Close leaves browse_
    // as it is, so onOk can still replay the choice through User().
    case Outcome::kClosed:
      overwriteAnswer_ = base::kIdCancel;
      Close();
      onOk();
      return;
    case Outcome::kKeptExisting:
      // The name box now shows the name asked about (".bmp" appended).
      browse_ = trial;
      // While a question waits, Handle refuses every action except "dlgquestion", even
      // "dlgcancel".
      question_ = question;
      return;
    case Outcome::kDisabled:
      refusal_ = saveMode_ ? "Type a file name first." : "Pick a file from the list first.";
      return;
    case Outcome::kNothingPicked:
      refusal_ = "Pick a file from the list first.";
      return;
    case Outcome::kNotAName:
      // browse_ still holds the text that was refused, because only the kKeptExisting case copies
      // the trial back.
      refusal_ = "\"" + browse_.Text1() +
                 "\" is not a file name: type the name alone, without a folder, \"/\" or "
                 "\"\\\"; choose its folder in the list.";
      return;
  }
}

bool DialogRelay::Handle(std::string_view op, const Params& p, const std::function<void()>& onOk) {
  // Not a dialog action: false lets the caller try its own ops.
  if (!op.starts_with("dlg")) return false;
  // Cancel with no question waiting closes the dialog, even one that is already closed.
  if (op == "dlgcancel" && !question_) {
    Close();
    return true;
  }
  if (!open_) throw RelayError("no dialog is open");
  if (op == "dlgquestion") {
    if (!question_) throw RelayError("no question is waiting");
    const std::string& answer = Field(p, "answer");
    if (answer == "ok") {
      // Set before onOk runs, so the control's question gets OK only when the person agreed here.
      overwriteAnswer_ = base::kIdOk;
      Close();
      onOk();
    } else if (answer == "cancel") {
      // The dialog stays open and the file stays as it was.
      question_.reset();
    } else {
      throw RelayError("field answer: ok or cancel: " + answer);
    }
    return true;
  }
  if (question_) throw RelayError("the question waits for an answer: " + *question_);
  if (op == "dlgok") {
    PressOk(onOk);
  } else {
    Act(op, p);
  }
  return true;
}

// The values are copied now, so the closure replays the choice as it stands and is unaffected by
// later browsing.
synccontrol::DialogUser DialogRelay::User() const {
  const std::string dir = browse_.DirPath().string();
  const std::string text = browse_.Text1();
  const bool save = saveMode_;
  const int selected = browse_.SelectedFile();
  // With no file selected (-1) the replay in open mode only sets the folder and presses Ok.
  const std::string file = selected >= 0 ? browse_.Files()[static_cast<size_t>(selected)] : "";
  return [dir, text, save, file](synccontrol::FileDialog& d) {
    d.SetDirPath(dir);
    if (save) {
      d.TypeText1(text);
    } else if (!file.empty()) {
      d.ClickFile(std::string_view(file));
    }
    d.PressOk();
  };
}

std::string DialogRelay::Json() const {
  base::JsonObject o;
  o.Bool("open", open_);
  // A closed dialog reports only that it is closed.
  if (!open_) return o.Close();
  o.Text("caption", synccontrol::kFileDialogCaption)
      .Bool("save", saveMode_)
      .Text("drive", browse_.Drive())
      .Text("dir", browse_.DirPath().string())
      .Texts("folders", browse_.Folders())
      .Texts("files", browse_.Files())
      .Integer("selected", browse_.SelectedFile())
      .Text("text", browse_.Text1())
      .Bool("ok", browse_.OkEnabled())
      .Text("refusal", refusal_);
  if (question_) o.Text("question", *question_);
  return o.Close();
}

}  // namespace fl::flpad
