#include "qlutil/runtime.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/base/win_error.h"
#include "qlutil/error_box.h"
#include "qlutil/ipc.h"

namespace fl::qlutil {
namespace {

std::mutex gRuntimeMutex;
std::atomic<Runtime*> gRuntime{nullptr};
Runtime::UserManagerFactory gUserManagerFactory;

// What failed, in the system's own words ("cannot open ...: Too many levels
// of symbolic links").
std::string FailureText(const std::exception& e) {
  if (const auto* sys = dynamic_cast<const base::SystemError*>(&e))
    return sys->Context() + ": " + std::generic_category().message(sys->Errno());
  return e.what();
}

}  // namespace

Runtime::Runtime() {
  try {
    segment_ = SharedSegment::Attach();
  } catch (const std::exception& e) {
    // The library still loads, but a queue that the conduit cannot see is
    // no queue: the box says so, and every add is refused.
    ShowDllError(kErrSharedQueue, FailureText(e));
    segment_ = SharedSegment::StandIn();
  }
  queue_ = std::make_unique<CommandQueue>(*segment_);
  users_ = gUserManagerFactory ? gUserManagerFactory() : std::make_unique<HotSyncUserManager>();

  // Start-up: nothing here keeps the library from loading.
  try {
    paths_ = ReadProcessPaths();
  } catch (const std::exception&) {
    paths_ = ProcessPaths{};
  }
  registeredMessage_ = RegisterIpcMessage();
  if (registeredMessage_ == 0) {
    // The shared number stays as other processes registered it.
    ShowDllError(kErrRegisterMessage);
  } else {
    queue_->SetMessageId(static_cast<uint16_t>(registeredMessage_));
  }
}

Runtime::~Runtime() {
  if (usersOpen_) users_->Uninit();
}

Runtime& Runtime::Current() {
  if (Runtime* r = gRuntime.load(std::memory_order_acquire)) return *r;
  std::lock_guard<std::mutex> lock(gRuntimeMutex);
  Runtime* r = gRuntime.load(std::memory_order_relaxed);
  if (!r) {
    r = new Runtime();
    gRuntime.store(r, std::memory_order_release);
  }
  return *r;
}

void Runtime::Shutdown() {
  std::lock_guard<std::mutex> lock(gRuntimeMutex);
  delete gRuntime.exchange(nullptr);
}

void Runtime::SetUserManagerFactory(UserManagerFactory factory) {
  std::lock_guard<std::mutex> lock(gRuntimeMutex);
  gUserManagerFactory = std::move(factory);
}

uint32_t Runtime::IpcMessage() {
  return registeredMessage_ != 0 ? registeredMessage_ : queue_->GetMessageId();
}

UserManager& Runtime::Users() {
  if (!usersOpen_) {
    std::string folder = paths_.hotSyncDataDir.substr(0, kPathCapacity - 1);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    usersOpenResult_ = users_->Init(folder);
    usersOpen_ = usersOpenResult_ != 0;
  }
  return *users_;
}

int32_t Runtime::AbandonUserChanges(int32_t* errorCode) {
  if (!usersOpen_) {
    if (errorCode) *errorCode = kErrUserManagerNotOpen;
    return 0;
  }
  users_->Uninit();
  usersOpen_ = false;
  Users();
  if (errorCode) *errorCode = usersOpen_ ? 0 : kErrUserManagerNotOpen;
  return usersOpenResult_;
}

uint32_t Runtime::NextRandom() {
  random_ = random_ * 1103515245u + 12345u;
  return random_;
}

}  // namespace fl::qlutil
