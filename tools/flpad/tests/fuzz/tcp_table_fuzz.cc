// Fuzz target: the reader of the kernel's TCP socket table on arbitrary
// text. Every entry it returns came from a line with all its fields read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/flpad/peer_uid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (fl::flpad::ParseTcpTable(text).size() > lines) std::abort();
  return 0;
}
