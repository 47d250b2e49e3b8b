// What the Sync Suite's objects over the handheld share, and nothing else:
// how a call starts (the connected session, its lock, the call's fault
// point), the Suite's error for a handheld status, database names as the
// handheld's bytes, open modes, and the release of an adapter's database.
// Private to this folder: no header outside it includes this one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/handheld/os.h"
#include "platform/hotsync_admin/suite_error.h"
#include "platform/syncsuite/session.h"

namespace fl::syncsuite {

// The session when a handheld is connected; raises kErrNotConnected
// otherwise.
std::shared_ptr<Session> RequireSession(std::shared_ptr<Session> s);

// How a query or system call starts: it holds the connected session and its
// lock for the whole call, then passes its fault point.
struct SessionCall {
  SessionCall(const std::shared_ptr<Session>& held, Call call) : s(RequireSession(held)), lock(s->Mutex()) {
    Faults().Check(call);
  }
  handheld::Device& Dev() const { return *s->Device(); }

  std::shared_ptr<Session> s;
  std::lock_guard<std::recursive_mutex> lock;
};

// A getter's value once its fault point has passed.
template <class T>
T Checked(Call call, T value) {
  Faults().Check(call);
  return value;
}

// Closes an adapter's database as the adapter goes and writes the handheld
// back; a failed write-back is reported by the next call that writes back
// (the files stay whole).
void CloseOnRelease(Session& session, handheld::OpenId ref);

// The adapter's ProgID must be the one of its kind.
void RequireProgId(std::string_view progId, std::string_view expected);

// The Suite's error for a handheld status.
[[noreturn]] void RaiseHandheld(handheld::Err e);
// Raises the Suite's error unless the status is kErrNone.
void Check(handheld::Err e);

// Writes back what the call changed.
void FlushDevice(handheld::Device& dev);

// A UTF-8 database name as the handheld's bytes: 1..31 characters of the
// code page, no NUL. Never cut.
std::string DeviceName(std::string_view utf8);

// The handheld's open mode for the Suite's.
uint16_t HandheldMode(int32_t mode);

// The database of that name; raises kErrNotFound when there is none.
handheld::LocalID FindOrRaise(handheld::Device& dev, std::string_view utf8Name);

}  // namespace fl::syncsuite
