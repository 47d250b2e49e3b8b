// Whole HotSyncs across the real processes (hotsync runs the agent program,
// ferrohost holds the control), from the files flinstall lays into a root.
//
// BM_HotSync200GetTime: one host queuing 200 "GETTIME" commands, in a
// HotSync after a first one (the first installs the companion application
// and waits for its alarm). Reported: the session's time per command (from
// the host's HSyncStart to its HSyncEnd), and its ratio to the floor the
// control's own 40 ms step timer sets: each command waits for one step to
// answer ASKFOR and one to answer GETTDONE, 80 ms in all. The first
// HotSync's extra cost (its time less that of a later HotSync of one
// command) is reported on its own.
//
// BM_HotSyncStart: from `hotsync sync` launched to the host's HSyncStart
// event, in HotSyncs after a first one (two of our programs start in series
// on that path: hotsync, then the agent). Right before each HotSync, with
// its host placed and idle, two `/bin/true` starts in a row are timed, and a
// program's start alone (`hotsync users list`) against one `/bin/true`: the
// anchors meet the machine the HotSync meets, never the processes of the
// HotSync before, which are still ending right after it. Reported: the
// medians (start_ms_median, two_true_ms_median, program_ms_median,
// true_ms_median) and the ratios to the aims: the start
// within 10 ms (ratio_to_aim, for a quiet machine), within 3 times two
// `/bin/true` starts (ratio_to_two_true, aim 3, for a loaded one), a
// program's start within 3 times `/bin/true` (program_ratio_to_true, aim 3).
//
// BM_TableSendAndFetch10000Rows: one HotSync that sends a dBase table of
// 10,000 rows as an AppForge database and fetches it back into a dBase
// table. Reported: seconds per 1,000 rows (of the table's round trip), the
// share of the HotSync's time the two conversions take (timed on their own
// with flconvert, which runs the same converters), and the share the
// control's 40 ms timer steps can take at most (one step per event the
// control raised in the session).
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/common/bench_support.h"
#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/jet/dbf/dbf_codec.h"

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

// A private root in the temporary folder, made FERROLINK_ROOT, with the
// product installed as a user runs it: a handheld of the user Ann and the
// agent as the only conduit. "" when it cannot be made, the case skipped.
fs::path InstalledRoot(benchmark::State& state, fl::base::Clock& clock) {
  std::string tmpl = (fs::temp_directory_path() / "fl-session-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("setup failed");
    return {};
  }
  ::setenv("FERROLINK_ROOT", tmpl.c_str(), 1);
  const fs::path root = tmpl;
  const std::string sys = (root / "system").string();
  const bool installed =
      Run({kBin + "/flinstall", "--root", root.string()}, clock) &&
      Run({sys + "/palmdev", "--device", "palm", "create", "--user", "Ann"}, clock) &&
      Run({sys + "/hotsync", "users", "add", "Ann"}, clock) &&
      // The agent's session alone: without the forms engine's conduit,
      // which would fail on a handheld without its application directory.
      Run({sys + "/hotsync", "conduits", "remove", "LBQL"}, clock) &&
      Run({sys + "/hotsync", "conduits", "register", "--creator", "TAVZ", "--client", sys + "/FerrolinkExe.exe"},
          clock) &&
      // The creator the control finds recorded: it leaves the agent's
      // registration as it is.
      Run({sys + "/flreg", "set", "SCorvalex", "Mains", "CRIDV9Exe", "TAVZ"}, clock);
  if (installed) return root;
  state.SkipWithError("setup failed");
  return {};
}

// Starts ferrohost with root/bench.fhs (its events in root/events.jsonl);
// returns once its control is placed.
int32_t StartHost(const fs::path& root) {
  const int32_t host = fl::base::StartProgram(
      {(root / "system" / "ferrohost").string(), "--script", (root / "bench.fhs").string(),
       "--exit-after-end", "--timeout", "300", "--ready-file", (root / "ready").string(),
       "--output", (root / "events.jsonl").string()});
  while (!fs::exists(root / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return host;
}

// What one timed HotSync gave: whether hotsync succeeded, its seconds, and
// the host's events once the host has ended.
struct TimedSync {
  bool ok = false;
  double seconds = 0;
  std::string events;
};

// The machine's monotonic clock in ms: the clock of the events' "t".
double MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Starts the host, resumes the benchmark's timing for hotsync alone, then
// pauses it, waits for the host and reads its events.
TimedSync RunTimedHotSync(benchmark::State& state, const fs::path& root, fl::base::Clock& clock) {
  const std::string sys = (root / "system").string();
  const int32_t host = StartHost(root);
  state.ResumeTiming();
  TimedSync result;
  const auto start = fl::bench::Stopwatch::now();
  result.ok = Run({sys + "/hotsync", "sync", "--user", "Ann", "--device", "palm"}, clock);
  result.seconds = fl::bench::Since(start);
  state.PauseTiming();
  fl::base::WaitForExit(host, clock, std::chrono::minutes(1));
  result.events = fl::base::ReadWholeText(root / "events.jsonl");
  std::error_code ec;
  fs::remove(root / "ready", ec);
  return result;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

// The "t" of the first event line holding `event` (-1 when there is none).
double EventMs(const std::string& events, const std::string& event) {
  const std::size_t at = events.find("\"event\":\"" + event + "\"");
  if (at == std::string::npos) return -1;
  const std::size_t t = events.find("\"t\":", at);
  const std::size_t end = events.find('\n', at);
  if (t == std::string::npos || (end != std::string::npos && t > end)) return -1;
  return std::strtod(events.c_str() + t + 4, nullptr);
}

// A host script of `commands` GETTIME commands.
void WriteGetTimeScript(const fs::path& root, int commands) {
  std::string script = "control bench\n";
  for (int i = 0; i < commands; ++i) script += "C_GetPalmDateTime\n";
  fl::base::WriteFileAtomic(root / "bench.fhs", script);
}

void BM_HotSync200GetTime(benchmark::State& state) {
  fl::base::SystemClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = InstalledRoot(state, clock);
    if (root.empty()) return;
    // The first HotSync of the handheld, then a later one, of one command.
    WriteGetTimeScript(root, 1);
    const TimedSync first = RunTimedHotSync(state, root, clock);
    const TimedSync later = RunTimedHotSync(state, root, clock);
    WriteGetTimeScript(root, kCommands);
    const TimedSync timed = RunTimedHotSync(state, root, clock);
    const int completed = Count(timed.events, "HSyncCompletedCommand");
    const double sessionMs = EventMs(timed.events, "HSyncEnd") - EventMs(timed.events, "HSyncStart");
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!first.ok || !later.ok || !timed.ok || completed != kCommands || sessionMs <= 0) {
      state.SkipWithError("the HotSync did not complete every command");
      return;
    }
    const double perCommand = sessionMs / 1000 / kCommands;
    state.counters["ms_per_command"] = perCommand * 1000;
    state.counters["floor_ms_per_command"] = kFloorSecondsPerCommand * 1000;
    state.counters["ratio_to_floor"] = perCommand / kFloorSecondsPerCommand;
    state.counters["hotsync_s"] = timed.seconds;
    state.counters["first_hotsync_extra_s"] = first.seconds - later.seconds;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HotSync200GetTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kStartRuns = 9;
constexpr double kStartAimMs = 10;

void BM_HotSyncStart(benchmark::State& state) {
  fl::base::SystemClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = InstalledRoot(state, clock);
    if (root.empty()) return;
    const std::string sys = (root / "system").string();
    WriteGetTimeScript(root, 1);
    const bool firstOk = RunTimedHotSync(state, root, clock).ok;
    std::vector<double> starts, twoTrues, programs, trues;
    for (int i = 0; i < kStartRuns && firstOk; ++i) {
      // The host sits idle a moment, as a user's would.
      const int32_t host = StartHost(root);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The anchors are timed here, on the machine the HotSync is about to
      // meet: after it, its processes are still ending and slow them.
      // One start untimed first: the first after the idle moment wakes the
      // processors and is slower than any that follows, the HotSync's own.
      fl::bench::RunProgram({"/bin/true"});
      const double t1 = fl::bench::TimeProgram({"/bin/true"});
      const double t2 = fl::bench::TimeProgram({"/bin/true"});
      const double program = fl::bench::TimeProgram({sys + "/hotsync", "users", "list"}, {.out = "/dev/null"});
      const double t3 = fl::bench::TimeProgram({"/bin/true"});
      const double launched = MonotonicMs();
      const bool ok = Run({sys + "/hotsync", "sync", "--user", "Ann", "--device", "palm"}, clock);
      fl::base::WaitForExit(host, clock, std::chrono::minutes(1));
      const double started = EventMs(fl::base::ReadWholeText(root / "events.jsonl"), "HSyncStart");
      std::error_code ec;
      fs::remove(root / "ready", ec);
      if (!ok || started < 0) break;
      starts.push_back(started - launched);
      if (t1 < 0 || t2 < 0 || t3 < 0 || program < 0) break;
      twoTrues.push_back((t1 + t2) * 1000);
      programs.push_back(program * 1000);
      trues.push_back(t3 * 1000);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (static_cast<int>(trues.size()) != kStartRuns) {
      state.SkipWithError("a HotSync did not start its session");
      return;
    }
    const double start = fl::bench::Median(starts), twoTrue = fl::bench::Median(twoTrues);
    const double program = fl::bench::Median(programs), one = fl::bench::Median(trues);
    state.counters["start_ms_median"] = start;
    state.counters["start_ms_min"] = *std::min_element(starts.begin(), starts.end());
    state.counters["ratio_to_aim"] = start / kStartAimMs;
    state.counters["two_true_ms_median"] = twoTrue;
    state.counters["ratio_to_two_true"] = start / twoTrue;
    state.counters["program_ms_median"] = program;
    state.counters["true_ms_median"] = one;
    state.counters["program_ratio_to_true"] = program / one;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HotSyncStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kRows = 10000;

// A dBase table of kRows rows: a text, two numbers and a date.
void MakeOrders(const fs::path& file) {
  namespace dbf = fl::jet::dbf;
  dbf::Header header;
  header.codePage = 0x57;  // Windows-1252
  header.columns = {{"NAME", 'C', {}, 20, 0, 0},
                    {"QTY", 'N', {}, 8, 0, 0},
                    {"PRICE", 'N', {}, 10, 2, 0},
                    {"DUE", 'D', {}, 8, 0, 0}};
  auto w = dbf::TableWriter::Create(file, header);
  std::vector<uint8_t> rec(w->GetHeader().recordLength);
  for (int i = 0; i < kRows; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %-20.20s%8d%10.2f2026%02d%02d", ("order " + std::to_string(i)).c_str(), i,
                  i / 8.0, i % 12 + 1, i % 28 + 1);
    std::memcpy(rec.data(), buf, rec.size());
    w->AddRecord(rec);
  }
  w->Commit();
}

void BM_TableSendAndFetch10000Rows(benchmark::State& state) {
  fl::base::SystemClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = InstalledRoot(state, clock);
    if (root.empty()) return;
    const std::string sys = (root / "system").string();
    for (const char* folder : {"src", "back", "alone"}) fs::create_directories(root / folder);
    const std::string src = (root / "src" / "orders.dbf").string();
    const std::string back = (root / "back" / "orders.dbf").string();
    MakeOrders(src);
    fl::base::WriteFileAtomic(root / "bench.fhs", "control bench\n"
                                                  "set QuickSend 1\n"
                                                  "call CopyAppForgeTableToPalmPilot " + src + " Orders\n"
                                                  "call GetAppForgeTableFromPalmPilot " + back + " Orders\n"
                                                  "C_EndSync\n");
    const auto [ok, seconds, events] = RunTimedHotSync(state, root, clock);
    // The same two conversions on their own.
    const double toPdb = fl::bench::TimeProgram({sys + "/flconvert", "--quiet", "--format", "appforge",
                                                 "--creator", "LBQL", src, (root / "alone" / "Orders.pdb").string()});
    const double toTable = fl::bench::TimeProgram(
        {sys + "/flconvert", "--quiet", (root / "alone" / "Orders.pdb").string(), (root / "alone" / "orders.dbf").string()});
    const bool converted = toPdb >= 0 && toTable >= 0;
    const double conversion = toPdb + toTable;
    bool fetched = false;
    try {
      fetched = fl::jet::dbf::TableReader(back).RecordCount() == kRows;
    } catch (const std::exception&) {
    }
    // Every event but the placing is one run of the control's timer step.
    const int steps = Count(events, "\"event\":") - Count(events, "\"event\":\"placed\"") -
                      Count(events, "\"event\":\"exit\"");
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ok || Count(events, "\"ErrorState\":0,") != 2 || !fetched || !converted) {
      state.SkipWithError("the HotSync did not move the table there and back");
      return;
    }
    state.counters["hotsync_s"] = seconds;
    state.counters["s_per_1000_rows"] = seconds / (kRows / 1000.0);
    state.counters["conversion_s"] = conversion;
    state.counters["conversion_share"] = conversion / seconds;
    state.counters["timer_steps"] = steps;
    state.counters["timer_share_max"] = steps * 0.040 / seconds;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TableSendAndFetch10000Rows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
