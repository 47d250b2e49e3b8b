// On-device applications written in C++ for the simulated handheld, and the
// mark that makes an installed database runnable.
//
// An application runs only while its database is installed on the device:
// type "appl", the application's creator, and the resource ("code", 1)
// whose bytes start with the simulator's application mark (MakeAppMark).
// Which C++ code runs comes from
//   1. the implementation registered in this process for the creator
//      (RegisterApplication, or a static AppRegistration), else
//   2. the library the mark names: a plain file name in SystemFolder(),
//      opened by absolute path, exporting
//        extern "C" fl::handheld::Application* FlHandheldCreateApplication(uint32_t creator);
//        extern "C" void FlHandheldDestroyApplication(fl::handheld::Application*);
//      so that a process that does not link the application (the `hotsync`
//      program after a HotSync) runs it as well.
// A shared library database (type "libr") is marked the same way in its
// resource ("libr", 0) with MakeLibraryMark, which also gives its name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handheld/os.h"

namespace fl::handheld {

class Application {
 public:
  virtual ~Application() = default;
  // One launch: the application gets the system calls, the launch code,
  // its parameter block and the launch flags. An application object is
  // made for each launch and keeps nothing between launches.
  virtual uint32_t PilotMain(Os& os, uint16_t cmd, void* cmdPBP, uint16_t launchFlags) = 0;
};

using AppFactory = std::function<std::unique_ptr<Application>()>;

// Process-wide registry by creator. Registering again replaces.
void RegisterApplication(uint32_t creator, AppFactory factory);
void UnregisterApplication(uint32_t creator);
AppFactory RegisteredApplication(uint32_t creator);

// Registers for the life of the object (handy in tests and static init).
class AppRegistration {
 public:
  AppRegistration(uint32_t creator, AppFactory factory);
  ~AppRegistration();
  AppRegistration(const AppRegistration&) = delete;
  AppRegistration& operator=(const AppRegistration&) = delete;

 private:
  uint32_t creator_;
};

// The resource that carries an application's mark.
inline constexpr uint32_t kAppMarkResType = kTypeCode;
inline constexpr uint16_t kAppMarkResId = 1;
// The resource that carries a library's mark.
inline constexpr uint32_t kLibMarkResType = kTypeLibrary;
inline constexpr uint16_t kLibMarkResId = 0;

// "FLSIMAPP", NUL, then the library file name (may be empty), NUL.
std::vector<uint8_t> MakeAppMark(std::string_view libraryFile = {});
// "FLSIMLIB", NUL, the library's name (e.g. "Z.lib"), NUL.
std::vector<uint8_t> MakeLibraryMark(std::string_view libraryName);
// The library file a mark names ("" for none); nullopt when the bytes are
// no application mark. A library file that is not a plain file name counts
// as no mark.
std::optional<std::string> ParseAppMark(std::span<const uint8_t> bytes);
std::optional<std::string> ParseLibraryMark(std::span<const uint8_t> bytes);

// Makes the application object for a creator: the registered factory, else
// the library the mark names. nullptr when neither gives one.
std::unique_ptr<Application> MakeApplication(uint32_t creator, const std::string& libraryFile);

}  // namespace fl::handheld
