// What the pages send and get back. A page sends each user action as form
// fields ("op" names it, the other fields are its buttons, coordinates or
// text, all UTF-8); the relay hands it to the model as the plain call a
// person's action is, and answers with the model's state as one JSON object
// (platform/base/json.h). The pictures themselves travel as PNG, drawn by
// the model.
//
// A field that is missing or not a number where a number is wanted is a
// RelayError (the server answers 400) and reaches no model.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "synccontrol/file_dialog.h"

namespace fl::flpad {

using Params = std::map<std::string, std::string, std::less<>>;

class RelayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field access with the errors above.
const std::string& Field(const Params& p, std::string_view name);
double NumberField(const Params& p, std::string_view name, double min, double max);
int IntField(const Params& p, std::string_view name, int min, int max);

// The file-name dialog as a page shows it: the person browses a dialog held
// here (folders, files, the name box). Ok is first tried on a copy of that
// dialog, with the model's own rules:
// - a name the dialog refuses (a path, "..", no file picked) leaves the
//   dialog open with the reason shown;
// - an existing file asks "OverWrite NAME" (OK, Cancel), shown on the page
//   as a box that waits for the person: Cancel keeps the dialog open and the
//   file as it was, OK goes on;
// - otherwise the dialog closes and the choice is replayed, folder and file
//   or typed name, into the dialog the control shows itself, with the
//   person's answer to the question (Cancel when none was asked, so that no
//   file is replaced without consent).
class DialogRelay {
 public:
  // Opens the browser on the settings of the control's own dialog.
  void Open(std::string_view folder, bool saveMode, std::string_view pattern);
  bool IsOpen() const { return open_; }
  void Close();
  // Any dialog action: "dlgdir" (name: a sub-folder, or ".." for the
  // parent), "dlgfile" (name), "dlgtype" (text), "dlgok", "dlgcancel",
  // "dlgquestion" (answer: ok or cancel). On Ok that closes the dialog it
  // calls onOk. False for an action that is not the dialog's; RelayError for
  // one it cannot take now (no dialog open, a question waiting).
  bool Handle(std::string_view op, const Params& p, const std::function<void()>& onOk);
  // What a person does in the control's dialog: the choice made here.
  synccontrol::DialogUser User() const;
  // The answer the control's own question gets: OK only when the person
  // answered OK to the same question here.
  int32_t OverwriteAnswer() const { return overwriteAnswer_; }
  std::string Json() const;

 private:
  void Act(std::string_view op, const Params& p);
  void PressOk(const std::function<void()>& onOk);

  synccontrol::FileDialog browse_;
  bool open_ = false;
  bool saveMode_ = false;
  // The question waiting for the person's answer, and why the last Ok left
  // the dialog open.
  std::optional<std::string> question_;
  std::string refusal_;
  int32_t overwriteAnswer_ = 0;
};

}  // namespace fl::flpad
