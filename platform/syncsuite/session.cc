// The process's current Sync Suite session.
#include "platform/syncsuite/session.h"

#include <mutex>

#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

namespace {

// Function-local statics are built on first use, so the slot and its lock exist before any caller,
// whatever the order of static initialisation.
std::mutex& SessionMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<Session>& SessionSlot() {
  static std::shared_ptr<Session> s;
  return s;
}

}  // namespace

Session::Session(handheld::Device* device, SyncInformation sync)
    : device_(device), sync_(std::move(sync)) {}

void SetCurrentSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(SessionMutex());
  SessionSlot() = std::move(session);
}

// Returns a copy taken under the lock, so the caller keeps the session alive after it is replaced.
std::shared_ptr<Session> CurrentSession() {
  std::lock_guard lock(SessionMutex());
  return SessionSlot();
}

}  // namespace fl::syncsuite
