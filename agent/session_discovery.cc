// How the agent finds the controls' mailboxes among the desktop's windows,
// and whether a control asks for the HotSync to be cancelled.
#include "agent/session.h"

#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

std::vector<Hwnd> Agent::FindClientWindows() {
  std::vector<Hwnd> found;
  for (const desktop::WindowInfo& w : desk_.EnumWindows()) {
    if (w.parent == desktop::kNoWindow) continue;  // top-level texts are not examined
    std::string_view text = w.text;
    if (text.size() > kWindowTextLimit) text = text.substr(0, kWindowTextLimit);
    if (!text.empty() && base::ContainsIgnoringCase(text, kControlMarker)) found.push_back(w.handle);
  }
  return found;
}

bool Agent::IsSyncCanceling() {
  for (const desktop::WindowInfo& w : desk_.EnumWindows()) {
    if (w.parent == desktop::kNoWindow) continue;
    std::string_view text = w.text;
    if (text.size() > kWindowTextLimit) text = text.substr(0, kWindowTextLimit);
    if (!text.empty() && base::ContainsIgnoringCase(text, kCancelText)) return true;
  }
  return cancelSource_ && cancelSource_();
}

}  // namespace fl::agent
