#include "plugins/palmdb/qddi_messages.h"

#include "platform/base/msgbox.h"

namespace fl::plugins::palmdb {

std::string QddiErrorText(std::string_view message, std::string_view path) {
  std::string text(message);
  text += "\n\nPath: ";
  text += path;
  return text;
}

void ShowQddiError(std::string_view message, std::string_view path) {
  base::ShowMessageBox(kQddiErrorCaption, QddiErrorText(message, path), base::kMbIconStop | base::kMbOk);
}

}  // namespace fl::plugins::palmdb
