// What a Sync Suite adapter records of the calls whose meaning is the
// Suite's own (settings, closing, pre-delete), so a caller or a test can
// see them. Promises the calls in the order made; it never changes what an
// adapter reads or writes.
#pragma once

#include <cstdint>
#include <string>

namespace fl::syncsuite {

// A recorded call of the calls whose meaning is the Suite's (settings,
// closing, pre-delete).
struct AdapterCall {
  std::string what;  // "Setting", "Close", "PreDelete"
  int32_t a = 0, b = 0;
};

}  // namespace fl::syncsuite
