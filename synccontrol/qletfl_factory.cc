// The exports of the Veltrane library that make and destroy facades (the
// host's side is FacadeLibrary in qletfl.h).
#include <type_traits>

#include "synccontrol/qletfl.h"

extern "C" {

[[gnu::visibility("default")]] fl::synccontrol::QletFL* QletFLCreate(
    const fl::synccontrol::QletFLOptions* options) {
  try {
    return new fl::synccontrol::QletFL(options != nullptr ? *options
                                                          : fl::synccontrol::QletFLOptions{});
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] void QletFLDestroy(fl::synccontrol::QletFL* facade) { delete facade; }

}  // extern "C"

static_assert(std::is_same_v<decltype(QletFLCreate), fl::synccontrol::FacadeCreateFunction>);
static_assert(std::is_same_v<decltype(QletFLDestroy), fl::synccontrol::FacadeDestroyFunction>);
