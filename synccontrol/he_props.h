// The property page "HotSync Extension Settings" (HeProps) of the Veltrane
// library: a design-time page on which a developer edits the handheld-
// extension settings of a sync control: the five text lines, the start
// application, the transfer database name, the beep switch and the logo.
//
// The page reaches the control late-bound, by member name, and always the
// first selected control alone. Selection changed fills the page in the
// order HeTransferPdbName, HeStartApp, lines 5 to 2, HePalmLogo, HeBeep,
// line 1; apply writes HeTransferPdbName, HeStartApp, lines 5 to 2, HeBeep,
// line 1, HePalmLogo, each under the control's own rules, and an error the
// control raises ends the apply there (the members after it keep their
// values) and reaches the caller. The text boxes cut what is typed or
// filled in at their limits (29 characters for lines 1 and 2, 19 for lines 3
// to 5); the transfer name's limit of 20 holds for typing only, so an
// unedited page never shortens a longer stored name, and an edit that does
// not lengthen it (a character deleted) cuts nothing else of it. "Load Logo" picks a
// picture with the file-name dialog, starting in "C:\" (the home folder).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "synccontrol/file_dialog.h"

namespace fl::synccontrol {

enum class HeBox : uint8_t {
  kInfo1, kInfo2, kInfo3, kInfo4, kInfo5, kStartApp, kTransferPdbName,
};

constexpr char kHePropsCaption[] = "HotSync Extension Settings";

class HeProps {
 public:
  // `dialogUser` is what a person does in the dialog that "Load Logo" shows.
  explicit HeProps(DialogUser dialogUser = {}) : dialogUser_(std::move(dialogUser)) {}

  // The container's two events. Apply does nothing without a selection.
  void SelectionChanged(std::span<com::Dispatch* const> selected);
  void ApplyChanges();

  // The page as the developer sees and edits it.
  const std::string& Text(HeBox box) const { return texts_[Index(box)]; }
  // The box's whole text after a person's edit: cut at the box's limit,
  // unless it is no longer than the box's text was.
  void TypeText(HeBox box, std::string_view text);
  bool BeepChecked() const { return beep_; }
  void ClickBeep();
  const com::Picture& Logo() const { return logo_; }
  // Throws ComError 481 "Invalid picture" for a file that is not a picture
  // (the page keeps its logo) and the error of a file that cannot be read.
  void LoadLogo();
  // Whether the page was changed since it was filled or applied.
  bool Changed() const { return changed_; }

  // The label before each box ("HeINFO_1_line:") and its typing limit (0:
  // none).
  static std::string Label(HeBox box);
  static size_t Limit(HeBox box);

 private:
  static size_t Index(HeBox box) { return static_cast<size_t>(box); }
  void Fill(HeBox box, std::string_view text);  // the page puts a text in
  void SetBeep(bool checked);

  DialogUser dialogUser_;
  com::Dispatch* control_ = nullptr;
  std::string texts_[7];
  bool beep_ = false;
  com::Picture logo_;
  bool changed_ = false;
};

}  // namespace fl::synccontrol
