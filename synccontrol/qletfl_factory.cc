// The exports of the Veltrane library that make and destroy facades (the
// host's side is FacadeLibrary in qletfl.h), its class factory for the
// facade's ProgID "Veltrane.QletFL", and the registration exports an install
// step calls, as regsvr32 would.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/client_notify.h"
#include "synccontrol/class_objects.h"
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

namespace fl::synccontrol {
namespace {

class FacadeClass final : public IFacadeClass {
 public:
  void* QueryInterface(const char* iid) noexcept override {
    return std::strcmp(iid, kIid) == 0 ? static_cast<IFacadeClass*>(this) : nullptr;
  }
  void Release() noexcept override {}
  FacadeCreateFunction* Creator() const noexcept override { return &QletFLCreate; }
  FacadeDestroyFunction* Destroyer() const noexcept override { return &QletFLDestroy; }
};

// The absolute path this library was loaded by (the loader opens libraries
// by absolute path only), or "".
std::string OwnFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::filesystem::path file(info.dli_fname);
  return file.is_absolute() ? file.lexically_normal().string() : std::string();
}

}  // namespace

IFacadeClass* FacadeClassObject() {
  static FacadeClass object;
  return &object;
}

}  // namespace fl::synccontrol

extern "C" {

[[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (progId == nullptr || !fl::base::EqualsIgnoringCase(progId, fl::synccontrol::kFacadeProgId)) {
    return nullptr;
  }
  return fl::synccontrol::FacadeClassObject();
}

// 0 when done; otherwise the number of the class registry's error.
[[gnu::visibility("default")]] int32_t DllRegisterServer() {
  const std::string library = fl::synccontrol::OwnFile();
  if (library.empty()) return fl::com::kErrInvalidProcedureCall;
  try {
    fl::com::RegisterClass(fl::synccontrol::kFacadeProgId, library, fl::com::kDefaultFactoryExport);
  } catch (const fl::com::ComError& e) {
    return e.Number() != 0 ? e.Number() : fl::com::kErrInvalidProcedureCall;
  }
  return 0;
}

[[gnu::visibility("default")]] int32_t DllUnregisterServer() {
  try {
    fl::com::UnregisterClass(fl::synccontrol::kFacadeProgId);
  } catch (const fl::com::ComError& e) {
    return e.Number() != 0 ? e.Number() : fl::com::kErrInvalidProcedureCall;
  }
  return 0;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(FlComCreateObject), fl::com::CreateObjectFn>);

static_assert(std::is_same_v<decltype(QletFLCreate), fl::synccontrol::FacadeCreateFunction>);
static_assert(std::is_same_v<decltype(QletFLDestroy), fl::synccontrol::FacadeDestroyFunction>);
