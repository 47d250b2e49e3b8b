// Feeds arbitrary bytes to the parser of the companion's answer record: it
// must end with a kind and a size inside the documented bounds.
#include <cstdint>
#include <cstdlib>

#include "agent/param_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto a = fl::agent::ParseParameterAnswer({data, size});
  if (a.kind == fl::agent::ParameterAnswer::kOk &&
      (a.maxTransferSize < fl::agent::kTransferSizeFloor ||
       a.maxTransferSize > fl::agent::kTransferSizeCap)) {
    std::abort();
  }
  return 0;
}
