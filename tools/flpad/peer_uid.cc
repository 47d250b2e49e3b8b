#include "tools/flpad/peer_uid.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fl::flpad {
namespace {

// An address of the socket id as an IPv6 one: an IPv4 address becomes
// ::ffff:a.b.c.d, so the two ways of naming one loopback socket compare
// equal.
void AsIpv6(const __be32 (&in)[4], bool ipv4, uint8_t (&out)[16]) {
  if (!ipv4) {
    std::memcpy(out, in, 16);
    return;
  }
  std::memset(out, 0, 16);
  out[10] = out[11] = 0xff;
  std::memcpy(out + 12, &in[0], 4);
}

bool IsMapped(const uint8_t (&a)[16]) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a, kPrefix, sizeof kPrefix) == 0;
}

bool SameSocket(const inet_diag_sockid& a, bool aIpv4, const inet_diag_sockid& b, bool bIpv4) {
  if (a.idiag_sport != b.idiag_sport || a.idiag_dport != b.idiag_dport) return false;
  uint8_t as[16], ad[16], bs[16], bd[16];
  AsIpv6(a.idiag_src, aIpv4, as);
  AsIpv6(a.idiag_dst, aIpv4, ad);
  AsIpv6(b.idiag_src, bIpv4, bs);
  AsIpv6(b.idiag_dst, bIpv4, bd);
  return std::memcmp(as, bs, 16) == 0 && std::memcmp(ad, bd, 16) == 0;
}

// The calling thread's socket to the kernel's socket diagnostics, opened
// on first use and closed with the thread.
class DiagSocket {
 public:
  ~DiagSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Fd() {
    if (fd_ < 0) {
      fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
      const timeval limit{0, 100000};
      if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd_;
  }
  // After a failure the socket may hold a late reply: the next question
  // gets a new one.
  void Drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One exact question for the socket `id` of `family`.
std::optional<uint32_t> Ask(uint8_t family, const inet_diag_sockid& id) {
  thread_local DiagSocket diag;
  const int fd = diag.Fd();
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // no dump: the one socket
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id = id;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message)) {
    diag.Drop();
    return std::nullopt;
  }
  alignas(nlmsghdr) uint8_t reply[4096];
  ssize_t n;
  do {
    n = ::recv(fd, reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    diag.Drop();
    return std::nullopt;
  }
  // The kernel answers an exact question with one message: the socket, or
  // an error (no such socket), and nothing after it.
  return UidOfDiagReply(std::span<const uint8_t>(reply, static_cast<size_t>(n)), family, id);
}

}  // namespace

std::optional<uint32_t> UidOfDiagReply(std::span<const uint8_t> reply, uint8_t family,
                                       const inet_diag_sockid& wanted) {
  nlmsghdr header;
  if (reply.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, reply.data(), sizeof header);
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len > reply.size() ||
      header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  inet_diag_msg msg;
  std::memcpy(&msg, reply.data() + NLMSG_HDRLEN, sizeof msg);
  if (msg.idiag_family != AF_INET && msg.idiag_family != AF_INET6) return std::nullopt;
  if (!SameSocket(msg.id, msg.idiag_family == AF_INET, wanted, family == AF_INET)) return std::nullopt;
  return msg.idiag_uid;
}

std::optional<uint32_t> PeerUid(const sockaddr_storage& local, const sockaddr_storage& peer) {
  if (local.ss_family != peer.ss_family) return std::nullopt;
  // The peer's socket: its own end is our peer, its other end us.
  inet_diag_sockid id{};
  if (peer.ss_family == AF_INET) {
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    id.idiag_sport = p.sin_port;
    id.idiag_dport = l.sin_port;
    id.idiag_src[0] = p.sin_addr.s_addr;
    id.idiag_dst[0] = l.sin_addr.s_addr;
    if (auto uid = Ask(AF_INET, id)) return uid;
    // A client's IPv6 socket talking to an IPv4 address, asked as such.
    inet_diag_sockid mapped = id;
    for (auto* a : {&mapped.idiag_src, &mapped.idiag_dst}) {
      (*a)[3] = (*a)[0];
      (*a)[0] = 0;
      (*a)[1] = 0;
      (*a)[2] = htonl(0xffff);
    }
    return Ask(AF_INET6, mapped);
  }
  if (peer.ss_family == AF_INET6) {
    const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
    id.idiag_sport = p.sin6_port;
    id.idiag_dport = l.sin6_port;
    std::memcpy(id.idiag_src, &p.sin6_addr, 16);
    std::memcpy(id.idiag_dst, &l.sin6_addr, 16);
    if (auto uid = Ask(AF_INET6, id)) return uid;
    uint8_t src[16], dst[16];
    std::memcpy(src, &p.sin6_addr, 16);
    std::memcpy(dst, &l.sin6_addr, 16);
    if (!IsMapped(src) || !IsMapped(dst)) return std::nullopt;
    inet_diag_sockid plain{};
    plain.idiag_sport = id.idiag_sport;
    plain.idiag_dport = id.idiag_dport;
    std::memcpy(&plain.idiag_src[0], src + 12, 4);
    std::memcpy(&plain.idiag_dst[0], dst + 12, 4);
    return Ask(AF_INET, plain);
  }
  return std::nullopt;
}

std::optional<uint32_t> PeerUid(const sockaddr_in& local, const sockaddr_in& peer) {
  sockaddr_storage l{}, p{};
  std::memcpy(&l, &local, sizeof local);
  std::memcpy(&p, &peer, sizeof peer);
  return PeerUid(l, p);
}

}  // namespace fl::flpad
