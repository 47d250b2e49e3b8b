// The real desktop: one per process, shared by every library of the process
// (Current() opens it on first use).
//
// Everything lives in the private folder RuntimeFolder()/desktop (mode 0700):
//   <stem>.lock   held locked (flock) by its process for its whole life;
//                 <stem> is "<pid>-<16 hex digits of a start nonce>"
//   <stem>.sock   the process's listening socket (SOCK_SEQPACKET, mode 0600)
//   <stem>.win    the process's published window table, rewritten whole
//                 (temporary name, then rename) on every change: for each
//                 window its handle, parent, class name and discoverable text
//   handles       the next free handle, read and advanced under an flock
//   messages      the registered message names and numbers (under
//                 messages.lock, rewritten whole on every new name)
// A process whose lock can be taken has ended: any process that notices it
// removes its files, and its windows are never listed or trusted again.
// A peer of another user is refused (SO_PEERCRED on both ends); a frame that
// is malformed or longer than allowed is dropped without any effect.
// Deadlines cross processes as absolute times of the machine's monotonic
// clock, so this desktop runs on the system clock.
//
// The parts, one file each: the folder and the liveness of its processes
// (system_folder), the window tables (system_windows), window handles
// (system_handles), sockets and frames (system_transport), the message loop
// and the waits of a send (system_pump), registered message names
// (system_messages); this file puts them behind the Desktop interface.
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/desktop/desktop.h"

namespace fl::desktop {

class SystemDesktop final : public Desktop {
 public:
  struct Options {
    // The user whose peers are accepted; -1 (the default) means the effective
    // user of this process. Tests set another one to see refusals.
    int64_t trustedUid = -1;
  };

  // Opens this process's desktop in RuntimeFolder()/desktop. Throws
  // DesktopError when the folder, the lock or the socket cannot be set up.
  SystemDesktop();
  explicit SystemDesktop(Options options);
  ~SystemDesktop() override;
  SystemDesktop(const SystemDesktop&) = delete;
  SystemDesktop& operator=(const SystemDesktop&) = delete;

  base::Clock& clock() override;
  int32_t ProcessId() const override;
  Hwnd CreateWindow(WindowShape windowShape) override;
  bool DestroyWindow(Hwnd h) override;
  bool IsWindow(Hwnd h) override;
  bool IsOwnWindow(Hwnd h) override;
  std::vector<WindowInfo> EnumWindows() override;
  std::optional<WindowInfo> GetWindowInfo(Hwnd h) override;
  std::string GetText(Hwnd h) override;
  bool SetText(Hwnd h, std::string_view text) override;
  bool SetDiscoverableText(Hwnd h, std::string_view text) override;
  int32_t Send(Hwnd to, const Message& msg, base::Duration timeout,
               int64_t* result = nullptr) override;
  bool Post(Hwnd to, const Message& msg) override;
  int32_t Broadcast(const Message& msg, base::Duration perReceiverTimeout) override;
  uint32_t RegisterMessage(std::string_view name) override;
  bool PumpOnce() override;
  bool PumpWait(base::Duration maxWait) override;
  void Sleep(base::Duration d) override;
  TimerId SetTimer(base::Duration interval, std::function<void()> fn) override;
  bool KillTimer(TimerId id) override;
  bool EnableTimer(TimerId id, bool enabled) override;
  bool SetTimerInterval(TimerId id, base::Duration interval) override;

  // The path of this process's listening socket (tests and benchmarks).
  std::string SocketPath() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fl::desktop
