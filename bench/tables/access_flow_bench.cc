// Access tables of 10,000, 100,000 and 1,000,000 rows of ten mixed columns
// (table_rows.h), each step a process of its own, timed against its anchor
// and measured for its peak memory (ru_maxrss), so that both time and
// memory show how they grow with the rows:
//   BM_ReadJet          `fltable rows` of our Jet 4 file, against
//                       `mdb-export` of the same file
//   BM_WriteJet         a new Jet 4 file written through the DAO face in
//                       one transaction (tables_access_child jet4), against
//                       the sqlite3 shell's `.import` of the same rows as CSV
//   BM_WriteSqliteForm  the same write in the SQLite form (child sqlite),
//                       against the same import
// Each case runs the anchor and its own work alternately (five times each,
// three at 1M rows) and prints the medians: times_anchor (its time over
// the anchor's: the goal is at most 1.2 for reading, 2 for the Jet write and
// 1.5 for the SQLite form), peak_MB (its largest ru_maxrss) and
// anchor_peak_MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"

namespace {

namespace fs = std::filesystem;
using fl::bench::ProgramCost;
using fl::bench::MeasureProgram;

const std::string kBin = FL_BIN_DIR;

fs::path Scratch() { return fl::bench::ScratchFolder("tables-flow-bench-"); }

std::string Child() { return kBin + "/tables_access_child"; }

// The rows as CSV and as our Jet 4 file, made once per row count.
fs::path Made(const char* kind, int64_t rows) {
  static std::map<std::pair<std::string, int64_t>, fs::path> made;
  auto& path = made[{kind, rows}];
  if (path.empty()) {
    path = Scratch() / (std::string(kind) + "-" + std::to_string(rows) + (std::string(kind) == "csv" ? ".csv" : ".mdb"));
    if (fl::bench::RunProgram({Child(), kind, std::to_string(rows), path.string()}) != 0) {
      std::fprintf(stderr, "tables_access_flow_bench: could not make %s\n", path.c_str());
    }
  }
  return path;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `before` (setup, untimed), then the anchor and ours alternately, and
// reports the medians.
template <class Before>
void Compare(benchmark::State& state, Before&& before, const std::vector<std::string>& anchor,
             const std::vector<std::string>& ours, const fl::bench::Output& output) {
  const int rounds = state.range(0) >= 1000000 ? 3 : 5;
  std::vector<double> anchorSeconds, ourSeconds;
  double anchorPeak = 0, ourPeak = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int k = 0; k < rounds; ++k) {
      before();
      const ProgramCost a = MeasureProgram(anchor, output);
      before();
      const ProgramCost o = MeasureProgram(ours, output);
      failed = failed || a.code != 0 || o.code != 0;
      anchorSeconds.push_back(a.seconds);
      ourSeconds.push_back(o.seconds);
      anchorPeak = std::max(anchorPeak, a.peakKib * 1024.0);
      ourPeak = std::max(ourPeak, o.peakKib * 1024.0);
    }
  }
  if (failed) {
    state.SkipWithError("a program did not run");
    return;
  }
  const double a = Median(anchorSeconds), o = Median(ourSeconds);
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["times_anchor"] = o / a;
  state.counters["ms"] = o * 1000;
  state.counters["anchor_ms"] = a * 1000;
  state.counters["peak_MB"] = ourPeak / (1 << 20);
  state.counters["anchor_peak_MB"] = anchorPeak / (1 << 20);
}

void BM_ReadJet(benchmark::State& state) {
  const fs::path file = Made("jet4", state.range(0));
  Compare(
      state, [] {}, {"mdb-export", file.string(), "QLTable"}, {kBin + "/fltable", "rows", file.string(), "QLTable"},
      {.out = "/dev/null"});
}

// A write into a new file (the anchor's database and ours removed first).
void Write(benchmark::State& state, const char* kind) {
  const int64_t rows = state.range(0);
  const fs::path csv = Made("csv", rows);
  const fs::path db = Scratch() / "import.db";
  const fs::path out = Scratch() / "written.mdb";
  Compare(
      state,
      [&] {
        fs::remove(db);
        fs::remove(out);
      },
      {"sqlite3", db.string(), ".import --csv " + csv.string() + " t"},
      {Child(), kind, std::to_string(rows), out.string()}, {});
}

void BM_WriteJet(benchmark::State& state) { Write(state, "jet4"); }
void BM_WriteSqliteForm(benchmark::State& state) { Write(state, "sqlite"); }

BENCHMARK(BM_ReadJet)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJet)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSqliteForm)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
