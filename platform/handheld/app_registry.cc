// The applications of this process (the registry by creator), the
// simulator's marks, and the application object for a launch.
#include "platform/handheld/app_registry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"

namespace fl::handheld {

namespace {

// Function-local statics are built on first use, so an AppRegistration in another file's static
// initialisation finds the mutex and map ready.
std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

std::map<uint32_t, AppFactory>& Registry() {
  static std::map<uint32_t, AppFactory> r;
  return r;
}

constexpr char kAppMagic[] = "FLSIMAPP";
constexpr char kLibMagic[] = "FLSIMLIB";

// Magic, NUL, text, NUL: Mark(kLibMagic, "Z.lib") is 8 + 1 + 5 + 1 = 15 bytes.
std::vector<uint8_t> Mark(const char* magic, std::string_view text) {
  std::vector<uint8_t> out(magic, magic + std::strlen(magic));
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return out;
}

// The text runs to the next NUL or the end of the bytes, so a missing final NUL is accepted; a
// text longer than 255 bytes is refused.
std::optional<std::string> ParseMark(const char* magic, std::span<const uint8_t> bytes) {
  const size_t m = std::strlen(magic);
  if (bytes.size() < m + 1 || std::memcmp(bytes.data(), magic, m) != 0 || bytes[m] != 0)
    return std::nullopt;
  std::string text;
  for (size_t i = m + 1; i < bytes.size() && bytes[i] != 0; ++i) {
    if (text.size() >= 255) return std::nullopt;
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

// An application that lives in a shared object of the system folder.
class LibraryApplication final : public Application {
 public:
  using Destroy = void (*)(Application*);
  LibraryApplication(base::Library lib, Application* app, Destroy destroy)
      : lib_(std::move(lib)), app_(app), destroy_(destroy) {}
  // The destructor body runs before lib_ is destroyed, so the library's own destroy function frees
  // the object while its code is still loaded.
  ~LibraryApplication() override {
    if (app_ && destroy_) destroy_(app_);
  }
  uint32_t PilotMain(Os& os, uint16_t cmd, void* pbp, uint16_t flags) override {
    return app_->PilotMain(os, cmd, pbp, flags);
  }

 private:
  base::Library lib_;
  Application* app_;
  Destroy destroy_;
};

}  // namespace

void RegisterApplication(uint32_t creator, AppFactory factory) {
  std::lock_guard lock(RegistryMutex());
  // operator[] replaces a factory already registered for the creator.
  Registry()[creator] = std::move(factory);
}

void UnregisterApplication(uint32_t creator) {
  std::lock_guard lock(RegistryMutex());
  Registry().erase(creator);
}

AppFactory RegisteredApplication(uint32_t creator) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(creator);
  // A copy is returned so that the caller invokes the factory after the lock is released.
  return it == Registry().end() ? AppFactory{} : it->second;
}

AppRegistration::AppRegistration(uint32_t creator, AppFactory factory) : creator_(creator) {
  RegisterApplication(creator, std::move(factory));
}

// Removes whatever is registered for the creator at that moment, even a factory registered later
// by another caller.
AppRegistration::~AppRegistration() { UnregisterApplication(creator_); }

std::vector<uint8_t> MakeAppMark(std::string_view libraryFile) { return Mark(kAppMagic, libraryFile); }

std::vector<uint8_t> MakeLibraryMark(std::string_view libraryName) {
  return Mark(kLibMagic, libraryName);
}

std::optional<std::string> ParseAppMark(std::span<const uint8_t> bytes) {
  auto lib = ParseMark(kAppMagic, bytes);
  // An empty name means no library and passes; any other name must be a plain file name.
  if (lib && !lib->empty() && !base::IsPlainFileName(*lib)) return std::nullopt;
  return lib;
}

std::optional<std::string> ParseLibraryMark(std::span<const uint8_t> bytes) {
  auto name = ParseMark(kLibMagic, bytes);
  if (name && name->empty()) return std::nullopt;
  return name;
}

std::unique_ptr<Application> MakeApplication(uint32_t creator, const std::string& libraryFile) {
  // A registered factory wins over the library named in the mark.
  if (AppFactory f = RegisteredApplication(creator)) return f();
  if (libraryFile.empty() || !base::IsPlainFileName(libraryFile)) return nullptr;
  std::string error;
  base::Library lib = base::Library::TryOpen(base::SystemFolder() / libraryFile, &error);
  if (!lib.IsOpen()) return nullptr;
  auto create = lib.Function<Application*(uint32_t)>("FlHandheldCreateApplication");
  auto destroy = lib.Function<void(Application*)>("FlHandheldDestroyApplication");
  // Both exports are required so the object is freed by the library that made it; the open error
  // text is not used.
  if (!create || !destroy) return nullptr;
  Application* app = create(creator);
  if (!app) return nullptr;
  return std::make_unique<LibraryApplication>(std::move(lib), app, destroy);
}

}  // namespace fl::handheld
