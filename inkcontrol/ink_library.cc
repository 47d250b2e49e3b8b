// The exports of the ink and PDB-object controls, built into the control
// library that carries them (ink_library.h).
#include "inkcontrol/ink_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "inkcontrol/ink_objects.h"
#include "inkcontrol/skribbel.h"
#include "platform/com/class_registry.h"
#include "platform/com/client_notify.h"
#include "platform/base/text.h"
#include "synccontrol/class_objects.h"

namespace {

// The absolute path the library file this code is in was loaded by (the
// loader opens libraries by absolute path only), or "".
std::string OwnFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::filesystem::path file(info.dli_fname);
  return file.is_absolute() ? file.lexically_normal().string() : std::string();
}

// The classes the library registers: the public sync control, the ink
// control and the PDB-object control.
constexpr std::string_view kClasses[] = {fl::synccontrol::kControlProgId, fl::ink::kSkribbelProgId,
                                         fl::ink::kPdbProgId};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (progId == nullptr) return nullptr;
  if (fl::base::EqualsIgnoringCase(progId, fl::synccontrol::kControlProgId)) {
    return fl::synccontrol::ControlClassObject();
  }
  try {
    return fl::ink::NewControlObject(progId, fl::ink::FolderOfFile(OwnFile()).value_or(""));
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] int32_t DllRegisterServer() {
  const std::string library = OwnFile();
  if (library.empty()) return fl::com::kErrInvalidProcedureCall;
  try {
    for (const std::string_view progId : kClasses) {
      fl::com::RegisterClass(progId, library, fl::com::kDefaultFactoryExport);
    }
  } catch (const fl::com::ComError& e) {
    return e.Number() != 0 ? e.Number() : fl::com::kErrInvalidProcedureCall;
  }
  return 0;
}

[[gnu::visibility("default")]] int32_t DllUnregisterServer() {
  try {
    for (const std::string_view progId : kClasses) {
      fl::com::UnregisterClass(progId);
    }
  } catch (const fl::com::ComError& e) {
    return e.Number() != 0 ? e.Number() : fl::com::kErrInvalidProcedureCall;
  }
  return 0;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(FlComCreateObject), fl::com::CreateObjectFn>);
static_assert(std::is_same_v<decltype(DllRegisterServer), fl::ink::RegisterFunction>);
static_assert(std::is_same_v<decltype(DllUnregisterServer), fl::ink::RegisterFunction>);
