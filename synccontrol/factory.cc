// The exports of the control library: a host that loads the library makes and
// destroys its controls through these two functions (control_library.h).
#include <type_traits>

#include "synccontrol/control_library.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {
#ifndef FL_FERROLINK_BUILD
#define FL_FERROLINK_BUILD kKestramil
#endif
}  // namespace fl::synccontrol

extern "C" {

[[gnu::visibility("default")]] fl::synccontrol::Ferrolink* FerrolinkCreate(
    const fl::synccontrol::FerrolinkOptions* options) {
  fl::synccontrol::FerrolinkOptions o = options != nullptr ? *options
                                                           : fl::synccontrol::FerrolinkOptions{};
  o.build = fl::synccontrol::Build::FL_FERROLINK_BUILD;  // fixed by the library
  try {
    return new fl::synccontrol::Ferrolink(o);
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] void FerrolinkDestroy(fl::synccontrol::Ferrolink* control) {
  delete control;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(FerrolinkCreate), fl::synccontrol::CreateFunction>);
static_assert(std::is_same_v<decltype(FerrolinkDestroy), fl::synccontrol::DestroyFunction>);
