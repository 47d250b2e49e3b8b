// flpad's door: every connection is served on its own, a head that does not
// come in time or is too long is refused, a screen refusal is answered 403
// before anything is served, and a client holds no more than its share of
// connections.
#include "tools/flpad/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
            ++served_;
            stream.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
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

TEST(PeerUid, TheOwnerOfTheOtherEndIsFound) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int client = Connect(ntohs(a.sin_port));
  sockaddr_in peer{}, local{};
  len = sizeof peer;
  const int accepted = ::accept(server, reinterpret_cast<sockaddr*>(&peer), &len);
  len = sizeof local;
  ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &len);
  EXPECT_EQ(PeerUid(local, peer), ::getuid());
  // The other way round names no socket of a client.
  EXPECT_EQ(PeerUid(peer, peer), std::nullopt);
  for (const int fd : {client, accepted, server}) ::close(fd);
}

TEST(PeerUid, TheTableIsReadLineByLine) {
  const std::vector<TcpSocketEntry> entries = ParseTcpTable(
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
      "   0: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000 0 7\n"
      "   1: 0100007F:1F90 garbage 01 00000000:00000000 00:00000000 00000000  1000 0 7\n"
      "   2: 0100007F:1F9 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000 0 7\n"
      "   3: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  x 0 7\n"
      "   4: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  0 0 7");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].localAddress, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(entries[0].localPort, 8080);
  EXPECT_EQ(entries[0].remotePort, 50000);
  EXPECT_EQ(entries[0].uid, 1000u);
  EXPECT_EQ(entries[1].localPort, 50000);
  EXPECT_EQ(entries[1].uid, 0u);
}

}  // namespace
}  // namespace fl::flpad
