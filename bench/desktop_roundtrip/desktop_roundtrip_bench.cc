// Round trips through the real desktop between two processes, against a bare
// Unix-socket ping-pong of the same texts between the same two processes, and
// the enumeration of 1,000 windows held by 10 processes.
//
// The "PRIO" shape: the agent sends "PRIO|<agent>|" to the control's mailbox;
// the control's handler answers "PRIO|<control>|2|" with a nested send back,
// and the agent's send returns after both handlers ran. Each iteration is
// timed on its own; the counters give the median and the 99th percentile in
// microseconds (the bare ping-pong too, so the ratio can be read off).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/system_desktop.h"

using namespace fl::desktop;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEnumProcesses = 10;
constexpr int kWindowsPerProcess = 100;
const std::string kAgentText = "PRIO|1234567|";
const std::string kControlText = "PRIO|7654321|2|";

std::vector<pid_t> g_children;
int g_bareFd = -1;

// Runs in a forked child: serves the bare ping-pong on a thread of its own and
// the desktop on its main thread, until the parent goes away.
[[noreturn]] void ControlPeer(int bareFd, pid_t parent) {
  std::thread bare([bareFd] {
    std::string buf(4096, '\0');
    for (;;) {
      const ssize_t n = ::recv(bareFd, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      if (::send(bareFd, kControlText.data(), kControlText.size(), MSG_NOSIGNAL) < 0) return;
    }
  });
  bare.detach();
  SystemDesktop d;
  WindowShape frame;
  frame.text = "bench control";
  const Hwnd top = d.CreateWindow(frame);
  WindowShape box;
  box.parent = top;
  box.className = "Edit";
  box.text = "bench mailbox";
  box.textMode = TextMode::kMailbox;
  Hwnd self = kNoWindow;
  box.onChange = [&](Hwnd h) {
    const std::string t = d.GetText(h);
    if (t.empty()) return;
    d.SetText(h, "");
    // "PRIO|<agent>|": answer from inside the handler.
    const Hwnd agent = static_cast<Hwnd>(std::strtoul(t.c_str() + 5, nullptr, 10));
    d.SendSetText(agent, "PRIO|" + std::to_string(self) + "|2|", std::chrono::minutes(10));
  };
  self = d.CreateWindow(box);
  for (int i = 2; i < kWindowsPerProcess; ++i) {
    WindowShape s;
    s.parent = top;
    s.className = "Static";
    s.text = "control label " + std::to_string(i);
    d.CreateWindow(s);
  }
  while (::getppid() == parent) d.PumpWait(std::chrono::milliseconds(200));
  ::_exit(0);
}

[[noreturn]] void WindowsPeer(pid_t parent, int index) {
  SystemDesktop d;
  WindowShape frame;
  frame.text = "bench holder " + std::to_string(index);
  const Hwnd top = d.CreateWindow(frame);
  for (int i = 1; i < kWindowsPerProcess; ++i) {
    WindowShape s;
    s.parent = top;
    s.className = "Static";
    s.text = i % 10 == 0 ? "TavPellamixAxCtrlWnd" : "label " + std::to_string(i);
    d.CreateWindow(s);
  }
  while (::getppid() == parent) d.PumpWait(std::chrono::milliseconds(200));
  ::_exit(0);
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

std::unique_ptr<SystemDesktop> g_agent;
Hwnd g_agentBox = kNoWindow, g_controlBox = kNoWindow;
int g_answers = 0;

void SetUpAgent() {
  if (g_agent) return;
  g_agent = std::make_unique<SystemDesktop>();
  WindowShape box;
  box.className = "Edit";
  box.text = "bench agent";
  box.textMode = TextMode::kMailbox;
  box.onChange = [](Hwnd h) {
    if (g_agent->GetText(h).empty()) return;
    ++g_answers;
    g_agent->SetText(h, "");
  };
  g_agentBox = g_agent->CreateWindow(box);
  for (int i = 0; i < 500 && g_controlBox == kNoWindow; ++i) {
    for (const WindowInfo& w : g_agent->EnumWindows())
      if (w.text == "bench mailbox") g_controlBox = w.handle;
    if (g_controlBox == kNoWindow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void BM_BareUnixPingPong(benchmark::State& state) {
  std::string buf(4096, '\0');
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ::send(g_bareFd, kAgentText.data(), kAgentText.size(), MSG_NOSIGNAL);
    const ssize_t n = ::recv(g_bareFd, buf.data(), buf.size(), 0);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (n <= 0) state.SkipWithError("peer gone");
  }
  Percentiles(state, us);
}
BENCHMARK(BM_BareUnixPingPong)->Iterations(20000)->UseRealTime();

void BM_DesktopPrioRoundTrip(benchmark::State& state) {
  SetUpAgent();
  if (g_controlBox == kNoWindow) {
    state.SkipWithError("control peer not found");
    return;
  }
  const std::string text = "PRIO|" + std::to_string(g_agentBox) + "|";
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const int before = g_answers;
    const auto t0 = Clock::now();
    const int32_t ok = g_agent->SendSetText(g_controlBox, text, std::chrono::minutes(10));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!ok || g_answers != before + 1) state.SkipWithError("round trip failed");
  }
  Percentiles(state, us);
}
BENCHMARK(BM_DesktopPrioRoundTrip)->Iterations(20000)->UseRealTime();

void BM_Enumerate1000WindowsOf10Processes(benchmark::State& state) {
  SetUpAgent();
  size_t count = 0;
  for (auto _ : state) {
    const std::vector<WindowInfo> all = g_agent->EnumWindows();
    count = all.size();
    benchmark::DoNotOptimize(all.data());
  }
  state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(BM_Enumerate1000WindowsOf10Processes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with nothing cached: a process that enumerates for the first time.
void BM_Enumerate1000WindowsFirstTime(benchmark::State& state) {
  size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<SystemDesktop>();
    state.ResumeTiming();
    count = fresh->EnumWindows().size();
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(BM_Enumerate1000WindowsFirstTime)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "fl-desktop-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("FERROLINK_ROOT", root.c_str(), 1);
  const pid_t self = ::getpid();

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return 1;
  pid_t c = ::fork();
  if (c == 0) {
    ::close(sv[0]);
    ControlPeer(sv[1], self);
  }
  g_children.push_back(c);
  ::close(sv[1]);
  g_bareFd = sv[0];
  for (int i = 0; i < kEnumProcesses - 1; ++i) {
    pid_t h = ::fork();
    if (h == 0) WindowsPeer(self, i);
    g_children.push_back(h);
  }
  // Ten processes hold 100 windows each (the control peer among them); the
  // agent's own mailbox makes 1,001 listed windows.

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_agent.reset();
  for (pid_t p : g_children) {
    ::kill(p, SIGTERM);
    ::waitpid(p, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
