// Who holds the other end of a loopback TCP connection: the user that owns
// the peer's socket, as the kernel's table of TCP sockets (/proc/net/tcp)
// shows it. flpad counts each local user's connections apart with it, so
// that one user cannot take the connections another needs. It reads the
// table only; a line it cannot read is skipped, never trusted.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fl::flpad {

// One line of the table. Addresses are as a sockaddr_in holds them
// (network byte order), ports as numbers.
struct TcpSocketEntry {
  uint32_t localAddress = 0;
  uint16_t localPort = 0;
  uint32_t remoteAddress = 0;
  uint16_t remotePort = 0;
  uint32_t uid = 0;
};

// The entries of the table's text (its heading line and any line that does
// not read are skipped).
std::vector<TcpSocketEntry> ParseTcpTable(std::string_view text);

// The owner of the socket at `peer` that is connected to `local` (both ends
// of one accepted connection), or nullopt when the table cannot be read or
// holds no such socket.
std::optional<uint32_t> PeerUid(const sockaddr_in& local, const sockaddr_in& peer);

}  // namespace fl::flpad
