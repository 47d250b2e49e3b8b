// The failure of a HotSync Manager operation: a clear sentence for the user
// or the calling program.
#pragma once

#include <stdexcept>
#include <string>

namespace fl::hotsync {

class [[gnu::visibility("default")]] HotSyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fl::hotsync
