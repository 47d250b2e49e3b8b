/*
 * Provides the checks applied to each request: a random session token, a token comparison whose
 * time depends only on the two sizes, a check that the Host header names the loopback address with
 * the right port, and a lookup of one key in a request target's query.
 */
#include "tools/flpad/request_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <string>

namespace fl::flpad {

std::string NewToken() {
  uint8_t bytes[32];
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("/dev/urandom: cannot be opened");
  size_t got = 0;
  // A read may return fewer bytes than asked; EINTR is retried, while end of file or another error
  // closes the descriptor and throws.
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("/dev/urandom: cannot be read");
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    // The high nibble comes first: byte 0xa5 becomes "a5".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool TokenMatches(std::string_view token, std::string_view given) {
  // An empty token matches nothing, so an unset token admits no request.
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    // Every byte is compared, with no early exit, so the time does not show where a difference
    // lies.
    diff |= static_cast<unsigned char>(token[i] ^ given[i]);
  }
  return diff == 0;
}

bool HostAllowed(std::string_view host, uint16_t port) {
  // The last colon separates the port: "LocalHost:8080" gives name "localhost" after lowering and
  // digits "8080".
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string name(host.substr(0, colon));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name != "127.0.0.1" && name != "localhost") return false;
  const std::string_view digits = host.substr(colon + 1);
  // More than five digits cannot be a 16-bit port and are refused before parsing; from_chars
  // accepts no sign, so "+80" fails.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && value == port;
}

std::string QueryValue(std::string_view target, std::string_view key) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  // The fragment is cut off before the query's pairs are read.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    // The first pair with the key wins; a key without '=' gives "". E.g. with key "n",
    // "/ink?token=ab&n=1" skips "token=ab" and returns "1".
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace fl::flpad
