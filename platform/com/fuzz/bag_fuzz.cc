// Feeds arbitrary bytes to the property-bag parser: it must accept them or
// refuse them with ComError, and what it accepts must serialise back to a bag
// that parses to the same keys.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/property_bag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const fl::com::PropertyBag bag = fl::com::PropertyBag::Parse(text);
    const fl::com::PropertyBag again = fl::com::PropertyBag::Parse(bag.Serialize());
    if (again.Keys() != bag.Keys()) std::abort();
  } catch (const fl::com::ComError&) {
  }
  return 0;
}
