/*
 * Carries frames between processes over Unix seqpacket sockets named "<stem>.sock" in the desktop
 * folder. The constructor binds and listens on this process's socket. ConnTo opens one outgoing
 * connection per peer stem, and the connections the listener accepts are incoming ones. Poll waits
 * on all sockets, accepts, flushes outboxes and reads frames. HandleFrame puts replies into
 * pending_ entries and puts requests, broadcasts and posts into the shared Inbox. TryWrite empties
 * a connection's outbox first so frames keep their order. Expect and Replied open and close each
 * send's wait for its reply.
 */
#include "platform/desktop/system_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/desktop/system_posix.h"
#include "platform/desktop/wire.h"

namespace fl::desktop {
namespace {

constexpr std::size_t kMaxConnections = 512;
// One frame, plus one byte to see an oversized one.
constexpr std::size_t kSlot = wire::kMaxFrameBytes + 1;
// recvmmsg takes up to this many frames per call; rx_ holds one kSlot-sized slot for each.
constexpr unsigned kBatch = 8;

}  // namespace

Transport::Transport(const DesktopFolder& folder, uid_t trustedUid, Inbox& inbox)
    : folder_(folder), trustedUid_(trustedUid), inbox_(inbox) {
  rx_.resize(kBatch * kSlot);
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw DesktopError(ErrnoText("cannot create the desktop socket"));
  const std::string name = folder_.stem() + ".sock";
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!folder_.Address(name, addr, len)) {
    CloseFd(listenFd_);
    throw DesktopError("desktop socket path too long");
  }
  // With umask 0077 the socket file is created without group or other access, and fchmodat then
  // sets 0600 explicitly.
  const mode_t old = ::umask(0077);
  const int rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len);
  ::umask(old);
  if (rc != 0) {
    const std::string what = ErrnoText("cannot bind the desktop socket");
    CloseFd(listenFd_);
    throw DesktopError(what);
  }
  ::fchmodat(folder_.fd(), name.c_str(), 0600, 0);
  if (::listen(listenFd_, 128) != 0) {
    const std::string what = ErrnoText("cannot listen on the desktop socket");
    CloseFd(listenFd_);
    throw DesktopError(what);
  }
}

Transport::~Transport() {
  // Posts still waiting get a second to leave, as they would from the
  // kernel's buffer.
  const int64_t until = MonotonicNs() + 1'000'000'000;
  std::vector<uint64_t> ids;
  for (const auto& [id, c] : conns_)
    if (!c.outbox.empty()) ids.push_back(id);
  for (uint64_t id : ids) {
    // While the outbox cannot be flushed, waits for room with polls of at most 1000 ms. Adding 1
    // ms keeps a short remainder from rounding to zero: 2.5 ms left polls for 3 ms.
    while (!Flush(id)) {
      auto it = conns_.find(id);
      const int64_t left = until - MonotonicNs();
      if (it == conns_.end() || left <= 0) break;
      pollfd p{it->second.fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 1000))) < 0 && errno != EINTR) break;
    }
  }
  for (auto& [id, c] : conns_) CloseFd(c.fd);
  CloseFd(listenFd_);
}

bool Transport::PeerTrusted(int fd) const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The peer is accepted only when SO_PEERCRED succeeds with a full ucred whose uid equals
  // trustedUid_.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == trustedUid_;
}

void Transport::CloseConn(uint64_t id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  CloseFd(it->second.fd);
  // The outgoing_ entry is removed only when it still names this connection.
  if (it->second.outgoing) {
    auto oc = outgoing_.find(it->second.stem);
    if (oc != outgoing_.end() && oc->second == id) outgoing_.erase(oc);
  }
  conns_.erase(it);
  // Sends still waiting on this connection end as failures, so AwaitReply stops at once instead of
  // waiting out its deadline.
  for (auto& [sid, p] : pending_)
    if (p.connId == id && !p.done) {
      p.done = true;
      p.ok = false;
    }
}

void Transport::ClosePeer(const std::string& stem) {
  auto oc = outgoing_.find(stem);
  if (oc != outgoing_.end()) CloseConn(oc->second);
}

uint64_t Transport::ConnTo(const std::string& stem) {
  // One outgoing connection per stem is reused for every send to that process.
  if (auto it = outgoing_.find(stem); it != outgoing_.end()) return it->second;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!folder_.Address(stem + ".sock", addr, len) ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || !PeerTrusted(fd)) {
    ::close(fd);
    return 0;
  }
  const uint64_t id = nextConnId_++;
  Conn& c = conns_[id];
  c.fd = fd;
  c.outgoing = true;
  c.stem = stem;
  outgoing_[stem] = id;
  return id;
}

void Transport::AcceptAll() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The limit counts every connection, outgoing ones included; refused peers are closed at once.
    if (!PeerTrusted(fd) || conns_.size() >= kMaxConnections) {
      ::close(fd);  // another user's peer, or too many: refused
      continue;
    }
    conns_[nextConnId_++].fd = fd;
  }
}

void Transport::HandleFrame(uint64_t connId, bool fromOutgoing, const char* data, std::size_t size) {
  std::optional<wire::Frame> f = wire::Decode(data, size);
  if (!f) return;  // malformed: dropped
  switch (f->kind) {
    case wire::FrameKind::kReply: {
      // A reply is taken only on an outgoing connection and for an unfinished send made on that
      // same connection.
      if (!fromOutgoing) return;
      auto it = pending_.find(f->id);
      if (it == pending_.end() || it->second.connId != connId || it->second.done) return;  // late
      it->second.done = true;
      it->second.ok = f->target == 1;
      it->second.result = f->wparam;
      return;
    }
    case wire::FrameKind::kRequest:
    case wire::FrameKind::kBroadcast:
      // Requests, broadcasts and posts are taken only from incoming connections.
      if (fromOutgoing) return;
      inbox_.sent.push_back(IncomingSend{connId, f->id, f->kind == wire::FrameKind::kBroadcast, f->target,
                                         Message{f->message, f->wparam, f->lparam, std::move(f->text)},
                                         f->deadlineNs});
      return;
    case wire::FrameKind::kPost:
      if (fromOutgoing) return;
      inbox_.posted.push_back(
          PostedMessage{f->target, Message{f->message, f->wparam, f->lparam, std::move(f->text)}});
      return;
  }
}

// Reads every frame that has arrived on a connection, several per call.
void Transport::ReadConn(uint64_t id) {
  for (;;) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    iovec iov[kBatch];
    mmsghdr mm[kBatch];
    // The headers are zeroed, and each header gets its own slot in rx_, so one call can fill up to
    // kBatch frames.
    std::memset(mm, 0, sizeof mm);
    for (unsigned i = 0; i < kBatch; ++i) {
      iov[i] = iovec{rx_.data() + i * kSlot, kSlot};
      mm[i].msg_hdr.msg_iov = &iov[i];
      mm[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(it->second.fd, mm, kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConn(id);
      return;
    }
    if (n == 0) {  // end of the stream
      CloseConn(id);
      return;
    }
    // Read once before the frames are handled.
    const bool outgoingConn = it->second.outgoing;
    for (int i = 0; i < n; ++i) {
      if (mm[i].msg_len == 0) {  // end of the stream
        CloseConn(id);
        return;
      }
      if (mm[i].msg_hdr.msg_flags & MSG_TRUNC) continue;  // oversized: dropped
      HandleFrame(id, outgoingConn, rx_.data() + static_cast<std::size_t>(i) * kSlot, mm[i].msg_len);
    }
    // Fewer than kBatch frames means the socket is drained; a full batch reads again.
    if (n < static_cast<int>(kBatch)) return;
  }
}

bool Transport::Poll(base::Duration timeout, uint64_t writeConn) {
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  // Entry 0 is the listening socket, marked with id 0 in `ids`.
  fds.push_back(pollfd{listenFd_, POLLIN, 0});
  ids.push_back(0);
  for (const auto& [id, c] : conns_) {
    short ev = POLLIN;
    // POLLOUT is asked only for writeConn or a non-empty outbox; otherwise every writable socket
    // would wake ppoll at once.
    if (id == writeConn || !c.outbox.empty()) ev |= POLLOUT;
    fds.push_back(pollfd{c.fd, ev, 0});
    ids.push_back(id);
  }
  // A negative timeout counts as zero. 1.5 s becomes {1, 500000000}.
  const int64_t ns = std::max<int64_t>(0, timeout.count());
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  int rc = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
  // On a timeout or an error, EINTR included, Poll returns false and does nothing else.
  if (rc <= 0) return false;
  bool writable = false;
  if (fds[0].revents & POLLIN) AcceptAll();
  for (std::size_t i = 1; i < fds.size(); ++i) {
    const short re = fds[i].revents;
    if (!re) continue;
    if (re & POLLOUT) {
      // True only when writeConn's outbox has emptied, so the caller's write can try again.
      if (Flush(ids[i]) && ids[i] == writeConn) writable = true;
    }
    if (re & (POLLIN | POLLHUP | POLLERR)) ReadConn(ids[i]);
    // conns_ is checked again because ReadConn may already have closed the connection.
    if ((re & (POLLHUP | POLLERR)) && conns_.count(ids[i])) {
      // Hung up with nothing more to read.
      ReadConn(ids[i]);
      CloseConn(ids[i]);
    }
  }
  return writable;
}

Transport::WriteStatus Transport::SendFrame(uint64_t connId, std::string_view bytes) {
  for (;;) {
    auto it = conns_.find(connId);
    if (it == conns_.end()) return WriteStatus::kFailed;
    const ssize_t n = ::send(it->second.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Any outcome other than a whole write, EINTR or a full buffer closes the connection.
    if (n == static_cast<ssize_t>(bytes.size())) return WriteStatus::kWritten;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WriteStatus::kFull;
    CloseConn(connId);
    return WriteStatus::kFailed;
  }
}

bool Transport::Flush(uint64_t connId) {
  for (;;) {
    auto it = conns_.find(connId);
    if (it == conns_.end()) return false;
    Conn& c = it->second;
    if (c.outbox.empty()) return true;
    if (SendFrame(connId, c.outbox.front()) != WriteStatus::kWritten) return false;
    // outboxBytes tracks the queued size that WriteOrQueue checks against kMaxOutboxBytes.
    c.outboxBytes -= c.outbox.front().size();
    c.outbox.pop_front();
  }
}

Transport::WriteStatus Transport::TryWrite(uint64_t connId, std::string_view bytes) {
  // Queued frames go first so this frame cannot pass them. A failed flush on a connection that is
  // still open means its buffer is full.
  if (!Flush(connId)) return conns_.count(connId) ? WriteStatus::kFull : WriteStatus::kFailed;
  return SendFrame(connId, bytes);
}

bool Transport::WriteOrQueue(uint64_t connId, std::string bytes) {
  switch (TryWrite(connId, bytes)) {
    case WriteStatus::kWritten: return true;
    case WriteStatus::kFailed: return false;
    case WriteStatus::kFull: break;
  }
  Conn& c = conns_.at(connId);
  // A frame over the cap is refused with false, and the connection stays open.
  if (c.outboxBytes + bytes.size() > kMaxOutboxBytes) return false;
  c.outboxBytes += bytes.size();
  c.outbox.push_back(std::move(bytes));
  return true;
}

uint64_t Transport::Expect(uint64_t connId) {
  const uint64_t id = nextSendId_++;
  // Each send gets a new id, and its entry records the connection, so a reply from any other
  // connection is ignored.
  pending_[id] = Pending{connId};
  return id;
}

bool Transport::Replied(uint64_t id, SendResult* out) {
  auto it = pending_.find(id);
  // An unknown id, forgotten or already read, counts as a finished failed send, so a waiting loop
  // stops.
  if (it == pending_.end()) {
    *out = {};
    return true;
  }
  if (!it->second.done) return false;
  *out = SendResult{it->second.ok, it->second.result};
  // The entry goes once it is read, so a second call for the same id reports a failure.
  pending_.erase(it);
  return true;
}

}  // namespace fl::desktop
