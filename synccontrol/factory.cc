// The exports of the control library: a host that loads the library makes and
// destroys its controls through these two functions (control_library.h).
#include <cstring>
#include <type_traits>

#include "synccontrol/class_objects.h"
#include "synccontrol/control_library.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {
#ifndef FL_FERROLINK_BUILD
// The macro expands to a name of a Build enumerator and is used as Build::FL_FERROLINK_BUILD
// below. When the build defines no value, the library makes Kestramil controls. Macros ignore
// namespaces, so the block around this is only placement.
#define FL_FERROLINK_BUILD kKestramil
#endif
}  // namespace fl::synccontrol

extern "C" {

[[gnu::visibility("default")]] fl::synccontrol::Ferrolink* FerrolinkCreate(
    const fl::synccontrol::FerrolinkOptions* options) {
  // A null options pointer gives the defaults of FerrolinkOptions. The struct is copied, so the
  // caller's struct is never changed.
  fl::synccontrol::FerrolinkOptions o = options != nullptr ? *options
                                                           : fl::synccontrol::FerrolinkOptions{};
  // Whatever build the caller asked for is replaced. Every control then matches the build that
  // ControlBuild reports.
  o.build = fl::synccontrol::Build::FL_FERROLINK_BUILD;  // fixed by the library
  // An exception from the constructor must not cross the C boundary, so the host gets nullptr
  // instead.
  try {
    return new fl::synccontrol::Ferrolink(o);
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] void FerrolinkDestroy(fl::synccontrol::Ferrolink* control) {
  // The counterpart of FerrolinkCreate. Deleting nullptr does nothing, and the destructor sends
  // the farewell to an active agent.
  delete control;
}

}  // extern "C"

namespace fl::synccontrol {
namespace {

class ControlClass final : public IControlClass {
 public:
  void* QueryInterface(const char* iid) noexcept override {
    // Only an exact, case-sensitive match of kIid answers; iid must not be null.
    return std::strcmp(iid, kIid) == 0 ? static_cast<IControlClass*>(this) : nullptr;
  }
  // The object is a function-local static and is never freed, so there is nothing to release.
  void Release() noexcept override {}
  Build ControlBuild() const noexcept override { return Build::FL_FERROLINK_BUILD; }
  CreateFunction* Creator() const noexcept override { return &FerrolinkCreate; }
  DestroyFunction* Destroyer() const noexcept override { return &FerrolinkDestroy; }
};

}  // namespace

IControlClass* ControlClassObject() {
  // The object is made at the first call, and every call returns the same one.
  static ControlClass object;
  return &object;
}

}  // namespace fl::synccontrol

// These checks keep the exported signatures equal to the function types that Creator and Destroyer
// return.
static_assert(std::is_same_v<decltype(FerrolinkCreate), fl::synccontrol::CreateFunction>);
static_assert(std::is_same_v<decltype(FerrolinkDestroy), fl::synccontrol::DestroyFunction>);
