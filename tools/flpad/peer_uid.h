// Who holds the other end of a loopback TCP connection: the user that owns
// the peer's socket, asked of the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG) by the connection's exact addresses and ports. flpad
// counts each local user's connections apart with it, so that one user
// cannot take the connections another needs.
//
// One question names one socket: the kernel finds it by its addresses, as it
// finds the socket a packet is for, so the answer takes the same time
// however many sockets the machine holds. An IPv4 connection whose client
// socket is an IPv6 one (::ffff:127.0.0.1) is found as well. A reply that
// does not describe exactly the socket asked for is not trusted.
#pragma once

#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <span>

namespace fl::flpad {

// The owner of the socket at `peer` that is connected to `local` (both ends
// of one accepted connection, IPv4 or IPv6), or nullopt when the kernel
// knows no such socket or cannot be asked. Waits at most 100 ms.
std::optional<uint32_t> PeerUid(const sockaddr_storage& local, const sockaddr_storage& peer);
std::optional<uint32_t> PeerUid(const sockaddr_in& local, const sockaddr_in& peer);

// The owner a reply of the kernel's socket diagnostics gives for the socket
// `wanted` of `family` (AF_INET: the address in the first word of each
// address field; AF_INET6: in all four): nullopt when the reply is cut
// short, is an error, or describes another socket.
std::optional<uint32_t> UidOfDiagReply(std::span<const uint8_t> reply, uint8_t family,
                                       const inet_diag_sockid& wanted);

}  // namespace fl::flpad
