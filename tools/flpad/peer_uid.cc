#include "tools/flpad/peer_uid.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace fl::flpad {
namespace {

// A hexadecimal field of exactly `digits` digits.
template <class T>
std::optional<T> HexField(std::string_view text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel prints it (the 32-bit value
// of the network-order bytes), the port in hexadecimal.
bool ReadEndpoint(std::string_view text, uint32_t& address, uint16_t& port) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto a = HexField<uint32_t>(text.substr(0, colon), 8);
  const auto p = HexField<uint16_t>(text.substr(colon + 1), 4);
  if (!a || !p) return false;
  address = *a;
  port = *p;
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::vector<TcpSocketEntry> ParseTcpTable(std::string_view text) {
  std::vector<TcpSocketEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = Fields(text.substr(pos, end - pos));
    pos = end + 1;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    if (f.size() < 8) continue;
    TcpSocketEntry e;
    if (!ReadEndpoint(f[1], e.localAddress, e.localPort)) continue;
    if (!ReadEndpoint(f[2], e.remoteAddress, e.remotePort)) continue;
    uint32_t uid = 0;
    const auto [u, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (ec != std::errc() || u != f[7].data() + f[7].size()) continue;
    e.uid = uid;
    out.push_back(e);
  }
  return out;
}

std::optional<uint32_t> PeerUid(const sockaddr_in& local, const sockaddr_in& peer) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The peer's socket: its own end is our peer, its other end us.
  for (const TcpSocketEntry& e : ParseTcpTable(text)) {
    if (e.localAddress == peer.sin_addr.s_addr && e.localPort == ntohs(peer.sin_port) &&
        e.remoteAddress == local.sin_addr.s_addr && e.remotePort == ntohs(local.sin_port)) {
      return e.uid;
    }
  }
  return std::nullopt;
}

}  // namespace fl::flpad
