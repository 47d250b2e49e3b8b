// Registered messages of the real desktop (internal to SystemDesktop): one
// number per name, the same in every process of the root, names compared
// ignoring ASCII letter case.
//
// The file "messages" of the desktop folder holds one line per name,
// "<4 upper-case hex digits> <name>\n", each name as it was first
// registered; it is read and rewritten whole under the flock of
// "messages.lock". A line out of place (bad number, invalid name, a name or
// number already listed, an unfinished last line) is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/desktop/system_folder.h"

namespace fl::desktop {

class MessageNames {
 public:
  explicit MessageNames(const DesktopFolder& folder) : folder_(folder) {}

  // The number of the name, registering it when it is new; 0 for an invalid
  // name, when every number is taken, or when the file cannot be written.
  uint32_t Register(std::string_view name);

 private:
  const DesktopFolder& folder_;
  std::map<std::string, uint32_t> cache_;  // lower-case name -> number
};

}  // namespace fl::desktop
