// Table PDBs: a dBase table of 60,000 rows of eight mixed columns written
// as a table PDB (DBF -> Qddi_PalmDB.dll) and the PDB read back into a new
// dBase table (Qddi_PalmDB.dll -> DBF), both through TabrelDBF.dll, every
// library bound by path as the conduit binds them. The anchor is plain cp of
// the resulting PDB, run after each run of the case; each case prints
// rows_per_s and ratio_to_cp (the median of its times over the median of
// cp's; the aim is within 5), and the round trip, when it misses the aim,
// what its time goes to.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "platform/base/loader.h"
#include "plugins/common/loader.h"
#include "plugins/palmdb/device_data_plugin.h"

namespace {

namespace fs = std::filesystem;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 60000;

fs::path Scratch() { return fl::bench::ScratchFolder("table-pdb-bench-"); }

// The source table, made once.
fs::path SourceTable() {
  static const fs::path path = [] {
    const fs::path p = Scratch() / "source.dbf";
    CDesktopDatabaseLoader db(FL_TABREL_DBF);
    for (const FieldInfo& f : std::vector<FieldInfo>{
             {"NAME", kFieldText, 24, 0, 0},    {"COUNT", kFieldNumeric, 9, 0, 0}, {"TOTAL", kFieldNumeric, 15, 0, 0},
             {"PRICE", kFieldNumeric, 10, 2, 0}, {"PAID", kFieldLogical, 1, 0, 0},  {"DAY", kFieldDate, 8, 0, 0},
             {"AT", kFieldTime, 8, 0, 0},       {"NOTE", kFieldText, 40, 0, 0}}) {
      db.AddField(f);
    }
    db.CreateTable(p.c_str(), false);
    FieldValueList row(8);
    for (int i = 0; i < kRows; ++i) {
      row[0] = FieldValue::String("customer " + std::to_string(i));
      row[1] = FieldValue::Int32(i);
      row[2] = FieldValue::Int64(int64_t{i} * 100003);
      row[3] = FieldValue::Double(i / 8.0);
      row[4] = FieldValue::Bool(i % 3 == 0);
      row[5] = FieldValue::Date(20260101 + i % 28);
      row[6] = FieldValue::Time(120000 + i % 60);
      row[7] = FieldValue::String("a note that fills part of its column");
      db.WriteRecord(row);
    }
    db.CloseTable();
    return p;
  }();
  return path;
}

// The plug-in object of Qddi_PalmDB.dll for the life of the process.
CDeviceDataPlugin& Plugin() {
  static fl::base::Library* dll = new fl::base::Library(FL_QDDI_PALMDB);
  static CDeviceDataPlugin* object = dll->RequireFunction<QDDI_NewFn>("QDDI_New")();
  return *object;
}

const fs::path& Pdb() {
  static const fs::path p = Scratch() / "table.pdb";
  return p;
}

bool ToPdb() {
  return Plugin().TableToPdb("Customers", SourceTable().c_str(), Pdb().c_str(), 0x514C4554, 1, FL_TABREL_DBF,
                             nullptr) == 1;
}

bool FromPdb() {
  const fs::path back = Scratch() / "back.dbf";
  return Plugin().PdbToTable("Customers", Pdb().c_str(), back.c_str(), FL_TABREL_DBF) == 1;
}

// Seconds of plain cp copying the PDB (a whole process); -1 when it failed.
double CopySeconds() {
  return fl::bench::TimeProgram({"cp", Pdb().string(), (Scratch() / "copy.pdb").string()});
}

bool ToPdbAndBack() { return ToPdb() && FromPdb(); }

// Runs `step` (the case fails with `failure` when it returns false) and cp
// of the PDB alternately; reports the medians.
void Measure(benchmark::State& state, bool (*step)(), const char* failure, const char* missed) {
  if (!ToPdb()) {
    state.SkipWithError("TableToPdb failed");
    return;
  }
  std::vector<double> runs, copies;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    if (!step()) state.SkipWithError(failure);
    runs.push_back(Since(start));
    state.SetIterationTime(runs.back());
    const double copy = CopySeconds();
    if (copy > 0) copies.push_back(copy);
  }
  const double median = fl::bench::Median(runs);
  state.counters["rows_per_s"] = kRows / median;
  state.counters["pdb_bytes"] = static_cast<double>(fs::file_size(Pdb()));
  if (copies.empty()) return;
  const double ratio = median / fl::bench::Median(copies);
  state.counters["ratio_to_cp"] = ratio;
  if (ratio > 5 && *missed) state.SetLabel(missed);
}

void BM_DbfToPdb(benchmark::State& state) { Measure(state, ToPdb, "TableToPdb failed", ""); }
void BM_PdbToDbf(benchmark::State& state) { Measure(state, FromPdb, "PdbToTable failed", ""); }
// What the round trip's time goes to, from a profile (perf, 60,000 rows):
// the DBF plug-in formatting numbers through printf about a seventh, the
// two plug-ins' work per field about a quarter, zeroing of buffers about a
// fourteenth, the kernel's copies of the files' bytes about a ninth and
// fresh pages about a twelfth; cp does only the kernel's copy.
constexpr char kRoundTripProfile[] =
    "aim 5: printf number formatting ~1/7, plug-ins' per-field work ~1/4, buffer zeroing ~1/14, "
    "file copies in the kernel ~1/9, fresh pages ~1/12";

void BM_DbfToPdbAndBack(benchmark::State& state) {
  Measure(state, ToPdbAndBack, "round trip failed", kRoundTripProfile);
}

BENCHMARK(BM_DbfToPdb)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_PdbToDbf)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_DbfToPdbAndBack)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
