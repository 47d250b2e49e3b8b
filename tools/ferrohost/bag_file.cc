/*
 * Loads a property-bag file, rethrowing a COM error or any other standard exception as a BagError
 * that starts with the file name.
 */
#include "tools/ferrohost/bag_file.h"

#include "platform/com/com_error.h"

namespace fl::ferrohost {

com::PropertyBag LoadBag(const std::string& file) {
  try {
    return com::PropertyBag::LoadFile(file);
  } catch (const com::ComError& e) {
    throw BagError(file + ": " + e.Description());
  } catch (const std::exception& e) {
    throw BagError(file + ": " + e.what());
  }
}

}  // namespace fl::ferrohost
