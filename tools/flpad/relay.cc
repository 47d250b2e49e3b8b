#include "tools/flpad/relay.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Control bytes, and bytes past ASCII: the models hold
        // Windows-1252 text and the page gets its Latin-1 reading, so that
        // no byte makes the JSON invalid.
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

void JsonObject::Key(std::string_view key) {
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(key);
  body_ += ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
  Key(key);
  body_ += JsonString(text);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
  Key(key);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", std::isfinite(value) ? value : 0.0);
  body_ += buf;
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<std::string>& texts) {
  Key(key);
  body_ += "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) body_ += ",";
    body_ += JsonString(texts[i]);
  }
  body_ += "]";
  return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  body_ += json;
  return *this;
}

void DialogRelay::Open(std::string_view folder, bool saveMode, std::string_view pattern) {
  browse_ = synccontrol::FileDialog();
  if (saveMode) browse_.UnlockNameBox();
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
      for (const std::string& f : browse_.Folders()) {
        if (f == name) {
          browse_.SetDirPath((browse_.DirPath() / name).string());
          return;
        }
      }
      throw RelayError("no such folder in the list: " + name);
    }
  } else if (op == "dlgfile") {
    browse_.ClickFile(std::string_view(Field(p, "name")));
  } else if (op == "dlgtype") {
    browse_.TypeName(Field(p, "text"));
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
  const std::string text = browse_.NameBoxText();
  const bool save = saveMode_;
  const int selected = browse_.SelectedFile();
  const std::string file = selected >= 0 ? browse_.Files()[static_cast<size_t>(selected)] : "";
  return [dir, text, save, file](synccontrol::FileDialog& d) {
    d.SetDirPath(dir);
    if (save) {
      d.TypeName(text);
    } else if (!file.empty()) {
      d.ClickFile(std::string_view(file));
    }
    d.PressOk();
  };
}

std::string DialogRelay::Json() const {
  JsonObject o;
  o.Add("open", open_);
  if (!open_) return o.Text();
  o.Add("caption", synccontrol::kFileDialogCaption)
      .Add("save", saveMode_)
      .Add("drive", browse_.Drive())
      .Add("dir", browse_.DirPath().string())
      .Add("folders", browse_.Folders())
      .Add("files", browse_.Files())
      .Add("selected", browse_.SelectedFile())
      .Add("text", browse_.NameBoxText())
      .Add("ok", browse_.OkEnabled());
  return o.Text();
}

}  // namespace fl::flpad
