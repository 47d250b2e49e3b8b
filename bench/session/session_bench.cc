// A whole HotSync of one host queuing 200 "GETTIME" commands, across the
// real processes (hotsync runs the agent program, ferrohost holds the
// control). Reported: wall time per command, and its ratio to the floor the
// control's own 40 ms step timer sets: each command waits for one step to
// answer ASKFOR and one to answer GETTDONE, 80 ms in all.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = FL_BIN_DIR;
constexpr int kCommands = 200;
constexpr double kFloorSecondsPerCommand = 0.080;

bool Run(const std::vector<std::string>& argv, fl::base::Clock& clock) {
  const int32_t pid = fl::base::StartProgram(argv);
  const auto code = fl::base::WaitForExit(pid, clock, std::chrono::minutes(5));
  return code && *code == 0;
}

void BM_HotSync200GetTime(benchmark::State& state) {
  fl::base::SystemClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    std::string tmpl = (fs::temp_directory_path() / "fl-session-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const fs::path root = tmpl;
    ::setenv("FERROLINK_ROOT", root.c_str(), 1);
    std::string script = "control bench\n";
    for (int i = 0; i < kCommands; ++i) script += "C_GetPalmDateTime\n";
    fl::base::WriteFileAtomic(root / "bench.fhs", script);
    // The installed product, as a user runs it.
    const std::string sys = (root / "system").string();
    if (!Run({kBin + "/flinstall", "--root", root.string()}, clock) ||
        !Run({sys + "/palmdev", "--device", "palm", "create", "--user", "Ann"}, clock) ||
        !Run({sys + "/hotsync", "users", "add", "Ann"}, clock) ||
        // The agent's session alone: without the forms engine's conduit,
        // which would fail on a handheld without its application directory.
        !Run({sys + "/hotsync", "conduits", "remove", "LBQL"}, clock) ||
        !Run({sys + "/hotsync", "conduits", "register", "--creator", "TAVZ", "--client",
              sys + "/FerrolinkExe.exe"},
             clock) ||
        // The creator the control finds recorded: it leaves the agent's
        // registration as it is.
        !Run({sys + "/flreg", "set", "SCorvalex", "Mains", "CRIDV9Exe", "TAVZ"}, clock)) {
      state.SkipWithError("setup failed");
      return;
    }
    const int32_t host = fl::base::StartProgram(
        {sys + "/ferrohost", "--script", (root / "bench.fhs").string(), "--exit-after-end",
         "--timeout", "300", "--ready-file", (root / "ready").string(), "--output",
         (root / "events.jsonl").string()});
    while (!fs::exists(root / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const bool ok = Run({sys + "/hotsync", "sync", "--user", "Ann", "--device", "palm"}, clock);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    fl::base::WaitForExit(host, clock, std::chrono::minutes(1));
    const std::string events = fl::base::ReadWholeText(root / "events.jsonl");
    int completed = 0;
    for (std::size_t at = 0; (at = events.find("HSyncCompletedCommand", at)) != std::string::npos;
         ++at) {
      ++completed;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ok || completed != kCommands) {
      state.SkipWithError("the HotSync did not complete every command");
      return;
    }
    const double perCommand = seconds / kCommands;
    state.counters["ms_per_command"] = perCommand * 1000;
    state.counters["floor_ms_per_command"] = kFloorSecondsPerCommand * 1000;
    state.counters["ratio_to_floor"] = perCommand / kFloorSecondsPerCommand;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HotSync200GetTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
