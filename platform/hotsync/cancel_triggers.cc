/*
 * Creates the cancel marker from outside the run's thread. A signal handler records the signal and
 * creates the marker file. A timer thread creates the marker after a delay unless it is stopped
 * first. SignalGuard installs the handler for SIGINT and SIGTERM, shares the marker path with it
 * through a fixed global buffer, and restores the previous handlers when destroyed.
 */
#include "platform/hotsync/cancel_triggers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace fl::hotsync {

namespace {

volatile sig_atomic_t g_signalled = 0;
char g_markerPath[4096] = {0};

// Only async-signal-safe calls.
void OnCancelSignal(int) {
  g_signalled = 1;
  if (g_markerPath[0] != '\0') {
    // Without O_TRUNC an existing marker is left as it is.
    int fd = ::open(g_markerPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

void MakeCancelMarker(const std::filesystem::path& marker) {
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

SignalGuard::SignalGuard(bool active, const std::filesystem::path& marker) : active_(active) {
  if (!active_) return;
  g_signalled = 0;
  const std::string m = marker.string();
  // A path that does not fit the buffer with its terminator is not copied.
  if (m.size() < sizeof g_markerPath) std::memcpy(g_markerPath, m.c_str(), m.size() + 1);
  struct sigaction sa {};
  sa.sa_handler = OnCancelSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the process as usual
  ::sigaction(SIGINT, &sa, &oldInt_);
  ::sigaction(SIGTERM, &sa, &oldTerm_);
}

SignalGuard::~SignalGuard() {
  if (!active_) return;
  ::sigaction(SIGINT, &oldInt_, nullptr);
  ::sigaction(SIGTERM, &oldTerm_, nullptr);
  g_markerPath[0] = '\0';
}

bool SignalGuard::Signalled() const { return active_ && g_signalled != 0; }

CancelTimer::CancelTimer(base::Duration after, std::filesystem::path marker) : marker_(std::move(marker)) {
  thread_ = std::thread([this, after] {
    std::unique_lock<std::mutex> lock(mu_);
    // wait_for returns true when stop_ was set before the span ran out, so a timer destroyed in
    // time never makes the marker.
    if (cv_.wait_for(lock, after, [this] { return stop_; })) return;
    MakeCancelMarker(marker_);
  });
}

CancelTimer::~CancelTimer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace fl::hotsync
