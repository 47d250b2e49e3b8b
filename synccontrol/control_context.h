// What every part of one sync control shares: the build its library fixed,
// the host's desktop, the container site it reports to, and the LastError
// pair the host reads after a call.
//
// The parts (session engine, persistence, transfers) reach the container
// only through this: run or design mode, debug lines, property-changed
// notices. Nothing here is saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.h"
#include "synccontrol/control_types.h"

namespace fl::synccontrol {

// LastError and LastErrorText: set by a failed call, left as they were by a
// successful one.
struct LastErrorState {
  int32_t number = 0;
  std::string text;
  void Set(int32_t n, std::string_view t) {
    number = n;
    text = std::string(t);
  }
};

struct ControlContext {
  Build build;
  desktop::Desktop& desktop;
  ControlSite* site;  // nullptr: always run mode, no debug lines, no notices
  LastErrorState lastError;

  bool UserMode() const { return site == nullptr || site->UserMode(); }
  void Debug(std::string_view text) const {
    if (site != nullptr) site->DebugLine(text);
  }
  void Changed(std::string_view name) const {
    if (site != nullptr) site->PropertyChanged(name);
  }
};

}  // namespace fl::synccontrol
