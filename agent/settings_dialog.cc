/*
 * Loads the stored debug switch, computes a centred placement and the label texts, and saves the
 * switch when closed. RunSettingsDialog drives one dialog from lines of text. It redraws after
 * each check or uncheck and always calls Close at the end.
 */
#include "agent/settings_dialog.h"

#include <charconv>
#include <istream>
#include <ostream>

#include "platform/base/cli.h"
#include "platform/base/text.h"
#include "platform/registry/settings.h"

namespace fl::agent {

namespace {

constexpr const char* kApp = "FerrolinkDebug";
constexpr const char* kSection = "Debug";
constexpr const char* kKey = "Startx";

}  // namespace

// "1.60.28" gives "V: 1 : 60 : 28", and "2" gives "V: 2 : 0 : 0". Parts after the third are
// ignored.
std::string VersionLabel(const std::string& version) {
  std::string major = "0", minor = "0", revision = "0";
  const std::vector<std::string> parts = base::SplitFields(version, '.');
  if (parts.size() > 0) major = parts[0];
  if (parts.size() > 1) minor = parts[1];
  if (parts.size() > 2) revision = parts[2];
  return "V: " + major + " : " + minor + " : " + revision;
}

void SettingsDialog::Load(const std::string& debugFilePath, int32_t screenWidthTwips,
                          int32_t screenHeightTwips) {
  bool on = false;
  try {
    const std::string v(base::TrimSpaces(registry::GetSetting(kApp, kSection, kKey, "0")));
    int32_t n = 0;
    // The whole trimmed value must parse. "1x" or "abc" loads as unchecked, "-3" as checked, and a
    // failing store as unchecked.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    on = r.ec == std::errc() && r.ptr == v.data() + v.size() && n != 0;
  } catch (...) {
    on = false;
  }
  SetChecked(on);
  // On the default 15360 by 11520 twips screen, the dialog is placed at left 5955 and top 4500.
  left_ = screenWidthTwips / 2 - kDialogHalfWidthTwips;
  top_ = screenHeightTwips / 2 - kDialogHalfHeightTwips;
  label1_ = VersionLabel(std::string(base::kProductVersion));
  label2_ = debugFilePath;
}

void SettingsDialog::SetChecked(bool checked) { checked_ = checked; }

bool SettingsDialog::Close() {
  try {
    return registry::SaveSetting(kApp, kSection, kKey, checked_ ? "1" : "0").ok();
  } catch (...) {
    return false;
  }
}

void RunSettingsDialog(const std::string& debugFilePath, std::istream& clicks, std::ostream& screen) {
  SettingsDialog d;
  d.Load(debugFilePath);
  auto show = [&] {
    screen << "Ferrolink Generic Conduit\n" << d.VersionText() << "\n"
           << "[" << (d.Checked() ? "x" : " ") << "] Create Debug File\n";
    if (d.PathVisible()) screen << d.PathText() << "\n";
  };
  show();
  std::string line;
  // Other words are ignored. The end of input closes the dialog just as "ok" does.
  while (std::getline(clicks, line)) {
    const std::string word(base::TrimSpaces(line));
    if (word == "ok") break;
    if (word == "check" || word == "uncheck") {
      d.SetChecked(word == "check");
      show();
    }
  }
  if (!d.Close()) screen << "the debug switch could not be saved\n";
}

}  // namespace fl::agent
