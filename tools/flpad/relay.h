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
// here (folders, files, the name box); Ok then replays their choice, folder
// and file or typed name, into the dialog the control shows itself.
class DialogRelay {
 public:
  // Opens the browser on the settings of the control's own dialog.
  void Open(std::string_view folder, bool saveMode, std::string_view pattern);
  bool IsOpen() const { return open_; }
  void Close() { open_ = false; }
  // op "dlgdir" (name: a sub-folder, or ".." for the parent), "dlgfile"
  // (name), "dlgtype" (text).
  void Act(const Params& p);
  // Any dialog action: "dlgok" (refused with no dialog open) closes the
  // dialog, then calls onOk; "dlgcancel" closes it; the others go to Act.
  // False for an action that is not the dialog's.
  bool Handle(std::string_view op, const Params& p, const std::function<void()>& onOk);
  // What a person does in the control's dialog: the choice made here.
  synccontrol::DialogUser User() const;
  std::string Json() const;

 private:
  synccontrol::FileDialog browse_;
  bool open_ = false;
  bool saveMode_ = false;
};

}  // namespace fl::flpad
