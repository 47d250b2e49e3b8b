// Feeds arbitrary bytes to the raw inflater behind UZipit: it must end with
// a status and never write past its limit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/outside/brisselx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  const size_t limit = 1 << 20;
  const auto status = fl::outside::InflateRaw({data, size}, limit, out);
  if (out.size() > limit) std::abort();
  if (status != fl::outside::kUZipOk && !out.empty()) std::abort();
  return 0;
}
