// The exports of the ink and PDB-object controls, built into the control
// library that carries them.
#include "inkcontrol/ink_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace {

// The folder of the library file this code is in.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return fl::ink::FolderOfFile(info.dli_fname).value_or(std::string());
}

}  // namespace

extern "C" {

[[gnu::visibility("default")]] fl::ink::Skribbel* SkribbelCreate() {
  try {
    return new fl::ink::Skribbel(OwnFolder());
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] void SkribbelDestroy(fl::ink::Skribbel* control) { delete control; }

[[gnu::visibility("default")]] fl::ink::PdbControl* PdbCreate() {
  try {
    return new fl::ink::PdbControl();
  } catch (...) {
    return nullptr;
  }
}

[[gnu::visibility("default")]] void PdbDestroy(fl::ink::PdbControl* control) { delete control; }

}  // extern "C"

static_assert(std::is_same_v<decltype(SkribbelCreate), fl::ink::SkribbelCreateFunction>);
static_assert(std::is_same_v<decltype(SkribbelDestroy), fl::ink::SkribbelDestroyFunction>);
static_assert(std::is_same_v<decltype(PdbCreate), fl::ink::PdbCreateFunction>);
static_assert(std::is_same_v<decltype(PdbDestroy), fl::ink::PdbDestroyFunction>);
