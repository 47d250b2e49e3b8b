#include "tools/flpad/relay.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/base/json.h"

namespace fl::flpad {

const std::string& Field(const Params& p, std::string_view name) {
  const auto it = p.find(name);
  if (it == p.end()) throw RelayError("missing field: " + std::string(name));
  return it->second;
}

double NumberField(const Params& p, std::string_view name, double min, double max) {
  const std::string& text = Field(p, name);
  double value = 0;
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
    if (base::ValidUtf8(name) != shown) continue;
    if (found) return std::nullopt;
    found = name;
  }
  return found;
}

}  // namespace

void DialogRelay::Open(std::string_view folder, bool saveMode, std::string_view pattern) {
  browse_ = synccontrol::FileDialog();
  if (saveMode) browse_.UnlockText1();
  if (!pattern.empty()) browse_.SetPattern(std::string(pattern));
  if (!folder.empty()) browse_.SetDirPath(folder);
  saveMode_ = saveMode;
  open_ = true;
}

void DialogRelay::Act(const Params& p) {
  if (!open_) throw RelayError("no dialog is open");
  const std::string& op = Field(p, "op");
  if (op == "dlgdir") {
    const std::string& name = Field(p, "name");
    if (name == "..") {
      browse_.SetDirPath(browse_.DirPath().parent_path().string());
    } else {
      // Only a folder the list shows may be entered.
      const std::optional<std::string> folder = Listed(browse_.Folders(), name);
      if (!folder) throw RelayError("no such folder in the list: " + name);
      browse_.SetDirPath((browse_.DirPath() / *folder).string());
    }
  } else if (op == "dlgfile") {
    const std::optional<std::string> file = Listed(browse_.Files(), Field(p, "name"));
    if (!file) throw RelayError("no such file in the list: " + Field(p, "name"));
    browse_.ClickFile(std::string_view(*file));
  } else if (op == "dlgtype") {
    browse_.TypeText1(Field(p, "text"));
  } else {
    throw RelayError("unknown dialog action: " + op);
  }
}

bool DialogRelay::Handle(std::string_view op, const Params& p, const std::function<void()>& onOk) {
  if (op == "dlgok") {
    if (!open_) throw RelayError("no dialog is open");
    Close();
    onOk();
  } else if (op == "dlgcancel") {
    Close();
  } else if (op.starts_with("dlg")) {
    Act(p);
  } else {
    return false;
  }
  return true;
}

synccontrol::DialogUser DialogRelay::User() const {
  const std::string dir = browse_.DirPath().string();
  const std::string text = browse_.Text1();
  const bool save = saveMode_;
  const int selected = browse_.SelectedFile();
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
  if (!open_) return o.Close();
  o.Text("caption", synccontrol::kFileDialogCaption)
      .Bool("save", saveMode_)
      .Text("drive", browse_.Drive())
      .Text("dir", browse_.DirPath().string())
      .Texts("folders", browse_.Folders())
      .Texts("files", browse_.Files())
      .Integer("selected", browse_.SelectedFile())
      .Text("text", browse_.Text1())
      .Bool("ok", browse_.OkEnabled());
  return o.Close();
}

}  // namespace fl::flpad
