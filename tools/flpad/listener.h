// flpad's door: the listening socket on 127.0.0.1 and every connection
// through it. Each connection is admitted, read and answered in a thread of
// its own, so that no client holds up another. A connection carries one
// request after another while the server keeps it alive (a page's actions
// and pictures share the browser's few connections), and is closed when
// idle for `headTime`.
//
// What a client may take is bounded, and a request is refused as early as
// it can be:
// - a connection is closed at once when its user (the owner of the peer's
//   socket, asked of the kernel by the connection's exact addresses:
//   peer_uid.h) already holds `perClient` connections, or when `total` are
//   open; the question costs the same however many sockets the machine
//   holds, so a flood of connections costs the owner a constant each;
// - a request whose head (request line and headers) is not complete within
//   `headTime` of the connection (of the end of the request before, on a
//   kept connection), or is longer than `headBytes`, is answered 408 or 431
//   and closed; a kept connection on which nothing comes is closed quietly;
// - a head that `screen` refuses (no token, another Host) is answered 403
//   before anything else reads the request;
// - the rest of the request and the answer get `requestTime` more.
// Nothing is ever served on another address than the loopback one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <httplib.h>

namespace fl::flpad {

class Listener {
 public:
  struct Limits {
    std::size_t perClient = 16;
    std::size_t total = 64;
    std::chrono::milliseconds headTime{5000};
    std::chrono::milliseconds requestTime{30000};
    std::size_t headBytes = 16384;
  };
  // What `screen` sees of a request: the target of its request line
  // ("/ink/state?token=..."), and its Host header ("" when it has none).
  struct Head {
    std::string target;
    std::string host;
  };
  using Screen = std::function<bool(const Head&)>;
  // Serves one request; true when the connection may carry another.
  using Serve = std::function<bool(httplib::Stream&)>;

  // Binds 127.0.0.1:port (0: a free port the system chooses). Throws
  // std::runtime_error naming the address when it cannot.
  Listener(uint16_t port, Limits limits);
  // Stops, and waits until every connection's thread has ended.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t Port() const { return port_; }

  // Accepts connections until Stop(), serving each request that passes with
  // `serve` (the stream holds the whole request as the client sends it).
  void Run(const Screen& screen, const Serve& serve);
  // From any thread: Run returns, and open connections are shut down.
  void Stop();

  // How many connections are open now (for tests).
  std::size_t OpenConnections() const;

 private:
  // A client's key: the peer socket's owner, or one key for "unknown".
  using ClientKey = int64_t;
  void Handle(int fd, ClientKey client, const Screen& screen, const Serve& serve);
  bool Admit(int fd, ClientKey client);
  void Release(int fd, ClientKey client);

  Limits limits_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable allClosed_;
  bool stopping_ = false;
  std::map<ClientKey, std::size_t> perClient_;
  std::set<int> open_;
  std::size_t threads_ = 0;
};

}  // namespace fl::flpad
