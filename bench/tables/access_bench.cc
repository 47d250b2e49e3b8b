// Access tables: 100,000 rows of ten mixed columns (texts, integers, a
// decimal, a Boolean, dates, Currency) written to a new table and read back,
// through the engine's Access form (a DAO recordset in one transaction, as a
// converter fills a table) and through the MDB plug-in (FieldValue rows).
// The anchor is the sqlite3 command-line shell importing the same rows from
// a CSV file into a new database; each case prints its rows/s,
// ratio_to_sqlite3_import for the whole write and read back, and
// write_ratio_to_sqlite3_import for the write alone, which is what the
// import does (how many times faster than that import; the aim is at least
// 0.5, within twice its time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/bench_support.h"
#include "bench/tables/plugin_rows.h"
#include "bench/tables/table_rows.h"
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

// The sqlite3 shell's seconds to import the rows from CSV, measured once.
double SqliteSeconds() {
  static const double seconds = [] {
    const fs::path csv = Scratch() / "rows.csv";
    std::string text;
    for (int i = -1; i < kRows; ++i) text += fl::bench::AccessCsvLine(i);
    fl::base::WriteFileAtomic(csv, text);
    const fs::path db = Scratch() / "anchor.db";
    fs::remove(db);
    const double s = fl::bench::TimeProgram({"sqlite3", db.string(), ".import --csv " + csv.string() + " t"});
    if (s <= 0) std::fprintf(stderr, "tables_access_bench: sqlite3 did not run; no ratio\n");
    return s;
  }();
  return seconds;
}

void Report(benchmark::State& state, double seconds, double writeSeconds) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  const double writePerIteration = writeSeconds / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = kRows / perIteration;
  const double anchor = SqliteSeconds();
  if (anchor > 0) {
    state.counters["ratio_to_sqlite3_import"] = anchor / perIteration;
    state.counters["write_ratio_to_sqlite3_import"] = anchor / writePerIteration;
  }
}

void BM_AccessWriteAndRead(benchmark::State& state) {
  SqliteSeconds();
  const fs::path path = Scratch() / "access.mdb";
  const TableDef def = fl::bench::AccessTable();
  const Engine engine(Engine::Version::kDao36);
  double seconds = 0, writeSeconds = 0;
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
    writeSeconds += Since(start);
    Database db = engine.OpenDatabase(path, false, true);
    auto rs = db.OpenRecordset("QLTable");
    int64_t total = 0;
    for (; !rs->Eof(); rs->MoveNext()) total += rs->Get(1).AsInt32();
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds, writeSeconds);
}
BENCHMARK(BM_AccessWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MdbPluginWriteAndRead(benchmark::State& state) {
  SqliteSeconds();
  const fs::path path = Scratch() / "plugin.mdb";
  const std::vector<FieldInfo> columns = fl::bench::PluginColumns(9);
  double seconds = 0, writeSeconds = 0;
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
    writeSeconds += Since(start);
    CTabrelMDB reader;
    const int64_t total = fl::bench::ReadPluginRows(reader, path.c_str());
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds, writeSeconds);
}
BENCHMARK(BM_MdbPluginWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
