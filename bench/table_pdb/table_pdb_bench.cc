// Table PDBs: a dBase table of 60,000 rows of eight mixed columns written
// as a table PDB (DBF -> Qddi_PalmDB.dll) and the PDB read back into a new
// dBase table (Qddi_PalmDB.dll -> DBF), both through TabrelDBF.dll, every
// library bound by path as the conduit binds them.
//
// The anchor does the PDB side of the same work in another reader: Perl's
// Palm::PDB (a script run after each run of the case) loads the very PDB
// the case wrote, record by record, and writes it back, timing each half
// inside the script, so neither the interpreter's start nor a file copy's
// speed enters the figure. A read is set against its load, a write against
// its write, the round trip against both. Each case prints rows_per_s and
// ratio_to_perl (the median of its times over the median of the anchor's;
// the aim is 1: our plug-ins decode and encode every field of every row in
// no more time than the script takes to move the bare records), and
// ratio_to_cp beside it for a sense of the disk's share; when the round
// trip misses its aim, the case's label says what its time goes to.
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

// Perl's Palm::PDB loading the PDB and writing it back, each half timed by
// the script itself (the interpreter's start is outside both).
struct PerlTimes {
  double load = -1;
  double write = -1;
};

constexpr char kPerlScript[] =
    "use strict; use Time::HiRes qw(time); use Palm::PDB; use Palm::Raw;"
    "my $t0 = time; my $p = Palm::PDB->new; $p->Load($ARGV[0]); my $t1 = time;"
    "$p->Write($ARGV[1]); my $t2 = time; printf(\"%.6f %.6f\\n\", $t1 - $t0, $t2 - $t1);";

PerlTimes PerlSeconds() {
  PerlTimes times;
  const fs::path out = Scratch() / "perl.out";
  if (fl::bench::RunProgram({"perl", "-e", kPerlScript, Pdb().string(), (Scratch() / "perl.pdb").string()},
                            {.out = out}) != 0) {
    return times;
  }
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    if (std::fscanf(f, "%lf %lf", &times.load, &times.write) != 2) times = {};
    std::fclose(f);
  }
  return times;
}

bool ToPdbAndBack() { return ToPdb() && FromPdb(); }

// Which of the anchor's halves a case is set against.
enum class Anchor { kLoad, kWrite, kBoth };

// Runs `step` (the case fails with `failure` when it returns false), the
// Perl anchor and cp of the PDB alternately; reports the medians.
void Measure(benchmark::State& state, bool (*step)(), Anchor anchor, const char* failure, const char* missed) {
  if (!ToPdb()) {
    state.SkipWithError("TableToPdb failed");
    return;
  }
  std::vector<double> runs, anchors, copies;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    if (!step()) state.SkipWithError(failure);
    runs.push_back(Since(start));
    state.SetIterationTime(runs.back());
    const PerlTimes perl = PerlSeconds();
    if (perl.load < 0 || perl.write < 0) {
      state.SkipWithError("perl with Palm::PDB did not run (scripts/setup.sh installs libpalm-pdb-perl)");
      break;
    }
    anchors.push_back(anchor == Anchor::kLoad ? perl.load : anchor == Anchor::kWrite ? perl.write
                                                                                     : perl.load + perl.write);
    const double copy = CopySeconds();
    if (copy > 0) copies.push_back(copy);
  }
  if (runs.empty() || anchors.empty()) return;
  const double median = fl::bench::Median(runs);
  state.counters["rows_per_s"] = kRows / median;
  state.counters["pdb_bytes"] = static_cast<double>(fs::file_size(Pdb()));
  state.counters["perl_ms"] = fl::bench::Median(anchors) * 1000;
  const double ratio = median / fl::bench::Median(anchors);
  state.counters["ratio_to_perl"] = ratio;
  if (!copies.empty()) state.counters["ratio_to_cp"] = median / fl::bench::Median(copies);
  if (ratio > 1 && *missed) state.SetLabel(missed);
}

void BM_DbfToPdb(benchmark::State& state) { Measure(state, ToPdb, Anchor::kWrite, "TableToPdb failed", ""); }
void BM_PdbToDbf(benchmark::State& state) { Measure(state, FromPdb, Anchor::kLoad, "PdbToTable failed", ""); }
// What the round trip's time goes to, from a profile (perf, 60,000 rows):
// the DBF plug-in formatting numbers through printf about a seventh, the
// two plug-ins' work per field about a quarter, zeroing of buffers about a
// fourteenth, the kernel's copies of the files' bytes about a ninth and
// fresh pages about a twelfth.
constexpr char kRoundTripProfile[] =
    "aim 1: printf number formatting ~1/7, plug-ins' per-field work ~1/4, buffer zeroing ~1/14, "
    "file copies in the kernel ~1/9, fresh pages ~1/12";

void BM_DbfToPdbAndBack(benchmark::State& state) {
  Measure(state, ToPdbAndBack, Anchor::kBoth, "round trip failed", kRoundTripProfile);
}

BENCHMARK(BM_DbfToPdb)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_PdbToDbf)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_DbfToPdbAndBack)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
