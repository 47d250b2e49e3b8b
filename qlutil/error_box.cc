#include "qlutil/error_box.h"

#include "platform/base/msgbox.h"

namespace fl::qlutil {

std::string DllErrorText(std::string_view numbered, std::string_view detail) {
  std::string text = "Quillet DLL Error ";
  text += numbered.substr(0, 4);
  text += ": ";
  if (numbered.size() > 4) text += numbered.substr(4);
  if (!detail.empty()) {
    text += '\n';
    text += detail;
  }
  return text;
}

void ShowDllError(std::string_view numbered, std::string_view detail) {
  base::ShowMessageBox(kErrorBoxTitle, DllErrorText(numbered, detail), base::kMbOk);
}

}  // namespace fl::qlutil
