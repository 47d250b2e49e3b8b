// Feeds outside bytes to the reader of commit journals (journal_codec.h), as
// a program finds one beside a table and completes its steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/journal_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fl::base::testing::JournalStepCount(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
