/*
 * Shows the framed text of a message and path under the fixed caption, with a stop icon and OK.
 */
#include "plugins/palmdb/qddi_messages.h"

#include "platform/base/error_text.h"
#include "platform/base/msgbox.h"

namespace fl::plugins::palmdb {

void ShowQddiError(std::string_view message, std::string_view path) {
  base::ShowMessageBox(kQddiErrorCaption, base::FramedErrorText(base::kQddiErrorFrame, message, path),
                       base::kMbIconStop | base::kMbOk);
}

}  // namespace fl::plugins::palmdb
