/*
 * Shows the library's error box: the numbered text and optional detail, framed by the platform's
 * error-text helper, with one OK button.
 */
#include "qlutil/error_box.h"

#include "platform/base/error_text.h"
#include "platform/base/msgbox.h"

namespace fl::qlutil {

void ShowDllError(std::string_view numbered, std::string_view detail) {
  base::ShowMessageBox(kErrorBoxTitle, base::FramedErrorText(base::kDllErrorFrame, numbered, detail), base::kMbOk);
}

}  // namespace fl::qlutil
