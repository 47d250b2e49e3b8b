/*
 * Holds the seven page texts, the beep flag and the logo in memory. SelectionChanged copies them
 * in from the first selected control and ApplyChanges copies them back. changed_ records whether
 * any edit or fill altered them since.
 */
#include "synccontrol/he_props.h"

#include "platform/base/paths.h"
#include "platform/base/text_width.h"
#include "platform/com/com_error.h"
#include "platform/gdi/picture.h"

namespace fl::synccontrol {
namespace {

constexpr int32_t kInvalidPictureNumber = 481;

std::string LineMember(int line) { return "HeINFO_" + std::to_string(line) + "_line"; }

// Line numbers 1 to 5 map onto kInfo1 to kInfo5, whose enum values are 0 to 4.
HeBox LineBox(int line) { return static_cast<HeBox>(line - 1); }

}  // namespace

std::string HeProps::Label(HeBox box) {
  switch (box) {
    case HeBox::kStartApp:
      return "HeStartApp:";
    case HeBox::kTransferPdbName:
      return "HeTransferPdbName:";
    default:
      // Only the five line boxes reach here; kInfo3, for example, gives "HeINFO_3_line:".
      return LineMember(static_cast<int>(box) + 1) + ":";
  }
}

size_t HeProps::Limit(HeBox box) {
  switch (box) {
    case HeBox::kInfo1:
    case HeBox::kInfo2:
      return 29;
    case HeBox::kInfo3:
    case HeBox::kInfo4:
    case HeBox::kInfo5:
      return 19;
    case HeBox::kTransferPdbName:
      return 20;
    case HeBox::kStartApp:
      return 0;
  }
  // Reached only for a value outside the named enumerators.
  return 0;
}

void HeProps::TypeText(HeBox box, std::string_view text) {
  // Typing stops at the limit. A text already longer (a stored transfer
  // name) is not cut by an edit that does not lengthen it: a deleted
  // character costs that character alone.
  const size_t limit = Limit(box);
  const size_t chars = base::CharCount(text);
  // For example, a stored transfer name of 24 characters edited down to 23 stays whole, because 23
  // is not above 24, while typing it up to 25 characters cuts it to 20.
  const bool cut = limit != 0 && chars > limit && chars > base::CharCount(texts_[Index(box)]);
  const std::string typed(cut ? base::FirstChars(text, limit) : text);
  // changed_ is set only when the box really differs.
  if (typed != texts_[Index(box)]) changed_ = true;
  texts_[Index(box)] = typed;
}

void HeProps::Fill(HeBox box, std::string_view text) {
  // The transfer name's limit binds typing only.
  const size_t limit = box == HeBox::kTransferPdbName ? 0 : Limit(box);
  const std::string shown(limit == 0 ? text : base::FirstChars(text, limit));
  if (shown != texts_[Index(box)]) changed_ = true;
  texts_[Index(box)] = shown;
}

void HeProps::SetBeep(bool checked) {
  if (beep_ != checked) changed_ = true;
  beep_ = checked;
}

void HeProps::ClickBeep() { SetBeep(!beep_); }

void HeProps::SelectionChanged(std::span<com::Dispatch* const> selected) {
  control_ = selected.empty() ? nullptr : selected.front();
  // With no selection the page keeps its earlier texts, and apply then does nothing.
  if (control_ == nullptr) return;
  com::Dispatch& c = *control_;
  Fill(HeBox::kTransferPdbName, c.Get("HeTransferPdbName").ToText());
  Fill(HeBox::kStartApp, c.Get("HeStartApp").ToText());
  for (int line = 5; line >= 2; --line) Fill(LineBox(line), c.Get(LineMember(line)).ToText());
  logo_ = c.Get("HePalmLogo").ToPicture();
  // Only the low bit counts: -1 (True) checks the box, while 2 leaves it unchecked.
  SetBeep((c.Get("HeBeep").ToInt32() & 1) != 0);
  Fill(HeBox::kInfo1, c.Get(LineMember(1)).ToText());
}

void HeProps::ApplyChanges() {
  if (control_ == nullptr) return;
  com::Dispatch& c = *control_;
  c.Put("HeTransferPdbName", Text(HeBox::kTransferPdbName));
  c.Put("HeStartApp", Text(HeBox::kStartApp));
  for (int line = 5; line >= 2; --line) c.Put(LineMember(line), Text(LineBox(line)));
  c.Put("HeBeep", beep_);
  c.Put(LineMember(1), Text(HeBox::kInfo1));
  c.Put("HePalmLogo", logo_);
  // Reached only when every Put has returned; a Put that throws leaves changed_ as it was.
  changed_ = false;
}

void HeProps::LoadLogo() {
  FileDialog dialog;
  dialog.FileName.clear();
  // The dialog starts in the home folder and stays in open mode, so only a listed, readable file
  // can come back.
  dialog.SetDrive("C:\\");
  dialog.SetDirPath("C:\\");
  dialog.ShowModal(dialogUser_);
  const std::string path = dialog.FileName;
  // An empty name means the person cancelled or picked nothing.
  if (path.empty()) return;
  std::vector<uint8_t> bytes = base::ReadWholeFile(path);
  // The bytes are checked before logo_ changes, so an invalid file leaves the current logo.
  if (!gdi::ReadPicture(bytes).ok()) {
    throw com::ComError(kInvalidPictureNumber, "HeProps", "Invalid picture");
  }
  logo_ = com::Picture{std::move(bytes)};
}

}  // namespace fl::synccontrol
