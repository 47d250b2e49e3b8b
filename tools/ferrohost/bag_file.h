// The property-bag files a script names (bag=FILE, "load FILE"), read with
// the failure ferrohost reports for them.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/com/property_bag.h"

namespace fl::ferrohost {

// A bag file that cannot be used: "<file>: <cause>".
class BagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bag in `file`; throws BagError when it cannot be read or is no bag.
com::PropertyBag LoadBag(const std::string& file);

}  // namespace fl::ferrohost
