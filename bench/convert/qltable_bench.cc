// The forms-engine table import: a table PDB of 60,000 rows of mixed
// columns (texts, integers, a decimal, a logical, a date, a time, a
// timestamp and a 64-bit integer) converted into a new Access file and a new
// dBase table. Each case prints rows_per_s and ratio_to_cp, the time of the
// conversion over the time `cp` takes to copy the output it wrote (the aim
// is within 3x); the dBase case also prints ratio_to_python3_dbf, how many
// times faster the conversion writes the table than python3-dbf reads it
// back (the aim is 10). The way back, that dBase table to a table PDB, runs
// `flconvert --format ql40` in a root the install step filled, so the
// installed conduit writes the PDB; it prints rows_per_s and ratio_to_cp too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "converters/common/converter_context.h"
#include "converters/common/shared_settings.h"
#include "converters/qltable/pdb_to_table.h"
#include "platform/base/paths.h"
#include "platform/base/temp.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 60000;

fs::path Scratch() {
  static fl::base::ScopedTempDir dir("convert-bench-");
  return dir.Path();
}

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Text(Bytes& r, const std::string& s) {
  r.push_back(static_cast<uint8_t>(s.size() + 1));
  r.insert(r.end(), s.begin(), s.end());
  r.push_back(0);
}
void Fixed(Bytes& r, uint64_t v, int width) {
  r.push_back(static_cast<uint8_t>(width));
  for (int i = width - 1; i >= 0; --i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Chars(Bytes& r, const char* s) {
  r.push_back(static_cast<uint8_t>(std::strlen(s)));
  r.insert(r.end(), s, s + std::strlen(s));
}

// The table PDB, built once.
const fs::path& Input() {
  static const fs::path path = [] {
    struct Column {
      const char* name;
      char letter;
      uint16_t size;
      uint8_t decimals;
    };
    const Column columns[] = {{"NAME", 'C', 20, 0},  {"QTY", 'N', 9, 0},   {"PRICE", 'F', 12, 2},
                              {"OK", 'L', 1, 0},     {"DAY", 'D', 8, 0},   {"AT", 'T', 8, 0},
                              {"STAMP", 'S', 8, 0},  {"BIG", 'Q', 19, 0},  {"NOTE", 'C', 40, 0}};
    const size_t k = std::size(columns);
    const size_t head = 80 + 8 * kRows;
    Bytes file(head, 0);
    std::memcpy(file.data(), "BENCH", 5);
    std::memcpy(&file[60], "TABLLBQL", 8);
    Put32(file, 52, static_cast<uint32_t>(head));
    Put16(file, 76, kRows);
    Bytes info(34 + 44 * k, 0);
    std::memcpy(info.data(), "QLTB", 4);
    for (size_t i = 0; i < k; ++i) {
      std::memcpy(&info[34 + 44 * i], columns[i].name, std::strlen(columns[i].name));
      Put16(info, 34 + 44 * i + 32, columns[i].size);
      info[34 + 44 * i + 34] = static_cast<uint8_t>(columns[i].letter);
      info[34 + 44 * i + 35] = columns[i].decimals;
    }
    file.insert(file.end(), info.begin(), info.end());
    for (int i = 0; i < kRows; ++i) {
      Put32(file, 78 + 8 * i, static_cast<uint32_t>(file.size()));
      Bytes r;
      Text(r, "customer " + std::to_string(i));
      Fixed(r, static_cast<uint32_t>(i * 7 - 1000), 4);
      double price = i * 0.25;
      uint64_t bits;
      std::memcpy(&bits, &price, 8);
      Fixed(r, bits, 8);
      Chars(r, i % 2 ? "T" : "F");
      char date[16];
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + i % 40, 1 + i % 12, 1 + i % 28);
      Chars(r, date);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 24, i % 60, (i * 7) % 60);
      Chars(r, time);
      Fixed(r, 0x0078650304050607ull, 8);
      Fixed(r, 9007199254740993ull + i, 8);
      Text(r, "a note of some length for row " + std::to_string(i));
      file.insert(file.end(), r.begin(), r.end());
    }
    const fs::path p = Scratch() / "bench.pdb";
    fl::base::WriteFileAtomic(p, file);
    return p;
  }();
  return path;
}

// A program's seconds, its output thrown away; 0 when it failed.
double Run(const std::vector<std::string>& args) {
  return std::max(0.0, fl::bench::TimeProgram(args, {.out = "/dev/null"}));
}

// Prints rows_per_s and ratio_to_cp (against cp copying `output` once); the
// seconds of one iteration.
double Report(benchmark::State& state, double seconds, const fs::path& output) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = kRows / perIteration;
  const double cp = Run({"/bin/cp", output.string(), (Scratch() / "copy").string()});
  if (cp > 0) state.counters["ratio_to_cp"] = perIteration / cp;
  return perIteration;
}

void Convert(benchmark::State& state, const char* target, bool jet3) {
  const fs::path input = Input();
  const fs::path output = Scratch() / target;
  fl::converters::ConverterContext ctx;
  fl::converters::ThreadSettings().mdbVersion = jet3 ? 1 : 0;
  double seconds = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(output, ec);
    std::string creator;
    int16_t format = 0;
    const auto start = Stopwatch::now();
    const int16_t status =
        fl::converters::qltable::QuilletPdbToTable(ctx, input.string(), output.string(), 0, 0, 0, creator, format);
    seconds += Since(start);
    if (status != 0 || ctx.report.rows != kRows) state.SkipWithError("the conversion failed");
  }
  const double perIteration = Report(state, seconds, output);
  if (std::string(target).ends_with(".dbf")) {
    const char* script =
        "import dbf,sys\nt=dbf.Table(sys.argv[1]);t.open()\nfor r in t: list(r)\nt.close()\n";
    const double python = Run({FL_PYTHON, "-c", script, output.string()});
    if (python > 0) state.counters["ratio_to_python3_dbf"] = python / perIteration;
  }
}

void BM_PdbToAccessJet4(benchmark::State& state) { Convert(state, "bench4.mdb", false); }
void BM_PdbToAccessJet3(benchmark::State& state) { Convert(state, "bench3.mdb", true); }
void BM_PdbToDbase(benchmark::State& state) { Convert(state, "bench.dbf", false); }

// The dBase table the case above wrote, back to a table PDB through the
// installed conduit (a whole flconvert run, start-up included).
void BM_DbaseToPdb(benchmark::State& state) {
  const fs::path table = Scratch() / "bench.dbf";
  const fs::path output = Scratch() / "back.pdb";
  static const bool installed = [] {
    ::setenv("FERROLINK_ROOT", (Scratch() / "root").c_str(), 1);
    return Run({std::string(FL_BIN_DIR) + "/flinstall"}) > 0;
  }();
  if (!installed || !fs::exists(table)) {
    state.SkipWithError("no installed root or no dBase table to convert");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(output, ec);
    const double s = Run({std::string(FL_BIN_DIR) + "/flconvert", "--quiet", "--format", "ql40", table.string(),
                          output.string()});
    if (s <= 0) state.SkipWithError("the conversion failed");
    seconds += s;
  }
  Report(state, seconds, output);
}

BENCHMARK(BM_PdbToAccessJet4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PdbToAccessJet3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PdbToDbase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DbaseToPdb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
