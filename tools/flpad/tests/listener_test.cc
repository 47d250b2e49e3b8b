// flpad's door: every connection is served on its own, a head that does not
// come in time or is too long is refused, a screen refusal is answered 403
// before anything is served, and a client holds no more than its share of
// connections.
#include "tools/flpad/listener.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/flpad/peer_uid.h"

namespace fl::flpad {
namespace {

using namespace std::chrono_literals;

// A client socket connected to the listener. Every read waits at most
// 20 s: only a fault makes one wait that long.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void Send(int fd, std::string_view text) {
  EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// What the server sends until it closes the connection.
std::string Answer(int fd) {
  std::string out;
  char buf[1024];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

constexpr char kRequest[] = "GET /page?token=t HTTP/1.1\r\nHost: here\r\n\r\n";

class ListenerTest : public ::testing::Test {
 protected:
  void Start(Listener::Limits limits) {
    listener_ = std::make_unique<Listener>(0, limits);
    thread_ = std::thread([this] {
      listener_->Run(
          [this](const Listener::Head& head) {
            std::lock_guard lock(mutex_);
            screened_.push_back(head.target + " " + head.host);
            return head.target.find("token=t") != std::string::npos;
          },
          [this](httplib::Stream& stream) {
            // A request for "/kept..." keeps the connection; "/more" is read
            // to its end first, as a server reads a body.
            std::string line;
            char c;
            while (stream.read(&c, 1) == 1 && c != '\n') line += c;
            for (std::string rest; rest.size() < 4 || rest.compare(rest.size() - 4, 4, "\r\n\r\n") != 0;) {
              if (stream.read(&c, 1) != 1) return false;
              rest += c;
            }
            ++served_;
            const bool keep = line.find(" /kept") != std::string::npos;
            stream.write(keep ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
                              : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            return keep;
          });
    });
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    if (thread_.joinable()) thread_.join();
    listener_.reset();
  }
  // Waits until `n` connections are open.
  void WaitForOpen(std::size_t n) {
    while (listener_->OpenConnections() != n) std::this_thread::yield();
  }

  std::unique_ptr<Listener> listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> screened_;
  std::atomic<int> served_{0};
};

// Connections that send nothing hold none of the others up.
TEST_F(ListenerTest, EachConnectionIsServedOnItsOwn) {
  Start({.perClient = 16, .total = 64, .headTime = 60s});
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(Connect(listener_->Port()));
  WaitForOpen(12);
  const int fd = Connect(listener_->Port());
  Send(fd, kRequest);
  EXPECT_EQ(Answer(fd), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  std::lock_guard lock(mutex_);
  EXPECT_EQ(screened_.back(), "/page?token=t here");
  for (const int i : idle) ::close(i);
}

// A kept connection carries one request after another, those sent at once
// included, and is closed quietly when nothing more comes.
TEST_F(ListenerTest, AKeptConnectionCarriesRequestsUntilItIsIdle) {
  Start({.perClient = 16, .total = 64, .headTime = 300ms});
  const int fd = Connect(listener_->Port());
  constexpr char kKept[] = "GET /kept?token=t HTTP/1.1\r\nHost: here\r\n\r\n";
  constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  for (int i = 0; i < 3; ++i) {
    Send(fd, kKept);
    char buf[sizeof kOk - 1];
    ASSERT_EQ(::recv(fd, buf, sizeof buf, MSG_WAITALL), static_cast<ssize_t>(sizeof buf));
    EXPECT_EQ(std::string(buf, sizeof buf), kOk);
  }
  // Two at once: both answered, in order, on the same connection.
  Send(fd, std::string(kKept) + kKept);
  std::string two(2 * (sizeof kOk - 1), '\0');
  ASSERT_EQ(::recv(fd, two.data(), two.size(), MSG_WAITALL), static_cast<ssize_t>(two.size()));
  EXPECT_EQ(two, std::string(kOk) + kOk);
  EXPECT_EQ(listener_->OpenConnections(), 1u);
  // Idle: closed without an answer.
  EXPECT_EQ(Answer(fd), "");
  EXPECT_EQ(served_, 5);
}

// The head must be whole in time however the client trickles it, and no
// longer than the limit; a refused screen is answered before anything is
// served.
TEST_F(ListenerTest, HeadsThatComeTooSlowlyOrAreTooLongOrRefusedAreAnswered) {
  Start({.perClient = 16, .total = 64, .headTime = 200ms, .headBytes = 64});
  const int slow = Connect(listener_->Port());
  Send(slow, "GET /page?token=t HTTP/1.1\r\n");
  EXPECT_EQ(Answer(slow).substr(0, 21), "HTTP/1.1 408 Request ");
  const int idle = Connect(listener_->Port());
  EXPECT_EQ(Answer(idle).substr(0, 21), "HTTP/1.1 408 Request ");
  const int longHead = Connect(listener_->Port());
  Send(longHead, "GET /" + std::string(100, 'a') + " HTTP/1.1\r\n");
  EXPECT_EQ(Answer(longHead).substr(0, 13), "HTTP/1.1 431 ");
  const int refused = Connect(listener_->Port());
  Send(refused, "GET /page HTTP/1.1\r\nHost: here\r\n\r\n");
  EXPECT_EQ(Answer(refused).substr(0, 13), "HTTP/1.1 403 ");
  EXPECT_EQ(served_, 0);
}

// A client (the user owning the peer's socket) holds at most its share; a
// connection over it is refused at once, and a place freed is taken again.
TEST_F(ListenerTest, AClientHoldsNoMoreThanItsShare) {
  Start({.perClient = 2, .total = 64, .headTime = 60s});
  const int a = Connect(listener_->Port());
  const int b = Connect(listener_->Port());
  WaitForOpen(2);
  const int over = Connect(listener_->Port());
  EXPECT_EQ(Answer(over).substr(0, 13), "HTTP/1.1 503 ");
  ::close(a);
  WaitForOpen(1);
  const int fd = Connect(listener_->Port());
  Send(fd, kRequest);
  EXPECT_EQ(Answer(fd).substr(0, 15), "HTTP/1.1 200 OK");
  ::close(b);
}

// Another local user holding all of their share does not take the owner's:
// run as root, a child becomes "nobody" and fills its share.
TEST_F(ListenerTest, AnotherUserCannotTakeTheOwnersShare) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Start({.perClient = 4, .total = 64, .headTime = 60s});
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const uint16_t port = listener_->Port();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(2);
    }
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    if (::read(done[0], &c, 1) < 0) ::_exit(4);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  WaitForOpen(4);
  for (int i = 0; i < 3; ++i) {
    const int fd = Connect(port);
    Send(fd, kRequest);
    EXPECT_EQ(Answer(fd).substr(0, 15), "HTTP/1.1 200 OK");
  }
  ASSERT_EQ(::write(done[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// A loopback server on `family`'s loopback address (any free port).
int LoopbackServer(int family, sockaddr_storage& at) {
  const int server = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  at = {};
  socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(at);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(at);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
  }
  if (::bind(server, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(server, 8) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    ::close(server);
    return -1;
  }
  return server;
}

// A client socket of `family` connected to `text` (an address of that
// family) at `port`.
int ConnectTo(int family, const char* text, uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage to{};
  socklen_t len;
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(to);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &a.sin_addr);
    len = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(to);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &a.sin6_addr);
    len = sizeof a;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(const sockaddr_storage& a) {
  return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

// The owner of the peer of the next connection the server accepts.
std::optional<uint32_t> OwnerOfNext(int server) {
  sockaddr_storage peer{}, local{};
  socklen_t len = sizeof peer;
  const int accepted = ::accept(server, reinterpret_cast<sockaddr*>(&peer), &len);
  if (accepted < 0) return std::nullopt;
  len = sizeof local;
  ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &len);
  const std::optional<uint32_t> uid = PeerUid(local, peer);
  // The other way round names no socket of a client.
  EXPECT_EQ(PeerUid(peer, peer), std::nullopt);
  ::close(accepted);
  return uid;
}

// The owner of the client's socket is found by the connection's exact
// addresses: an IPv4 client, an IPv6 client of the IPv4 server
// (::ffff:127.0.0.1), and an IPv6 client of an IPv6 server; run as root, the
// clients are also made by "nobody" in a child.
TEST(PeerUid, TheOwnerOfTheOtherEndIsFoundForEachKindOfClient) {
  sockaddr_storage at4{}, at6{};
  const int server4 = LoopbackServer(AF_INET, at4);
  ASSERT_GE(server4, 0);
  const int server6 = LoopbackServer(AF_INET6, at6);  // -1 on a machine without IPv6
  struct Client {
    const char* what;
    int family;
    const char* address;
    int server;
    uint16_t port;
  };
  std::vector<Client> clients = {{"IPv4", AF_INET, "127.0.0.1", server4, PortOf(at4)},
                                 {"IPv6 to IPv4", AF_INET6, "::ffff:127.0.0.1", server4, PortOf(at4)}};
  if (server6 >= 0) clients.push_back({"IPv6", AF_INET6, "::1", server6, PortOf(at6)});
  std::vector<uid_t> users = {::geteuid()};
  if (::geteuid() == 0) users.push_back(65534);
  for (const uid_t user : users) {
    for (const Client& c : clients) {
      SCOPED_TRACE(std::string(c.what) + " client of uid " + std::to_string(user));
      int fd = -1;
      pid_t child = -1;
      int done[2] = {-1, -1};
      if (user == ::geteuid()) {
        fd = ConnectTo(c.family, c.address, c.port);
        ASSERT_GE(fd, 0);
      } else {
        ASSERT_EQ(::pipe(done), 0);
        child = ::fork();
        if (child == 0) {
          ::close(done[1]);
          if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
          if (ConnectTo(c.family, c.address, c.port) < 0) ::_exit(2);
          char byte;
          ::_exit(::read(done[0], &byte, 1) < 0 ? 3 : 0);
        }
      }
      EXPECT_EQ(OwnerOfNext(c.server), user);
      if (fd >= 0) ::close(fd);
      if (child > 0) {
        ::close(done[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        ::close(done[0]);
      }
    }
  }
  ::close(server4);
  if (server6 >= 0) ::close(server6);
}

// The reader of the kernel's reply trusts only a whole message about the
// very socket asked for.
TEST(PeerUid, AReplyIsTrustedOnlyForTheSocketAskedFor) {
  inet_diag_sockid wanted{};
  wanted.idiag_sport = htons(50000);
  wanted.idiag_dport = htons(8080);
  wanted.idiag_src[0] = htonl(INADDR_LOOPBACK);
  wanted.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  auto reply = [&](uint8_t family, inet_diag_sockid id, uint16_t type = SOCK_DIAG_BY_FAMILY) {
    struct {
      nlmsghdr header;
      inet_diag_msg msg;
    } r{};
    r.header.nlmsg_len = sizeof r;
    r.header.nlmsg_type = type;
    r.msg.idiag_family = family;
    r.msg.id = id;
    r.msg.idiag_uid = 1000;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
  };
  inet_diag_sockid mapped = wanted;
  for (auto* a : {&mapped.idiag_src, &mapped.idiag_dst}) {
    (*a)[0] = 0;
    (*a)[2] = htonl(0xffff);
    (*a)[3] = htonl(INADDR_LOOPBACK);
  }
  inet_diag_sockid otherPort = wanted;
  otherPort.idiag_sport = htons(50001);
  inet_diag_sockid otherAddress = wanted;
  otherAddress.idiag_src[0] = htonl(0x7f000002);
  const std::vector<uint8_t> whole = reply(AF_INET, wanted);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> uid;
  };
  const Case cases[] = {
      {"the socket", whole, 1000},
      {"its IPv6 client socket", reply(AF_INET6, mapped), 1000},
      {"another port", reply(AF_INET, otherPort), std::nullopt},
      {"another address", reply(AF_INET, otherAddress), std::nullopt},
      {"an error", reply(AF_INET, wanted, NLMSG_ERROR), std::nullopt},
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UidOfDiagReply(c.bytes, AF_INET, wanted), c.uid) << c.what;
  }
}

}  // namespace
}  // namespace fl::flpad
