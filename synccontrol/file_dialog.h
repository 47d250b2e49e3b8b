// The file-name dialog "Select Picture" (Form1) of the control libraries: a
// drive list, a folder list, a file list and a file-name box, used by the
// property page to pick a logo picture and by the ink control to pick a
// picture to load or a file to save.
//
// The model is headless. A caller sets it up, then "shows it modally": the
// dialog hands itself to a DialogUser, which scripts what a person would do
// (pick a folder, click a file, type a name, press Ok or Cancel) and returns
// when the dialog is hidden or the user gives up; the caller then reads
// FileName.
//
// There is one drive, "/". The drive "C:\" a caller names is the home folder
// of the user running the program, and so are paths beginning with "C:\".
// The lists show only what that user may use: folders they may enter and
// read, files they may read. A typed name is a name, never a path: one with
// a "/" or "\", or "." or "..", leaves the dialog open. Open mode (the
// default, file-name box locked) returns only a file picked from the list;
// save mode appends ".bmp" to a name that does not end in exactly ".bmp"
// and asks "OverWrite <name>" (OK, Cancel) before returning an existing
// file of more than 0 bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::synccontrol {

constexpr char kFileDialogCaption[] = "Select Picture";
constexpr char kDefaultFilePattern[] = "*.BMP;*.GIF;*.JPG;*.ICO";

class FileDialog;
// What a person does while the dialog is shown. It returns when done; the
// dialog counts as hidden then whatever it did.
using DialogUser = std::function<void(FileDialog&)>;

class FileDialog {
 public:
  // Loading the dialog: FileName empty, open mode, the default pattern,
  // the working folder.
  FileDialog();

  // The caller's settings.
  std::string FileName;
  void UnlockText1() { text1Locked_ = false; }
  bool Text1Locked() const { return text1Locked_; }
  void SetPattern(std::string pattern);
  const std::string& Pattern() const { return pattern_; }
  // "C:\" and "/" name the one drive; errors (any other drive) are ignored.
  void SetDrive(std::string_view drive);
  const std::string& Drive() const { return drive_; }
  // The folder list's path; a folder that cannot be used is ignored (the
  // list keeps its folder). Changing it empties the file-name box.
  void SetDirPath(std::string_view path);
  const std::filesystem::path& DirPath() const { return dir_; }

  // Shows the dialog modally: `user` acts, then the dialog is hidden.
  void ShowModal(const DialogUser& user);
  bool Visible() const { return visible_; }

  // What the person sees and does.
  std::vector<std::string> Folders() const;  // sub-folders of DirPath, sorted
  const std::vector<std::string>& Files() const { return files_; }
  int SelectedFile() const { return selected_; }
  void ClickFile(int index);
  void ClickFile(std::string_view name);
  // Typing (save mode): the box holds what was typed.
  void TypeText1(std::string_view text);
  const std::string& Text1() const { return text1_; }
  bool OkEnabled() const { return okEnabled_; }
  // What Ok did: hid the dialog, or left it open because Ok was disabled,
  // no file was picked (open mode), the name is not a plain file name, or
  // the person kept an existing file (Cancel to "OverWrite").
  enum class OkOutcome { kClosed, kDisabled, kNothingPicked, kNotAName, kKeptExisting };
  OkOutcome PressOk();
  void PressCancel() { visible_ = false; }

 private:
  void Refresh();
  void SetText1(std::string text);

  bool text1Locked_ = true;
  std::string pattern_ = kDefaultFilePattern;
  std::string drive_ = "/";
  std::filesystem::path dir_;
  std::vector<std::string> files_;
  int selected_ = -1;
  std::string text1_;
  bool okEnabled_ = false;
  bool visible_ = false;
};

// The home folder of the user running the program ($HOME, else the
// password database's entry), which the drive "C:\" names.
std::filesystem::path HomeFolder();

// Whether `name` matches one of the ";"-separated patterns ("*" and "?",
// letters compared ignoring case, as the file list compares them).
bool MatchesPattern(std::string_view name, std::string_view patterns);

}  // namespace fl::synccontrol
