/*
 * Puts the Desktop interface on top of the parts held in Impl, passing each call to one of them.
 * Calls on this process's own windows are answered from the window tables and the local pump, with
 * no I/O. Calls on another process's window first reread the peers' published tables to find the
 * owner's stem, then send a wire frame through the transport. A send waits in the pump until an
 * absolute monotonic deadline. A post is only queued, and a broadcast reaches this process's own
 * top-level windows first, then each peer that has top-level windows, one after another.
 */
#include "platform/desktop/system_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/desktop/system_folder.h"
#include "platform/desktop/system_handles.h"
#include "platform/desktop/system_messages.h"
#include "platform/desktop/system_posix.h"
#include "platform/desktop/system_pump.h"
#include "platform/desktop/system_transport.h"
#include "platform/desktop/system_windows.h"
#include "platform/desktop/window_records.h"
#include "platform/desktop/wire.h"

namespace fl::desktop {

using base::Duration;

// The parts of one process's desktop, set up in this order and taken down in
// the reverse one: the folder and this process's lock, the listening socket,
// the window tables (published at once), the pump, the registered names.
struct SystemDesktop::Impl {
  // Members are built in declaration order, so the folder and the inbox already exist when the
  // transport is built from them. A negative trustedUid falls back to the effective uid. The
  // lambda lets the tables close a peer's connection when they drop that peer.
  explicit Impl(const Options& options)
      : transport(folder, options.trustedUid >= 0 ? static_cast<uid_t>(options.trustedUid) : ::geteuid(), inbox),
        tables(folder, [this](const std::string& stem) { transport.ClosePeer(stem); }),
        pump(clock, tables, transport, inbox),
        names(folder) {
    // If this throws, the parts built so far are taken down in reverse order.
    if (!tables.Publish()) throw DesktopError(ErrnoText("cannot publish the window table"));
  }

  // Construction order is declaration order, so moving a member changes which parts exist when the
  // ones after it are built.
  base::SystemClock clock;
  DesktopFolder folder;
  Inbox inbox;
  Transport transport;
  WindowTables tables;
  Pump pump;
  MessageNames names;
};

SystemDesktop::SystemDesktop() : SystemDesktop(Options{}) {}
SystemDesktop::SystemDesktop(Options options) : impl_(std::make_unique<Impl>(options)) {}
SystemDesktop::~SystemDesktop() = default;

base::Clock& SystemDesktop::clock() { return impl_->clock; }
int32_t SystemDesktop::ProcessId() const { return impl_->folder.pid(); }
std::string SystemDesktop::SocketPath() const {
  return impl_->folder.path() + "/" + impl_->folder.stem() + ".sock";
}

// A child may only be placed under one of this process's own windows. Failing to take a handle or
// to add the window gives kNoWindow.
Hwnd SystemDesktop::CreateWindow(WindowShape windowShape) {
  Impl& m = *impl_;
  if (windowShape.parent != kNoWindow && !m.tables.IsOwn(windowShape.parent)) return kNoWindow;
  const Hwnd h = TakeHandle(m.folder, m.tables, windowShape.requestedHandle);
  if (h == kNoWindow || !m.tables.Add(h, std::move(windowShape))) return kNoWindow;
  return h;
}

bool SystemDesktop::DestroyWindow(Hwnd h) { return impl_->tables.Remove(h); }

// An own window answers without any file reads. A handle outside the valid range is refused before
// the peers' tables are reread.
bool SystemDesktop::IsWindow(Hwnd h) {
  Impl& m = *impl_;
  if (m.tables.IsOwn(h)) return true;
  if (h < kFirstHandle || h > kMaxHandle) return false;
  m.tables.RefreshPeers();
  return m.tables.FindPeerWindow(h, nullptr) != nullptr;
}

bool SystemDesktop::IsOwnWindow(Hwnd h) { return impl_->tables.IsOwn(h); }

std::vector<WindowInfo> SystemDesktop::EnumWindows() {
  impl_->tables.RefreshPeers();
  return impl_->tables.All();
}

std::optional<WindowInfo> SystemDesktop::GetWindowInfo(Hwnd h) {
  Impl& m = *impl_;
  if (!m.tables.IsOwn(h)) m.tables.RefreshPeers();
  return m.tables.Info(h);
}

// An own window returns its full content. For a peer's window only the text in that peer's
// published table is known, and an unknown handle gives an empty string.
std::string SystemDesktop::GetText(Hwnd h) {
  Impl& m = *impl_;
  if (auto w = m.tables.Own(h)) return w->content;
  m.tables.RefreshPeers();
  if (const WindowInfo* w = m.tables.FindPeerWindow(h, nullptr)) return w->text;
  return {};
}

bool SystemDesktop::SetText(Hwnd h, std::string_view text) {
  Impl& m = *impl_;
  std::shared_ptr<OwnWindow> w = m.tables.Own(h);
  if (!w) return false;
  m.tables.ApplyText(w, text);
  return true;
}

bool SystemDesktop::SetDiscoverableText(Hwnd h, std::string_view text) {
  return impl_->tables.SetDiscoverable(h, text);
}

// Returns 1 on success and 0 on any failure, and writes *result only on success.
int32_t SystemDesktop::Send(Hwnd to, const Message& msg, Duration timeout, int64_t* result) {
  Impl& m = *impl_;
  Message copy;
  const Message* mp = &msg;
  // For kSetText the text is cut at its first NUL before the size check. The message is copied
  // only in that case, so the usual path makes no copy.
  if (msg.id == kSetText && msg.text.find('\0') != std::string::npos) {
    copy = msg;
    copy.text = CutAtNul(msg.text);
    mp = &copy;
  }
  if (mp->text.size() > kMaxTextBytes) return 0;
  if (m.tables.IsOwn(to)) {
    // A local send calls the handler directly, nested inside the current dispatch. Once the depth
    // reaches kMaxNesting it is refused instead of going deeper.
    if (m.pump.depth() >= kMaxNesting) return 0;
    const SendResult r = m.pump.DispatchLocal(to, *mp);
    if (r.ok && result) *result = r.value;
    return r.ok ? 1 : 0;
  }
  if (to < kFirstHandle || to > kMaxHandle) return 0;
  // The deadline is taken as absolute monotonic nanoseconds so it can cross to the peer. A
  // negative timeout counts as zero, so a timeout of -5 ms gives a deadline of now.
  const int64_t deadlineNs = MonotonicNs() + std::max<int64_t>(0, timeout.count());
  std::string s;
  // The peers' files are reread only when the window's last known owner has no live connection,
  // which spares a folder scan on repeat sends to the same process.
  const std::string* owner = m.tables.LastOwnerOf(to);
  if (owner && m.transport.Connected(*owner)) {
    s = *owner;  // a live connection to its process: the process answers for the window
  } else {
    m.tables.RefreshPeers();
    if (!m.tables.FindPeerWindow(to, &s)) return 0;
  }
  wire::Frame f;
  f.kind = wire::FrameKind::kRequest;
  f.target = to;
  f.message = mp->id;
  f.wparam = mp->wparam;
  f.lparam = mp->lparam;
  f.text = mp->text;
  const SendResult r = m.pump.SendFrame(s, std::move(f), deadlineNs);
  if (r.ok && result) *result = r.value;
  return r.ok ? 1 : 0;
}

// An own window gets the message appended to the inbox's posted queue for the pump to deliver
// later. For a peer, true means only that the frame was written or queued on its connection.
bool SystemDesktop::Post(Hwnd to, const Message& msg) {
  Impl& m = *impl_;
  if (msg.text.size() > kMaxTextBytes) return false;
  if (m.tables.IsOwn(to)) {
    m.inbox.posted.push_back(PostedMessage{to, msg});
    return true;
  }
  if (to < kFirstHandle || to > kMaxHandle) return false;
  m.tables.RefreshPeers();
  std::string s;
  if (!m.tables.FindPeerWindow(to, &s)) return false;
  const uint64_t connId = m.transport.ConnTo(s);
  if (!connId) return false;
  wire::Frame f;
  f.kind = wire::FrameKind::kPost;
  f.target = to;
  f.message = msg.id;
  f.wparam = msg.wparam;
  f.lparam = msg.lparam;
  f.text = msg.text;
  return m.transport.WriteOrQueue(connId, wire::Encode(f));
}

// Each own top-level window that handled the message adds 1. Each peer adds its reply value
// clamped to 0..INT32_MAX, so a peer reporting 3 adds 3. The top-level list is copied because
// handlers may create or destroy windows during dispatch.
int32_t SystemDesktop::Broadcast(const Message& msg, Duration perReceiverTimeout) {
  Impl& m = *impl_;
  if (msg.text.size() > kMaxTextBytes) return 0;
  int32_t count = 0;
  for (Hwnd t : std::vector<Hwnd>(m.tables.TopLevel()))
    if (m.pump.DispatchLocal(t, msg).ok) ++count;
  m.tables.RefreshPeers();
  for (const auto& [pid, s] : m.tables.PeersWithTopLevel()) {
    wire::Frame f;
    f.kind = wire::FrameKind::kBroadcast;
    f.message = msg.id;
    f.wparam = msg.wparam;
    f.lparam = msg.lparam;
    f.text = msg.text;
    // Each peer gets its own deadline, taken just before its send, so a slow peer does not shorten
    // the wait of the peers after it.
    const int64_t deadlineNs = MonotonicNs() + std::max<int64_t>(0, perReceiverTimeout.count());
    const SendResult r = m.pump.SendFrame(s, std::move(f), deadlineNs);
    if (r.ok) count += static_cast<int32_t>(std::clamp<int64_t>(r.value, 0, INT32_MAX));
  }
  return count;
}

uint32_t SystemDesktop::RegisterMessage(std::string_view name) { return impl_->names.Register(name); }

bool SystemDesktop::PumpOnce() { return impl_->pump.HandlePending(); }
bool SystemDesktop::PumpWait(Duration maxWait) { return impl_->pump.Wait(maxWait); }
void SystemDesktop::Sleep(Duration d) { impl_->clock.SleepFor(d); }

TimerId SystemDesktop::SetTimer(Duration interval, std::function<void()> fn) {
  return impl_->pump.SetTimer(interval, std::move(fn));
}
bool SystemDesktop::KillTimer(TimerId id) { return impl_->pump.KillTimer(id); }
bool SystemDesktop::EnableTimer(TimerId id, bool enabled) { return impl_->pump.EnableTimer(id, enabled); }
bool SystemDesktop::SetTimerInterval(TimerId id, Duration interval) {
  return impl_->pump.SetTimerInterval(id, interval);
}

}  // namespace fl::desktop
