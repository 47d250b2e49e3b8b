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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/temp.h"
#include "platform/jet/dao.h"
#include "plugins/mdb/tabrel_mdb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fl::jet::Currency;
using fl::jet::Database;
using fl::jet::Engine;
using fl::jet::Field;
using fl::jet::TableDef;
using JetType = fl::jet::FieldType;
using fl::plugins::mdb::CTabrelMDB;

constexpr int kRows = 100000;

fs::path Scratch() {
  static fl::base::ScopedTempDir dir("tables-access-bench-");
  return dir.Path();
}

using Stopwatch = std::chrono::steady_clock;
double Since(Stopwatch::time_point start) { return std::chrono::duration<double>(Stopwatch::now() - start).count(); }

// The sqlite3 shell's seconds to import the rows from CSV, measured once.
double SqliteSeconds() {
  static const double seconds = [] {
    const fs::path csv = Scratch() / "rows.csv";
    std::string text = "c1,n1,n2,l1,d1,t1,s1,c3,n4,c4\n";
    for (int i = 0; i < kRows; ++i) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "name %d,%d,%.2f,%d,2001-12-31,2001-12-31 09:30:15,%d.25,some longer text in a column,%d,end\n",
                    i, i, i / 4.0, i % 2 == 0 ? -1 : 0, i, i * 1000);
      text += buf;
    }
    fl::base::WriteFileAtomic(csv, text);
    const std::string db = (Scratch() / "anchor.db").string();
    fs::remove(db);
    const std::string import = ".import --csv " + csv.string() + " t";
    std::vector<const char*> argv = {"sqlite3", db.c_str(), import.c_str(), nullptr};
    pid_t pid = 0;
    const auto start = Stopwatch::now();
    double s = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) s = Since(start);
    }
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

Field MakeField(const char* name, JetType type, int32_t size = 0) {
  Field f;
  f.name = name;
  f.type = type;
  f.size = size;
  return f;
}

void BM_AccessWriteAndRead(benchmark::State& state) {
  SqliteSeconds();
  const fs::path path = Scratch() / "access.mdb";
  TableDef def;
  def.name = "QLTable";
  def.fields = {MakeField("C1", JetType::kText, 20), MakeField("N1", JetType::kLong),
                MakeField("N2", JetType::kDouble),    MakeField("L1", JetType::kBoolean),
                MakeField("D1", JetType::kDate),      MakeField("T1", JetType::kDate),
                MakeField("S1", JetType::kCurrency),  MakeField("C3", JetType::kText, 40),
                MakeField("N4", JetType::kLong),      MakeField("C4", JetType::kText, 10)};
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
        rs->Set(0, "name " + std::to_string(i));
        rs->Set(1, i);
        rs->Set(2, i / 4.0);
        rs->Set(3, i % 2 == 0);
        rs->Set(4, fl::base::CivilTime{2001, 12, 31});
        rs->Set(5, fl::base::CivilTime{2001, 12, 31, 9, 30, 15});
        rs->Set(6, Currency{int64_t{i} * 10000 + 2500});
        rs->Set(7, "some longer text in a column");
        rs->Set(8, i * 1000);
        rs->Set(9, "end");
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
  const std::vector<FieldInfo> columns = {
      {"C1", kFieldText, 20, 0, 0},     {"N1", kFieldNumeric, 9, 0, 0},  {"N2", kFieldNumeric, 12, 2, 0},
      {"L1", kFieldLogical, 1, 0, 0},   {"D1", kFieldDate, 8, 0, 0},     {"T1", kFieldTime, 8, 0, 0},
      {"S1", kFieldTimestamp, 17, 0, 0}, {"C3", kFieldText, 40, 0, 0},   {"N4", kFieldNumeric, 9, 0, 0},
      {"C4", kFieldText, 10, 0, 0}};
  double seconds = 0, writeSeconds = 0;
  for (auto _ : state) {
    fs::remove(path);
    const auto start = Stopwatch::now();
    {
      CTabrelMDB db;
      for (const FieldInfo& f : columns) db.AddField(f);
      db.CreateTable(path.c_str(), true);
      FieldValueList row(10);
      for (int i = 0; i < kRows; ++i) {
        row[0] = FieldValue::String("name " + std::to_string(i));
        row[1] = FieldValue::Int32(i);
        row[2] = FieldValue::Double(i / 4.0);
        row[3] = FieldValue::Bool(i % 2 == 0);
        row[4] = FieldValue::Date(20011231);
        row[5] = FieldValue::Time(93015);
        row[6] = FieldValue::Timestamp(33888060832024071ull + static_cast<uint64_t>(i));
        row[7] = FieldValue::String("some longer text in a column");
        row[8] = FieldValue::Int32(i * 1000);
        row[9] = FieldValue::String("end");
        db.WriteRecord(row);
      }
      db.CloseTable();
    }
    writeSeconds += Since(start);
    CTabrelMDB reader;
    reader.OpenTable(path.c_str(), true);
    const int32_t n = reader.GetRecordCount();
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
      (i == 0 ? reader.MoveFirst() : reader.MoveNext());
      total += reader.ReadRecord()->at(1).data.i32;
    }
    reader.CloseTable();
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds, writeSeconds);
}
BENCHMARK(BM_MdbPluginWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
