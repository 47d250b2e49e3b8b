// The ink pad's door under load. A pencil move is what the page sends for
// it: the action, then the pad picture it brings, on the connection the
// browser keeps alive (and, for comparison, on a new connection each). Each
// is measured on a quiet machine, with 10,000 foreign loopback sockets held
// open (5,000 connections of this process to a server of its own, none to
// flpad), right after those are closed (5,000 TIME_WAIT sockets), and while
// another user (uid 65534, when run as root) opens and resets 3,000
// connections to flpad after another. Each case gives a move's median, 99th
// percentile and worst time in milliseconds; the program ends with the cases
// side by side and their ratio to the quiet machine. The owner's look-up
// itself (one question to the kernel) is measured against reading the whole
// TCP table, the way that costs more with each socket on the machine.
//
// Everything is on 127.0.0.1 and bounded: the sockets are closed and the
// flooding process ended before the program ends.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "tools/flpad/ink_relay.h"
#include "tools/flpad/listener.h"
#include "tools/flpad/peer_uid.h"
#include "tools/flpad/request_check.h"
#include "tools/flpad/routes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kForeignConnections = 5000;  // 10,000 sockets
constexpr int kFloodConnections = 3000;
constexpr int kMoves = 300;

// flpad's routes and door, serving the ink pad in this process.
class Pad {
 public:
  Pad() {
    fl::com::RegisterClass(fl::ink::kSkribbelProgId, fs::canonical(fs::path(FL_BIN_DIR) / "Kestramil.dll"));
    ink_ = std::make_unique<fl::flpad::InkRelay>();
    listener_ = std::make_unique<fl::flpad::Listener>(0, fl::flpad::Listener::Limits{});
    token_ = fl::flpad::NewToken();
    fl::flpad::PageRelays relays;
    relays.ink = ink_.get();
    relays.propsUnavailable = "none";
    routes_ = std::make_unique<fl::flpad::Routes>(token_, listener_->Port(), std::move(relays));
    thread_ = std::thread([this] {
      listener_->Run([](const fl::flpad::Listener::Head&) { return true; },
                     [this](httplib::Stream& s) { return routes_->ServeOne(s); });
    });
  }
  ~Pad() {
    listener_->Stop();
    thread_.join();
  }
  uint16_t Port() const { return listener_->Port(); }
  const std::string& Token() const { return token_; }

 private:
  fl::base::ScopedRoot root_;
  std::unique_ptr<fl::flpad::InkRelay> ink_;
  std::unique_ptr<fl::flpad::Listener> listener_;
  std::string token_;
  std::unique_ptr<fl::flpad::Routes> routes_;
  std::thread thread_;
};

Pad& ThePad() {
  static Pad pad;
  return pad;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Loopback connections of this process to a server of its own: both ends
// of each are sockets on the machine that have nothing to do with flpad.
class ForeignSockets {
 public:
  explicit ForeignSockets(int connections) {
    server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    ::bind(server_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(server_, 128);
    ::getsockname(server_, reinterpret_cast<sockaddr*>(&a), &len);
    for (int i = 0; i < connections; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (c >= 0) ::close(c);
        break;
      }
      const int s = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC);
      clients_.push_back(c);
      if (s >= 0) servers_.push_back(s);
    }
  }
  // The clients close first: each leaves a TIME_WAIT socket for a minute.
  ~ForeignSockets() {
    for (const int fd : clients_) ::close(fd);
    for (const int fd : servers_) ::close(fd);
    ::close(server_);
  }
  size_t Sockets() const { return clients_.size() + servers_.size(); }

 private:
  int server_ = -1;
  std::vector<int> clients_, servers_;
};

// Another local user opening connections to flpad and resetting each at
// once, 3,000 after another, until stopped: a process of its own, as uid
// 65534 when this program runs as root.
class Flood {
 public:
  explicit Flood(uint16_t port) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
    const sockaddr_in a = Loopback(port);
    for (int round = 0; round < 1000; ++round) {  // bounded, should the parent be gone
      for (int i = 0; i < kFloodConnections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
          const linger reset{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
      }
      if (::getppid() == 1) break;
    }
    ::_exit(0);
  }
  ~Flood() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

struct Figures {
  double median = 0, p99 = 0, worst = 0;
};
// Each case's figures, in the order the cases ran.
std::vector<std::pair<std::string, Figures>>& Results() {
  static std::vector<std::pair<std::string, Figures>> r;
  return r;
}
const Figures* Find(const std::string& name) {
  for (const auto& [n, f] : Results())
    if (n == name) return &f;
  return nullptr;
}

// Moves the pencil `kMoves` times on the pad, each move timed on its own.
void Moves(benchmark::State& state, const std::string& name, bool kept) {
  Pad& pad = ThePad();
  httplib::Client client("127.0.0.1", pad.Port());
  client.set_keep_alive(kept);
  client.set_tcp_nodelay(true);  // as browsers send
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(10));
  const std::string query = "?token=" + pad.Token();
  std::vector<double> ms;
  int n = 0;
  client.Post(("/ink/act" + query).c_str(), "op=down&b=1&x=10&y=10", "application/x-www-form-urlencoded");
  for (auto _ : state) {
    const int x = 10 + (n % 140);
    const std::string body = "op=move&b=1&x=" + std::to_string(x) + "&y=" + std::to_string(10 + (n * 7) % 140);
    const auto start = Clock::now();
    auto act = client.Post(("/ink/act" + query).c_str(), body, "application/x-www-form-urlencoded");
    auto png = client.Get(("/ink/pad.png" + query + "&n=" + std::to_string(++n)).c_str());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!act || act->status != 200 || !png || png->status != 200) {
      state.SkipWithError("flpad did not answer a move");
      break;
    }
  }
  client.Post(("/ink/act" + query).c_str(), "op=up&b=1&x=10&y=10", "application/x-www-form-urlencoded");
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  Figures f{ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
  Results().emplace_back(name + (kept ? "" : ", a new connection per request"), f);
  state.counters["median_ms"] = f.median;
  state.counters["p99_ms"] = f.p99;
  state.counters["worst_ms"] = f.worst;
}

void BM_MoveQuiet(benchmark::State& state) { Moves(state, "quiet", state.range(0) != 0); }

void BM_MoveWith10000ForeignSockets(benchmark::State& state) {
  ForeignSockets foreign(kForeignConnections);
  state.counters["foreign_sockets"] = static_cast<double>(foreign.Sockets());
  Moves(state, "10,000 foreign sockets", state.range(0) != 0);
}

void BM_MoveWith5000TimeWaitSockets(benchmark::State& state) {
  { ForeignSockets closedAtOnce(kForeignConnections); }
  Moves(state, "5,000 TIME_WAIT sockets", state.range(0) != 0);
}

void BM_MoveWhileAnotherUserFloods(benchmark::State& state) {
  Flood flood(ThePad().Port());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood under way
  Moves(state, "another user resetting 3,000 connections after another", state.range(0) != 0);
}

// The owner's look-up alone, and the whole TCP table it once read instead.
void LookUps(benchmark::State& state, bool table) {
  std::unique_ptr<ForeignSockets> foreign;
  if (state.range(0) != 0) foreign = std::make_unique<ForeignSockets>(kForeignConnections);
  ForeignSockets one(1);
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(server, 1);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
  sockaddr_in peer{}, local{};
  len = sizeof peer;
  const int accepted = ::accept(server, reinterpret_cast<sockaddr*>(&peer), &len);
  len = sizeof local;
  ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &len);
  for (auto _ : state) {
    if (table) {
      std::ifstream in("/proc/net/tcp");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      benchmark::DoNotOptimize(text);
    } else {
      benchmark::DoNotOptimize(fl::flpad::PeerUid(local, peer));
    }
  }
  for (const int fd : {accepted, client, server}) ::close(fd);
}
void BM_OwnerLookUp(benchmark::State& state) { LookUps(state, false); }
void BM_WholeTcpTableRead(benchmark::State& state) { LookUps(state, true); }

BENCHMARK(BM_MoveQuiet)->Arg(1)->Arg(0)->Iterations(kMoves)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveWith10000ForeignSockets)->Arg(1)->Arg(0)->Iterations(kMoves)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveWith5000TimeWaitSockets)->Arg(1)->Iterations(kMoves)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveWhileAnotherUserFloods)->Arg(1)->Arg(0)->Iterations(kMoves)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnerLookUp)->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeTcpTableRead)->Arg(0)->Arg(1)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Results().empty()) return 0;
  std::printf("\n%-62s %8s %8s %8s  %s\n", "A move (action + picture), ms", "median", "p99", "worst",
              "ratio to quiet (median)");
  for (const auto& [name, f] : Results()) {
    const bool newConnections = name.find("new connection") != std::string::npos;
    const Figures* anchor = Find(newConnections ? "quiet, a new connection per request" : "quiet");
    const double ratio = anchor != nullptr && anchor->median > 0 ? f.median / anchor->median : 0;
    std::printf("%-62s %8.2f %8.2f %8.2f  %5.2f\n", name.c_str(), f.median, f.p99, f.worst, ratio);
  }
  return 0;
}
