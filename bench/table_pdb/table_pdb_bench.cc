// Table PDBs: a dBase table of 60,000 rows of eight mixed columns written
// as a table PDB (DBF -> Qddi_PalmDB.dll) and the PDB read back into a new
// dBase table (Qddi_PalmDB.dll -> DBF), both through TabrelDBF.dll, every
// library bound by path as the conduit binds them. The anchor is plain cp of
// the resulting PDB; each case prints rows_per_s and ratio_to_cp (how many
// times cp's time it takes; the aim is within 5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// Seconds of plain cp copying the PDB, the best of a few runs.
double CopySeconds() {
  static const double seconds = [] {
    if (!ToPdb()) return 0.0;
    const std::string from = Pdb().string();
    const std::string to = (Scratch() / "copy.pdb").string();
    double best = 0;
    for (int run = 0; run < 5; ++run) {
      const double s = fl::bench::TimeProgram({"cp", from, to});
      if (s < 0) return 0.0;
      if (run == 0 || s < best) best = s;
    }
    return best;
  }();
  return seconds;
}

void Report(benchmark::State& state, double seconds) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = kRows / perIteration;
  if (CopySeconds() > 0) state.counters["ratio_to_cp"] = perIteration / CopySeconds();
  state.counters["pdb_bytes"] = static_cast<double>(fs::file_size(Pdb()));
}

bool ToPdbAndBack() { return ToPdb() && FromPdb(); }

// Times `step` in each iteration (the case fails with `failure` when it
// returns false) and reports against cp.
void Measure(benchmark::State& state, bool (*step)(), const char* failure) {
  CopySeconds();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    if (!step()) state.SkipWithError(failure);
    seconds += Since(start);
  }
  Report(state, seconds);
}

void BM_DbfToPdb(benchmark::State& state) { Measure(state, ToPdb, "TableToPdb failed"); }
void BM_PdbToDbf(benchmark::State& state) { Measure(state, FromPdb, "PdbToTable failed"); }
void BM_DbfToPdbAndBack(benchmark::State& state) { Measure(state, ToPdbAndBack, "round trip failed"); }

BENCHMARK(BM_DbfToPdb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdbToDbf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbfToPdbAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
