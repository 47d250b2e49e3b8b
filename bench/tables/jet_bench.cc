// Access tables: 60,000 rows of seven mixed columns (a long, a text, a
// double, a date, a Yes/No, a currency and a short memo) written to a new
// database through the DAO face and read back, in the two stored forms: a
// real Jet 4 file (written at close from its working copy, then read back
// through libmdb) and the SQLite form. The Jet case prints rows/s and
// ratio_to_sqlite_form (the SQLite form's seconds over its own; the aim is
// at least 0.5). BM_MdbExport times mdb-export reading our file and, for
// want of an Access-made file of the same rows, the largest table of the
// Access-made Northwind file: both print exported rows/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/bench_support.h"
#include "bench/tables/jet_field.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dao.h"

namespace {

namespace fs = std::filesystem;
using namespace fl::jet;
using fl::bench::JetField;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 60000;

fs::path Scratch() { return fl::bench::ScratchFolder("jet-bench-"); }

TableDef Table() {
  TableDef t;
  t.name = "Mixed";
  t.fields = {JetField("Id", FieldType::kLong),        JetField("Name", FieldType::kText, 40),
              JetField("Amount", FieldType::kDouble),   JetField("When", FieldType::kDate),
              JetField("Done", FieldType::kBoolean),    JetField("Price", FieldType::kCurrency),
              JetField("Note", FieldType::kMemo)};
  return t;
}

// Writes the rows into an open database and closes it; reads them back.
void WriteAndRead(Database db, const fs::path& file) {
  db.AppendTableDef(Table());
  db.BeginTrans();
  auto rs = db.OpenRecordset("Mixed");
  for (int32_t i = 0; i < kRows; ++i) {
    rs->AddNew();
    rs->Set(0, i);
    rs->Set(1, "Customer name " + std::to_string(i));
    rs->Set(2, i * 0.25);
    rs->Set(3, fl::base::CivilTime{2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0});
    rs->Set(4, i % 2 == 0);
    rs->Set(5, Currency{int64_t{i} * 125});
    rs->Set(6, "a short note " + std::to_string(i % 100));
    rs->Update();
  }
  db.CommitTrans();
  db.Close();
  Database back = Engine(Engine::Version::kDao36).OpenDatabase(file, false, true);
  auto in = back.OpenRecordset("Mixed");
  int64_t total = 0;
  for (; !in->Eof(); in->MoveNext()) total += in->Get(0).AsInt32();
  benchmark::DoNotOptimize(total);
}

double SqliteFormOnce() {
  const fs::path file = Scratch() / "sqlite.mdb";
  fs::remove(file);
  const auto start = Stopwatch::now();
  CreateAccessSqlite(file, 4, kLangGeneral).reset();
  WriteAndRead(Engine(Engine::Version::kDao36).OpenDatabase(file), file);
  return Since(start);
}

// The SQLite form's seconds, measured once as the anchor.
double SqliteSeconds() {
  static const double seconds = SqliteFormOnce();
  return seconds;
}

void BM_SqliteFormWriteAndRead(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) seconds += SqliteFormOnce();
  state.counters["rows_per_s"] = kRows / (seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SqliteFormWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_JetFormWriteAndRead(benchmark::State& state) {
  SqliteSeconds();
  const fs::path file = Scratch() / "jet.mdb";
  double seconds = 0;
  for (auto _ : state) {
    fs::remove(file);
    const auto start = Stopwatch::now();
    WriteAndRead(Engine(Engine::Version::kDao36).CreateDatabase(file, kLangGeneral, kDbVersion40), file);
    seconds += Since(start);
  }
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = kRows / perIteration;
  state.counters["ratio_to_sqlite_form"] = SqliteSeconds() / perIteration;
}
BENCHMARK(BM_JetFormWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Seconds mdb-export takes to print a table, its output thrown away.
double ExportSeconds(const fs::path& file, const char* table) {
  return fl::bench::TimeProgram({"mdb-export", file.string(), table}, {.out = "/dev/null", .errorsToo = true});
}

void BM_MdbExport(benchmark::State& state) {
  const fs::path ours = Scratch() / "export.mdb";
  if (!fs::exists(ours)) {
    WriteAndRead(Engine(Engine::Version::kDao36).CreateDatabase(ours, kLangGeneral, kDbVersion40), ours);
  }
  const fs::path nwind = fs::path(FL_JET_FIXTURES) / "nwind.mdb";
  constexpr int kNwindRows = 2155;  // "Order Details"
  double oursSeconds = 0, accessSeconds = 0;
  for (auto _ : state) {
    oursSeconds += ExportSeconds(ours, "Mixed");
    accessSeconds += ExportSeconds(nwind, "Order Details");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_rows_per_s"] = kRows / (oursSeconds / n);
  state.counters["access_made_rows_per_s"] = kNwindRows / (accessSeconds / n);
}
BENCHMARK(BM_MdbExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
