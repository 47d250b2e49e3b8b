// The class registry: ProgID -> (absolute library path, factory export),
// kept in the registry store (HKEY_CURRENT_USER\Software\Classes\<ProgID>,
// values "Library" and "Factory"), and object creation by ProgID. A class
// library is opened by its absolute path through the platform loader, never
// through the search path, and stays loaded for the life of the process (its
// objects' code lives in it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/client_notify.h"
#include "platform/com/com_error.h"
#include "platform/com/object.h"

namespace fl::com {

// VB's "Class does not support Automation or does not support expected
// interface": the object was made but lacks the interface asked for.
inline constexpr int32_t kErrNoInterface = 430;

struct ClassRegistration {
  std::string progId;
  std::filesystem::path library;  // absolute
  std::string factory;            // export name of the factory
};

// True for a ProgID the registry can hold: not empty, at most 255 bytes, no
// "\\" and no control character.
bool IsValidProgId(std::string_view progId);

// Registers (or re-registers) a class. Throws ComError 5 for an invalid
// ProgID, a relative library path or an empty factory name, and ComError
// with the store's error number when the store cannot be written.
void RegisterClass(std::string_view progId, const std::filesystem::path& library,
                   std::string_view factory = kDefaultFactoryExport);
// Removes a registration; false when there was none. Throws ComError when
// the store cannot be written.
bool UnregisterClass(std::string_view progId);
// The registration of a ProgID (compared ignoring case), or nullopt.
std::optional<ClassRegistration> FindClass(std::string_view progId);
// Every registration, ordered by ProgID ignoring case.
std::vector<ClassRegistration> ListClasses();

// Makes a new object of the class. Throws ComError 429 "ActiveX component
// can't create object (<why>)" when the class is not registered, its
// library cannot be loaded, lacks the factory, or the factory makes nothing.
ComPtr<Unknown> CreateInstance(std::string_view progId);

// As CreateInstance, then asks the object for interface I; ComError 430 when
// it does not implement it (the object is released).
template <class I>
ComPtr<I> CreateInstanceAs(std::string_view progId) {
  ComPtr<Unknown> object = CreateInstance(progId);
  I* typed = QueryAs<I>(object.get());
  if (typed == nullptr) {
    throw ComError(kErrNoInterface, std::string(progId),
                   "Class does not support Automation or does not support expected interface");
  }
  object.Detach();
  return ComPtr<I>(typed);
}

}  // namespace fl::com
