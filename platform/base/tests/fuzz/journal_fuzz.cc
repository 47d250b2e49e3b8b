// Feeds outside bytes to the reader of commit journals (file_commit.h), as
// a program finds one beside a table and completes its steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/file_commit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fl::base::testing::JournalStepCount(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
