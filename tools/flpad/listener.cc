#include "tools/flpad/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/base/text.h"
#include "tools/flpad/peer_uid.h"

namespace fl::flpad {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kUnknownClient = -1;

// The milliseconds left until `deadline`, for poll (0 when it has passed).
int MillisecondsLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 60000));
}

// Whether `events` come on `fd` before `deadline`.
bool WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) {
      if (SteadyClock::now() >= deadline) return false;
      continue;
    }
    if (errno != EINTR) return false;
  }
}

bool SendAll(int fd, std::string_view bytes, SteadyClock::time_point deadline) {
  while (!bytes.empty()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A short answer that ends the connection.
void Answer(int fd, const char* status, SteadyClock::time_point deadline) {
  const std::string body = std::string(status) + "\n";
  const std::string response = std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Type: text/plain\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  SendAll(fd, response, deadline);
}

// The request line's target and the Host header of a complete head.
Listener::Head ReadHead(std::string_view head) {
  Listener::Head out;
  size_t end = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, end);
  const size_t first = requestLine.find(' ');
  const size_t last = requestLine.rfind(' ');
  if (first != std::string_view::npos && last > first) {
    out.target = std::string(requestLine.substr(first + 1, last - first - 1));
  }
  while (end != std::string_view::npos && end + 2 < head.size()) {
    const size_t start = end + 2;
    end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || fl::base::ToLowerAscii(line.substr(0, colon)) != "host") continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    out.host = std::string(value);
    break;
  }
  return out;
}

// The request as httplib reads it: the head already read, then the socket,
// every wait bounded by the request's deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string head, SteadyClock::time_point deadline)
      : fd_(fd), buffered_(std::move(head)), deadline_(deadline) {}

  bool is_readable() const override {
    return offset_ < buffered_.size() || WaitFor(fd_, POLLIN, deadline_);
  }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, deadline_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < buffered_.size()) {
      const size_t n = std::min(size, buffered_.size() - offset_);
      std::memcpy(ptr, buffered_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    while (true) {
      if (!WaitFor(fd_, POLLIN, deadline_)) return -1;
      const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    return SendAll(fd_, std::string_view(ptr, size), deadline_) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // What was read beyond the request served: the start of the next one.
  std::string Unread() const { return buffered_.substr(std::min(offset_, buffered_.size())); }

 private:
  template <class Get>
  void Address(Get get, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    char text[INET_ADDRSTRLEN] = {};
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) != nullptr) {
      ip = text;
      port = ntohs(a.sin_port);
    }
  }

  int fd_;
  std::string buffered_;
  size_t offset_ = 0;
  SteadyClock::time_point deadline_;
};

}  // namespace

Listener::Listener(uint16_t port, Limits limits) : limits_(limits) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listenFd_ < 0 || wakeFd_ < 0) {
    const int error = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    throw std::runtime_error(where + ": " + std::strerror(error));
  }
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, SOMAXCONN) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    const int error = errno;
    ::close(listenFd_);
    ::close(wakeFd_);
    throw std::runtime_error(where + ": the port cannot be taken: " + std::strerror(error));
  }
  port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
  Stop();
  std::unique_lock lock(mutex_);
  allClosed_.wait(lock, [this] { return threads_ == 0; });
  lock.unlock();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void Listener::Stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

std::size_t Listener::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

bool Listener::Admit(int fd, ClientKey client) {
  std::lock_guard lock(mutex_);
  const auto held = perClient_.find(client);
  if (stopping_ || open_.size() >= limits_.total ||
      (held != perClient_.end() && held->second >= limits_.perClient)) {
    return false;
  }
  ++perClient_[client];
  open_.insert(fd);
  ++threads_;
  return true;
}

void Listener::Release(int fd, ClientKey client) {
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  open_.erase(fd);
  ::close(fd);
  if (--perClient_[client] == 0) perClient_.erase(client);
  if (--threads_ == 0) allClosed_.notify_all();
}

void Listener::Run(const Screen& screen, const Serve& serve) {
  while (true) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    if ((p[0].revents & POLLIN) == 0) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // A connection its client has already reset or closed is dropped before
    // anything is asked about it: a flood of those costs a few system calls
    // each, and the accepting never falls behind a connection that counts.
    pollfd state{fd, POLLIN, 0};
    if (::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP)) != 0) {
      ::close(fd);
      continue;
    }
    // An answer goes out as it is written: on a kept connection a small last
    // piece must not wait for the client's delayed acknowledgement.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_storage local{};
    len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    // One exact question to the kernel, the same cost whatever the number
    // of sockets on the machine, and bounded in time.
    const std::optional<uint32_t> uid = PeerUid(local, peer);
    const ClientKey client = uid ? static_cast<ClientKey>(*uid) : kUnknownClient;
    if (!Admit(fd, client)) {
      // Refused before anything is read: a short answer if the socket takes
      // it at once, then closed.
      Answer(fd, "503 Service Unavailable", SteadyClock::now());
      ::close(fd);
      continue;
    }
    std::thread([this, fd, client, screen, serve] { Handle(fd, client, screen, serve); }).detach();
  }
  // Open connections end on their own deadlines, or at once after Stop.
  std::lock_guard lock(mutex_);
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void Listener::Handle(int fd, ClientKey client, const Screen& screen, const Serve& serve) {
  std::string head;  // what has come of the next request
  for (bool kept = false;; kept = true) {
    const SteadyClock::time_point headDeadline = SteadyClock::now() + limits_.headTime;
    size_t end = head.find("\r\n\r\n");
    char buf[4096];
    while (end == std::string::npos) {
      if (head.size() > limits_.headBytes) {
        Answer(fd, "431 Request Header Fields Too Large", headDeadline);
        Release(fd, client);
        return;
      }
      if (!WaitFor(fd, POLLIN, headDeadline)) {
        // A kept connection that stays idle is closed without a word.
        if (!kept || !head.empty()) Answer(fd, "408 Request Timeout", SteadyClock::now() + limits_.headTime);
        Release(fd, client);
        return;
      }
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) {
        Release(fd, client);
        return;
      }
      const size_t from = head.size() < 3 ? 0 : head.size() - 3;
      head.append(buf, static_cast<size_t>(n));
      end = head.find("\r\n\r\n", from);
    }
    const SteadyClock::time_point deadline = SteadyClock::now() + limits_.requestTime;
    if (!screen(ReadHead(std::string_view(head).substr(0, end + 2)))) {
      Answer(fd, "403 Forbidden", deadline);
      Release(fd, client);
      return;
    }
    ConnectionStream stream(fd, std::move(head), deadline);
    bool again = false;
    try {
      again = serve(stream);
    } catch (...) {
      // A failure inside the server ends the connection, never the process.
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) again = false;
    }
    if (!again) break;
    head = stream.Unread();
  }
  Release(fd, client);
}

}  // namespace fl::flpad
