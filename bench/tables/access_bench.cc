// Access tables: 100,000 rows of ten mixed columns (texts, integers, a
// decimal, a Boolean, dates, Currency) written to a new table and read back,
// through the engine's Access form (a DAO recordset in one transaction, as a
// converter fills a table) and through the MDB plug-in (FieldValue rows).
// The anchor is the sqlite3 command-line shell importing the same rows from
// a CSV file into a new database, run after each run of the case; each case
// prints (from the medians of the two) its rows/s,
// ratio_to_sqlite3_import for the whole write and read back, and
// write_ratio_to_sqlite3_import for the write alone, which is what the
// import does (how many times faster than that import; the aim is at least
// 0.5, within twice its time), and the plug-in, when it misses the aim,
// what its time goes to.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "bench/tables/plugin_rows.h"
#include "bench/tables/table_rows.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/jet/dao.h"
#include "plugins/mdb/tabrel_mdb.h"

namespace {

namespace fs = std::filesystem;
using fl::jet::Database;
using fl::jet::Engine;
using fl::jet::TableDef;
using fl::plugins::mdb::CTabrelMDB;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 100000;

fs::path Scratch() { return fl::bench::ScratchFolder("tables-access-bench-"); }

// The CSV of the rows, written once.
const fs::path& RowsCsv() {
  static const fs::path csv = [] {
    const fs::path p = Scratch() / "rows.csv";
    std::string text;
    for (int i = -1; i < kRows; ++i) text += fl::bench::AccessCsvLine(i);
    fl::base::WriteFileAtomic(p, text);
    return p;
  }();
  return csv;
}

// The sqlite3 shell's seconds to import the rows from CSV into a new
// database; -1 when it did not run.
double SqliteSeconds() {
  const fs::path db = Scratch() / "anchor.db";
  fs::remove(db);
  const double s = fl::bench::TimeProgram({"sqlite3", db.string(), ".import --csv " + RowsCsv().string() + " t"});
  if (s <= 0) std::fprintf(stderr, "tables_access_bench: sqlite3 did not run; no ratio\n");
  return s;
}

// The medians of the case (write and read back, and the write alone) and of
// the anchor, run alternately.
struct Runs {
  std::vector<double> whole, write, anchor;
  void Anchor() {
    const double s = SqliteSeconds();
    if (s > 0) anchor.push_back(s);
  }
};

void Report(benchmark::State& state, const Runs& runs, const char* missed) {
  const double whole = fl::bench::Median(runs.whole);
  state.counters["rows_per_s"] = kRows / whole;
  if (runs.anchor.empty()) return;
  const double anchor = fl::bench::Median(runs.anchor);
  state.counters["ratio_to_sqlite3_import"] = anchor / whole;
  state.counters["write_ratio_to_sqlite3_import"] = anchor / fl::bench::Median(runs.write);
  if (anchor / whole < 0.5 && *missed) state.SetLabel(missed);
}

void BM_AccessWriteAndRead(benchmark::State& state) {
  const fs::path path = Scratch() / "access.mdb";
  const TableDef def = fl::bench::AccessTable();
  const Engine engine(Engine::Version::kDao36);
  Runs runs;
  for (auto _ : state) {
    fs::remove(path);
    const auto start = Stopwatch::now();
    {
      Database db = engine.CreateDatabase(path, fl::jet::kLangGeneral, fl::jet::kDbVersion40);
      db.AppendTableDef(def);
      auto rs = db.OpenRecordset("QLTable");
      db.BeginTrans();
      for (int i = 0; i < kRows; ++i) {
        rs->AddNew();
        fl::bench::SetAccessRow(*rs, i);
        rs->Update();
      }
      db.CommitTrans();
      db.Close();
    }
    runs.write.push_back(Since(start));
    Database db = engine.OpenDatabase(path, false, true);
    auto rs = db.OpenRecordset("QLTable");
    int64_t total = 0;
    for (; !rs->Eof(); rs->MoveNext()) total += rs->Get(1).AsInt32();
    benchmark::DoNotOptimize(total);
    runs.whole.push_back(Since(start));
    state.SetIterationTime(runs.whole.back());
    runs.Anchor();
  }
  Report(state, runs, "");
}
BENCHMARK(BM_AccessWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_MdbPluginWriteAndRead(benchmark::State& state) {
  const fs::path path = Scratch() / "plugin.mdb";
  const std::vector<FieldInfo> columns = fl::bench::PluginColumns(9);
  Runs runs;
  for (auto _ : state) {
    fs::remove(path);
    const auto start = Stopwatch::now();
    {
      CTabrelMDB db;
      for (const FieldInfo& f : columns) db.AddField(f);
      db.CreateTable(path.c_str(), true);
      fl::bench::WritePluginRows(db, kRows, false);
      db.CloseTable();
    }
    runs.write.push_back(Since(start));
    CTabrelMDB reader;
    const int64_t total = fl::bench::ReadPluginRows(reader, path.c_str());
    benchmark::DoNotOptimize(total);
    runs.whole.push_back(Since(start));
    state.SetIterationTime(runs.whole.back());
    runs.Anchor();
  }
  // What the plug-in's write and read back go to, from a profile (perf,
  // 100,000 rows): the kernel writing the file's pages about an eighth,
  // fresh pages about an eighth, copies of rows and pages about an eighth,
  // the engine's SQLite staging about a seventh, malloc and free about a
  // fourteenth and finding fields by name a thirtieth; the import does only
  // its own SQLite work.
  Report(state, runs,
         "aim 0.5: file writes in the kernel ~1/8, fresh pages ~1/8, row and page copies ~1/8, "
         "SQLite staging ~1/7, malloc/free ~1/14, fields found by name ~1/30");
}
BENCHMARK(BM_MdbPluginWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
