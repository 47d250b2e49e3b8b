// Fuzz target: the reader of the kernel's socket-diagnostics reply on
// arbitrary bytes. The first byte picks the family asked; an owner comes
// only from a reply long enough to hold a whole socket message.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/flpad/peer_uid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t family = (data[0] & 1) != 0 ? AF_INET6 : AF_INET;
  inet_diag_sockid wanted{};
  wanted.idiag_sport = htons(50000);
  wanted.idiag_dport = htons(8080);
  wanted.idiag_src[0] = htonl(INADDR_LOOPBACK);
  wanted.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  const std::span<const uint8_t> reply(data + 1, size - 1);
  if (fl::flpad::UidOfDiagReply(reply, family, wanted) && reply.size() < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    std::abort();
  return 0;
}
