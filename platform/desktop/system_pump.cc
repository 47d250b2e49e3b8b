/*
 * Runs this process's side of messaging. Transport fills the shared Inbox with incoming sends and
 * posts, and the Pump drains it, calling window handlers through DispatchLocal while depth_ counts
 * how deeply handlers nest. HandlePending takes sends, then posts, then due timers. Wait polls the
 * transport between such rounds until something is handled or its time is up. An outgoing send
 * writes a frame, then waits in AwaitReply, where only incoming sends are handled, and each
 * handled incoming send is answered through Reply.
 */
#include "platform/desktop/system_pump.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/desktop/system_posix.h"

namespace fl::desktop {

using base::Duration;

namespace {

// Raises depth_ for the life of a handler call and lowers it on return or on an exception.
struct PumpDepthGuard {
  int32_t& d;
  explicit PumpDepthGuard(int32_t& depth) : d(depth) { ++d; }
  ~PumpDepthGuard() { --d; }
};

}  // namespace

Pump::Pump(base::Clock& clock, WindowTables& tables, Transport& transport, Inbox& inbox)
    : clock_(clock), tables_(tables), transport_(transport), inbox_(inbox) {}

SendResult Pump::DispatchLocal(Hwnd h, const Message& msg) {
  // Only windows the tables hold as own windows are dispatched; any other handle gives the default
  // result, a failure.
  std::shared_ptr<OwnWindow> w = tables_.Own(h);
  if (!w) return {};
  PumpDepthGuard guard(depth_);
  if (msg.id == kSetText) {
    tables_.ApplyText(w, msg.text);
    return {true, 1};
  }
  if (!w->onMessage) return {true, 0};
  // The handler is copied before the call, so the call keeps a callable even if the window's
  // onMessage is replaced meanwhile.
  MessageHandler handler = w->onMessage;
  return {true, handler(h, msg)};
}

// Handles the sent messages and broadcasts that have arrived, oldest first.
bool Pump::DispatchSent() {
  bool handled = false;
  while (!inbox_.sent.empty()) {
    // Each entry leaves the queue before it is handled, so a nested DispatchSent inside a handler
    // moves on to the next one instead of repeating it.
    IncomingSend in = std::move(inbox_.sent.front());
    inbox_.sent.pop_front();
    handled = true;
    // Expired sends count as handled but get no reply; the sender has already given up.
    if (in.deadlineNs != 0 && MonotonicNs() >= in.deadlineNs) continue;  // too late: never handled
    // At kMaxNesting the send gets a failed reply instead of nesting deeper.
    if (depth_ >= kMaxNesting) {
      Reply(in.connId, in.id, {}, in.deadlineNs);
      continue;
    }
    SendResult r;
    try {
      if (in.broadcast) {
        int64_t count = 0;
        // The top-level list is copied, so handlers that add or remove windows do not disturb the
        // loop. Only successful dispatches are counted.
        for (Hwnd t : std::vector<Hwnd>(tables_.TopLevel()))
          if (DispatchLocal(t, in.msg).ok) ++count;
        r = {true, count};
      } else {
        r = DispatchLocal(in.target, in.msg);
      }
    } catch (...) {
      // A throwing handler still answers its sender with a failure before the exception continues.
      Reply(in.connId, in.id, {}, in.deadlineNs);
      throw;
    }
    Reply(in.connId, in.id, r, in.deadlineNs);
  }
  return handled;
}

bool Pump::DispatchPosted() {
  bool handled = false;
  // Only the posts queued at the start are taken; posts that arrive during handlers wait for the
  // next round, so the loop always ends.
  std::size_t n = inbox_.posted.size();
  while (n-- > 0 && !inbox_.posted.empty()) {
    PostedMessage p = std::move(inbox_.posted.front());
    inbox_.posted.pop_front();
    DispatchLocal(p.target, p.msg);
    handled = true;
  }
  return handled;
}

bool Pump::HandlePending(bool takeIn) {
  if (takeIn) transport_.Poll(Duration{0});
  bool handled = DispatchSent();
  // Each step is called first in the expression, so it runs even when an earlier step already
  // handled something.
  handled = DispatchPosted() || handled;
  handled = FireTimers() || handled;
  return handled;
}

bool Pump::Wait(Duration maxWait) {
  if (HandlePending()) return true;
  // A negative maxWait counts as zero.
  const Duration deadline = clock_.Monotonic() + std::max(maxWait, Duration{0});
  for (;;) {
    Duration left = deadline - clock_.Monotonic();
    if (left.count() <= 0) return false;
    // The poll is shortened to the next timer's due time so that Wait can fire it: 100 ms left
    // with a timer due in 20 ms polls for 20 ms.
    if (auto due = NextTimerDue()) left = std::min(left, std::max(Duration{0}, *due - clock_.Monotonic()));
    transport_.Poll(left);
    // The poll has just read, so HandlePending skips its own poll.
    if (HandlePending(false)) return true;
  }
}

// Writes one frame; while the peer's buffer is full, keeps handling sent
// messages until the deadline. False when the frame could not be written.
bool Pump::WriteFrame(uint64_t connId, const std::string& bytes, int64_t deadlineNs, bool dispatchWhileWaiting) {
  for (;;) {
    switch (transport_.TryWrite(connId, bytes)) {
      case Transport::WriteStatus::kWritten:
        return true;
      case Transport::WriteStatus::kFailed:
        return false;
      case Transport::WriteStatus::kFull:
        break;
    }
    const int64_t left = deadlineNs - MonotonicNs();
    if (left <= 0) return false;
    // With dispatchWhileWaiting set, incoming sends are handled instead of sleeping, so they are
    // not held up behind this blocked write.
    if (dispatchWhileWaiting && !inbox_.sent.empty()) {
      DispatchSent();
      continue;
    }
    // Waits in slices of at most 50 ms. Passing connId asks the poll to wake when that connection
    // has room.
    transport_.Poll(Duration{std::min<int64_t>(left, 50'000'000)}, connId);
  }
}

void Pump::Reply(uint64_t connId, uint64_t id, SendResult r, int64_t deadlineNs) {
  wire::Frame f;
  f.kind = wire::FrameKind::kReply;
  f.id = id;
  f.target = r.ok ? 1 : 0;
  f.wparam = r.value;
  // A reply waits at most a second for room (and never past the sender's
  // deadline); the sender reads its replies whenever it waits, so a full
  // buffer means it stopped listening.
  const int64_t now = MonotonicNs();
  // The deadline is clamped between now and one second ahead: a deadline 3 s ahead becomes 1 s,
  // and a past or zero deadline allows a single try. Handling stays off, so no handler nests
  // inside a reply.
  WriteFrame(connId, wire::Encode(f), std::clamp(deadlineNs, now, now + 1'000'000'000), false);
}

// Waits for the reply of send `id`, handling sent messages meanwhile.
SendResult Pump::AwaitReply(uint64_t id, int64_t deadlineNs) {
  for (;;) {
    SendResult r;
    if (transport_.Replied(id, &r)) return r;
    const int64_t left = deadlineNs - MonotonicNs();
    if (left <= 0) {
      transport_.Forget(id);  // a reply that comes later is dropped
      return {};
    }
    if (!inbox_.sent.empty()) {
      DispatchSent();
      continue;
    }
    transport_.Poll(Duration{left});
  }
}

SendResult Pump::SendFrame(const std::string& stem, wire::Frame f, int64_t deadlineNs) {
  const uint64_t connId = transport_.ConnTo(stem);
  if (!connId) return {};
  // The reply is expected before the frame is written, so a reply read during WriteFrame's polls
  // is already recorded.
  f.id = transport_.Expect(connId);
  f.deadlineNs = deadlineNs;
  if (!WriteFrame(connId, wire::Encode(f), deadlineNs, true)) {
    transport_.Forget(f.id);
    return {};
  }
  return AwaitReply(f.id, deadlineNs);
}

TimerId Pump::SetTimer(Duration interval, std::function<void()> fn) {
  if (!fn) return 0;
  const TimerId id = nextTimer_++;
  TimerState t;
  // Intervals are never shorter than kMinTimerInterval.
  t.interval = std::max(interval, kMinTimerInterval);
  t.due = clock_.Monotonic() + t.interval;
  // The function is held by shared_ptr, so FireTimers can keep it alive while it runs even if
  // KillTimer erases the timer.
  t.fn = std::make_shared<std::function<void()>>(std::move(fn));
  timers_.emplace(id, std::move(t));
  return id;
}

bool Pump::EnableTimer(TimerId id, bool enabled) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second.enabled = enabled;
  // Re-enabling restarts the interval from now.
  if (enabled) it->second.due = clock_.Monotonic() + it->second.interval;
  return true;
}

bool Pump::SetTimerInterval(TimerId id, Duration interval) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second.interval = std::max(interval, kMinTimerInterval);
  it->second.due = clock_.Monotonic() + it->second.interval;
  return true;
}

bool Pump::FireTimers() {
  bool handled = false;
  std::vector<TimerId> ids;
  // The ids are collected first because callbacks may set or kill timers; each id is looked up
  // again before use.
  for (const auto& [id, t] : timers_) ids.push_back(id);
  for (TimerId id : ids) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    TimerState& t = it->second;
    const Duration now = clock_.Monotonic();
    // `running` keeps a callback that pumps messages from being re-entered by its own timer.
    if (!t.enabled || t.running || t.due > now) continue;
    t.running = true;
    // The next due time counts from now, so a late timer fires once rather than catching up missed
    // ticks.
    t.due = now + t.interval;
    std::shared_ptr<std::function<void()>> fn = t.fn;
    // Reset clears `running` even when the callback throws, and only when the timer still exists.
    struct Reset {
      std::map<TimerId, TimerState>& timers;
      TimerId id;
      ~Reset() {
        auto it = timers.find(id);
        if (it != timers.end()) it->second.running = false;
      }
    } reset{timers_, id};
    (*fn)();
    handled = true;
  }
  return handled;
}

std::optional<Duration> Pump::NextTimerDue() const {
  std::optional<Duration> best;
  for (const auto& [id, t] : timers_)
    if (t.enabled && !t.running && (!best || t.due < *best)) best = t.due;
  return best;
}

}  // namespace fl::desktop
