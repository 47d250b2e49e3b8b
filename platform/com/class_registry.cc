/*
 * Keeps class registrations as "Library" and "Factory" values under a key per ProgID below
 * Software\Classes in the current-user hive, and creates objects from them. RegisterClass
 * validates its arguments and then writes both values. FindClass and ListClasses read through
 * ReadClass, which skips a key without a usable Library value and fills in the default factory
 * name. CreateInstance resolves the ProgID, opens each library once into a process-wide map
 * guarded by a mutex, and calls the factory outside the lock. Its failures surface as ComError
 * 429, except a ComError thrown by the factory, which passes through unchanged.
 */
#include "platform/com/class_registry.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/registry/keys.h"

namespace fl::com {

namespace {

using fl::registry::Hive;
using fl::registry::Key;

constexpr std::string_view kClassesKey = "Software\\Classes";
// Source of argument and store errors; creation errors use the ProgID as their source instead.
constexpr std::string_view kSource = "ClassRegistry";

// The store's status code becomes the ComError number, and its text becomes the description.
[[noreturn]] void ThrowStore(const fl::registry::Status& status) {
  throw ComError(static_cast<int32_t>(status.code), std::string(kSource), status.text);
}

[[noreturn]] void CannotCreate(std::string_view progId, const std::string& why) {
  throw ComError(kErrCannotCreateObject, std::string(progId),
                 "ActiveX component can't create object (" + why + ")");
}

// Nullopt when the key is absent or its Library value is missing or empty. A bad Library therefore
// hides the class from both FindClass and ListClasses.
std::optional<ClassRegistration> ReadClass(const Key& classes, const std::string& name) {
  auto key = classes.OpenSubKey(name);
  if (!key) return std::nullopt;
  auto library = key->QueryText("Library");
  auto factory = key->QueryText("Factory");
  if (!library || library->empty()) return std::nullopt;
  ClassRegistration reg;
  // The name is taken from the stored key path after its last backslash. If there is no backslash,
  // rfind gives npos, npos + 1 wraps to 0, and the whole path is used.
  reg.progId = key->path().substr(key->path().rfind('\\') + 1);
  reg.library = *library;
  reg.factory = factory && !factory->empty() ? *factory : std::string(kDefaultFactoryExport);
  return reg;
}

// Libraries stay loaded for the life of the process: objects made by them
// may outlive any registry change, and their code lives in the library.
// The map is never destroyed, so no library is closed while objects exit.
std::mutex& LibraryMutex() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, fl::base::Library>& LoadedLibraries() {
  static auto* libraries = new std::map<std::string, fl::base::Library>();
  return *libraries;
}

}  // namespace

// A backslash would act as a separator in the key path built as Classes + "\\" + ProgID. For
// example, "A\\B" would land in a nested key, so it is refused, as are control bytes.
bool IsValidProgId(std::string_view progId) {
  if (progId.empty() || progId.size() > 255) return false;
  for (char c : progId) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void RegisterClass(std::string_view progId, const std::filesystem::path& library,
                   std::string_view factory) {
  if (!IsValidProgId(progId)) {
    throw ComError(kErrInvalidProcedureCall, std::string(kSource),
                   "Invalid ProgID \"" + std::string(progId) + "\"");
  }
  // Every check runs before the store is touched, so rejected input creates no key.
  if (!library.is_absolute()) {
    throw ComError(kErrInvalidProcedureCall, std::string(kSource),
                   "The library of a class must be an absolute path: \"" + library.string() + "\"");
  }
  if (factory.empty()) {
    throw ComError(kErrInvalidProcedureCall, std::string(kSource), "Empty factory export name");
  }
  auto key = Key::Create(Hive::kCurrentUser, std::string(kClassesKey) + "\\" + std::string(progId));
  if (!key) ThrowStore(key.status());
  // Library is written before Factory. If the second write fails, the key keeps only Library, and
  // ReadClass then reports the default factory export for it.
  if (auto s = key->SetValue("Library", fl::registry::Value::Text(library.string())); !s) ThrowStore(s);
  if (auto s = key->SetValue("Factory", fl::registry::Value::Text(factory)); !s) ThrowStore(s);
}

bool UnregisterClass(std::string_view progId) {
  // An invalid ProgID could never have been stored, so it answers false without touching the
  // store.
  if (!IsValidProgId(progId)) return false;
  auto s = Key::Delete(Hive::kCurrentUser, std::string(kClassesKey) + "\\" + std::string(progId));
  if (s.code == fl::registry::kFileNotFound) return false;
  if (!s) ThrowStore(s);
  return true;
}

std::optional<ClassRegistration> FindClass(std::string_view progId) {
  if (!IsValidProgId(progId)) return std::nullopt;
  auto classes = Key::Open(Hive::kCurrentUser, kClassesKey);
  // A missing Classes key means nothing is registered, not an error.
  if (!classes) return std::nullopt;
  return ReadClass(*classes, std::string(progId));
}

std::vector<ClassRegistration> ListClasses() {
  std::vector<ClassRegistration> out;
  auto classes = Key::Open(Hive::kCurrentUser, kClassesKey);
  if (!classes) return out;
  auto names = classes->SubKeyNames();
  // A listing that fails reads as an empty list rather than throwing.
  if (!names) return out;
  for (const auto& name : *names) {
    if (auto reg = ReadClass(*classes, name)) out.push_back(std::move(*reg));
  }
  return out;
}

ComPtr<Unknown> CreateInstance(std::string_view progId) {
  auto reg = FindClass(progId);
  if (!reg) CannotCreate(progId, "class \"" + std::string(progId) + "\" is not registered");

  CreateObjectFn* factory = nullptr;
  {
    // The lock covers the map look-up, the library open and the export resolution. The factory
    // call below runs after the lock is released, so a factory that itself calls CreateInstance
    // does not block on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(LibraryMutex());
    auto& libraries = LoadedLibraries();
    // Libraries are keyed by their path string, so two ProgIDs naming the same path share one
    // load. Different spellings of one file are separate entries.
    const std::string key = reg->library.string();
    auto it = libraries.find(key);
    if (it == libraries.end()) {
      std::string error;
      fl::base::Library lib = fl::base::Library::TryOpen(reg->library, &error);
      // A failed open adds nothing to the map, so the next call tries again. CannotCreate throws
      // while the lock_guard still holds the mutex and releases it on unwind.
      if (!lib.IsOpen()) CannotCreate(progId, error);
      it = libraries.emplace(key, std::move(lib)).first;
    }
    factory = it->second.Function<CreateObjectFn>(reg->factory);
    if (factory == nullptr) {
      CannotCreate(progId, "library " + key + " has no export " + reg->factory);
    }
  }
  // The factory gets the ProgID as it was registered (look-ups ignore case).
  const std::string name = reg->progId;
  Unknown* object = nullptr;
  try {
    object = factory(name.c_str());
  } catch (const ComError&) {
    throw;
  } catch (const std::exception& e) {
    CannotCreate(progId, std::string("the factory failed: ") + e.what());
  }
  if (object == nullptr) CannotCreate(progId, "the factory made no object of this class");
  return ComPtr<Unknown>(object);
}

}  // namespace fl::com
