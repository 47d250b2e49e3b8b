// The agent serving one fake control that answers at once: 1,000 "GETTIME"
// and 100 "PALMDIR" commands on a handheld of 500 databases (and each kind
// alone), in the
// simulated desktop (the protocol's waits cost no real time, so what is
// measured is the agent's and the desktop's own work).
//
// Counters: commands per second of real time, and the agent's own CPU time
// per command in microseconds (the CPU time of the agent's thread only).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/entry.h"
#include "agent/ops.h"
#include "agent/session.h"
#include "agent/tests/fake_control.h"
#include "platform/base/testing/temp.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"

namespace {

using namespace fl;

constexpr int kDatabases = 500;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Arguments: the number of "GETTIME" and of "PALMDIR" commands.
void BM_AgentCycle(benchmark::State& state) {
  const int kGetTimes = static_cast<int>(state.range(0));
  const int kDirs = static_cast<int>(state.range(1));
  base::ScopedTempDir root("fl-agent-bench-");
  ::setenv("FERROLINK_ROOT", root.Path().c_str(), 1);
  base::VirtualClock clock;
  const auto folder = root.Path() / "dev";
  handheld::Device::Create(folder, {});
  auto device = handheld::Device::Open(folder, clock);
  auto suite = std::make_shared<syncsuite::Session>(device.get(), syncsuite::SyncInformation{});
  {
    syncsuite::DbQuery q(suite);
    for (int i = 0; i < kDatabases; ++i) {
      q.CreateRecordDatabase("Db" + std::to_string(i), syncsuite::kRecordAdapterProgId, "bnch", "DATA",
                             192, 0, 1, 0);
    }
  }
  syncsuite::SetCurrentSession(suite);
  syncsuite::SetUserDirectory(std::make_shared<syncsuite::FixedUserDirectory>(
      std::vector<syncsuite::HotSyncUser>{{42, "Ann", "Ann"}}));

  agent::testing::FakeControlScript script;
  script.step = std::chrono::milliseconds(10);
  const std::string dir = (root.Path() / "TavGenDR.TXT").string();
  for (int i = 0; i < kGetTimes; ++i) script.commands.push_back("GETTIME|0");
  for (int i = 0; i < kDirs; ++i) script.commands.push_back("PALMDIR|" + dir + "|0|1|");

  double cpu = 0;
  double real = 0;
  int64_t commands = 0;
  for (auto _ : state) {
    desktop::SimWorld world(clock);
    std::atomic<bool> done{false};
    world.Spawn("control", [&](desktop::SimProcess& p) {
      agent::testing::FakeControl c(p, script);
      c.Create();
      c.RunUntilEnded(std::chrono::hours(1000));
    });
    agent::SessionState st;
    agent::SuiteOps ops(st.record, 0);
    double agentCpu = 0;
    world.Spawn("agent", [&](desktop::SimProcess& p) {
      const double start = ThreadCpuSeconds();
      agent::RunSession(st, p, ops);
      agentCpu = ThreadCpuSeconds() - start;
      done = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    world.Run([&] { return done.load(); }, std::chrono::hours(1000));
    real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += agentCpu;
    commands += kGetTimes + kDirs;
  }
  state.counters["commands_per_s"] = static_cast<double>(commands) / real;
  state.counters["agent_cpu_us_per_command"] = cpu * 1e6 / static_cast<double>(commands);
  syncsuite::SetCurrentSession(nullptr);
  syncsuite::SetUserDirectory(nullptr);
}

BENCHMARK(BM_AgentCycle)
    ->Args({1000, 100})
    ->Args({1000, 0})
    ->Args({0, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
