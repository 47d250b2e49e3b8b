// What cancels a running HotSync from outside hotsync's own thread.
//
// A cancel shows itself as the cancel marker beside the session file
// (session.h). These triggers make that marker themselves, at the moment
// they fire, whatever hotsync's thread is doing: an in-process conduit may
// keep that thread busy for its whole session, yet learns of the cancel
// through IsHotSyncCancelling(). They touch nothing but the marker; the run
// notices the marker (or asks Signalled()) when its thread next polls.
#pragma once

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"

namespace fl::hotsync {

// Creates the cancel marker (an empty file, mode 0600); an existing marker
// is left as it is.
void MakeCancelMarker(const std::filesystem::path& marker);

// While it lives (and is active), SIGINT and SIGTERM cancel the HotSync:
// the handler makes the marker. A second signal ends the process as usual.
// One guard at a time per process.
class SignalGuard {
 public:
  SignalGuard(bool active, const std::filesystem::path& marker);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  bool Signalled() const;

 private:
  bool active_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Makes the marker when a real-time span has passed, from a thread of its
// own; destroying the timer first stops it.
class CancelTimer {
 public:
  CancelTimer(base::Duration after, std::filesystem::path marker);
  ~CancelTimer();
  CancelTimer(const CancelTimer&) = delete;
  CancelTimer& operator=(const CancelTimer&) = delete;

 private:
  std::filesystem::path marker_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fl::hotsync
