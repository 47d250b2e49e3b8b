// The agent's settings dialog "Ferrolink Generic Conduit" (frmInfo), as a
// model with a headless front end.
//
// HotSync Manager's configuration operations of "Corvalex.CNotify" open it:
// it shows the agent's version ("V: 1 : 60 : 28") and, while "Create Debug
// File" is checked, the debug file's path; on closing, by OK or otherwise,
// it saves the switch as "0" or "1" under FerrolinkDebug/Debug/Startx, which
// the next session reads. Any non-zero stored value loads as checked.
//
// The front end in this build has no window: it prints the dialog's texts
// to a stream and takes the user's clicks as lines from another ("check",
// "uncheck", "ok"; the end of the input closes the dialog).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace fl::agent {

inline constexpr int32_t kDialogHalfWidthTwips = 1725;
inline constexpr int32_t kDialogHalfHeightTwips = 1260;

class SettingsDialog {
 public:
  // Form_Load: the switch from the settings store, the placement for a
  // screen of the given size in twips, the version and the path texts.
  void Load(const std::string& debugFilePath, int32_t screenWidthTwips = 15360,
            int32_t screenHeightTwips = 11520);
  // Check1: setting it keeps Label2 shown exactly while checked.
  void SetChecked(bool checked);
  // Form_Unload: saves the switch. False when the store refused it.
  bool Close();

  bool Checked() const { return checked_; }
  bool PathVisible() const { return checked_; }
  const std::string& VersionText() const { return label1_; }
  const std::string& PathText() const { return label2_; }
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }

 private:
  bool checked_ = false;
  std::string label1_, label2_;
  int32_t left_ = 0, top_ = 0;
};

// "V: " major " : " minor " : " revision of a dotted version.
std::string VersionLabel(const std::string& version);

// Runs the dialog with the headless front end; returns when it closed.
void RunSettingsDialog(const std::string& debugFilePath, std::istream& clicks, std::ostream& screen);

}  // namespace fl::agent
