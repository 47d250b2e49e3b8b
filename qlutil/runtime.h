// What one process that has loaded QletUt40 holds: its attachment to the
// shared block, the values it reads once at start-up, the user manager and
// the random generator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qlutil/command_queue.h"
#include "qlutil/paths.h"
#include "qlutil/shared_segment.h"
#include "qlutil/users.h"

namespace fl::qlutil {

// QL_AbandonUserChanges' error code when the user manager is not open.
inline constexpr int32_t kErrUserManagerNotOpen = 4001;
// The generator's state in a process that has not seeded it.
inline constexpr uint32_t kInitialRandomState = 1;

class Runtime {
 public:
  // The process's runtime; the first call attaches to the shared block of
  // the current root folder (FERROLINK_ROOT) and runs the start-up: the
  // paths from the registry, then the IPC message's registration.
  static Runtime& Current();
  // Detaches now (the library's unload; an open user manager is closed).
  // The next Current() attaches anew and runs the start-up again, so a test
  // can switch roots.
  static void Shutdown();
  // The user manager of the runtimes made from now on (tests); an empty
  // factory gives HotSync Manager's users.
  using UserManagerFactory = std::function<std::unique_ptr<UserManager>()>;
  static void SetUserManagerFactory(UserManagerFactory factory);

  ~Runtime();

  CommandQueue& Queue() { return *queue_; }
  SharedSegment& Segment() { return *segment_; }
  const ProcessPaths& Paths() const { return paths_; }
  // This process's registration of the IPC message (0 when it failed).
  uint32_t RegisteredMessage() const { return registeredMessage_; }
  // The IPC message's number for this process's listeners: its own
  // registration, else the one in the shared block.
  uint32_t IpcMessage();

  // The user manager, opened first on the HotSync data folder when it is
  // not open (it is used whether or not that succeeded).
  UserManager& Users();
  bool UsersOpen() const { return usersOpen_; }
  // Closes and reopens an open user manager and returns what opening it
  // returned; without an open one: error code 4001 and 0.
  int32_t AbandonUserChanges(int32_t* errorCode);

  uint32_t NextRandom();
  void SeedRandom(uint32_t seed) { random_ = seed; }

 private:
  Runtime();
  std::unique_ptr<SharedSegment> segment_;
  std::unique_ptr<CommandQueue> queue_;
  ProcessPaths paths_;
  uint32_t registeredMessage_ = 0;
  std::unique_ptr<UserManager> users_;
  bool usersOpen_ = false;
  int32_t usersOpenResult_ = 0;  // what the last opening returned
  uint32_t random_ = kInitialRandomState;
};

}  // namespace fl::qlutil
