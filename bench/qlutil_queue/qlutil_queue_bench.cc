// The shared command queue: add+take pairs per second when one process adds
// and another takes at the same time (the designer filling, the conduit
// draining), against the same pairs in one process without contention.
//
//   bench_qlutil_queue                 runs the benchmarks (own root folder)
//   bench_qlutil_queue --producer      (internal) the adding process
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/base/testing/temp.h"
#include "qlutil/command_queue.h"
#include "qlutil/runtime.h"

extern char** environ;

namespace {

using fl::qlutil::CommandFields;
using fl::qlutil::CommandQueue;
using fl::qlutil::Runtime;
using fl::qlutil::TakeOutputs;

const CommandFields kCommand{fl::qlutil::kCmdInstallTable, "/home/designer/tables/customers.mdb",
                             fl::qlutil::kCreatorLBQL, "Qddi_PalmDB.dll", 1, 3, 5};

std::string gSelf;

// Adds commands until killed, waiting while the ring is full.
int RunProducer() {
  CommandQueue& q = Runtime::Current().Queue();
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    if (!q.Push(kCommand)) std::this_thread::yield();
}

bool TakeOne(CommandQueue& q) {
  int32_t type = 0;
  char file[1040];
  const char* plugin = nullptr;
  uint32_t creator = 0;
  return q.Take(TakeOutputs{&type, file, sizeof file, &creator, &plugin}) == 1;
}

void BM_AddTakeOneProcess(benchmark::State& state) {
  CommandQueue& q = Runtime::Current().Queue();
  q.Clear();
  for (auto _ : state) {
    q.Push(kCommand);
    benchmark::DoNotOptimize(TakeOne(q));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("add+take pairs, one process");
}
BENCHMARK(BM_AddTakeOneProcess)->UseRealTime();

void BM_AddTakeTwoProcesses(benchmark::State& state) {
  CommandQueue& q = Runtime::Current().Queue();
  q.Clear();
  int out[2];
  if (::pipe(out) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  char* argv[] = {gSelf.data(), const_cast<char*>("--producer"), nullptr};
  pid_t pid = -1;
  int r = posix_spawn(&pid, gSelf.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  char ready[8] = {};
  if (r != 0 || ::read(out[0], ready, 6) != 6) {
    state.SkipWithError("cannot start the producer");
    ::close(out[0]);
    return;
  }
  ::close(out[0]);
  for (auto _ : state) {
    while (!TakeOne(q)) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("added by another process, taken here");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_AddTakeTwoProcesses)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  gSelf.assign(self, static_cast<size_t>(n));
  if (argc > 1 && std::strcmp(argv[1], "--producer") == 0) return RunProducer();

  // The benchmark's own root: it never touches a user's queue.
  fl::base::ScopedRoot root;
  Runtime::Current();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Runtime::Shutdown();
  return 0;
}
