// The debug switch's message boxes of the session engine (session_engine.h).
#include <string>

#include "platform/base/msgbox.h"
#include "synccontrol/session_engine.h"

namespace fl::synccontrol {

void SessionEngine::ShowSkipped(std::string_view description) {
  if (!environment_.debugSwitch || place_ == nullptr) return;
  std::string text = place_->name;
  for (const std::string& line : place_->lines) text += "\r\n" + line;
  text += "\r\n";
  text += description;
  // The control's boxes carry the default title, as the converters' do.
  base::ShowMessageBox("", text, base::kMbOk);
}

void SessionEngine::SetPlaceLines(std::vector<std::string> lines) {
  if (place_ == nullptr) return;
  for (size_t i = 0; i < lines.size() && i < place_->lines.size(); ++i) {
    place_->lines[i] = std::move(lines[i]);
  }
}

}  // namespace fl::synccontrol
