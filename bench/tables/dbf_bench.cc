// dBase tables: 100,000 rows of ten mixed columns (texts, integers, a
// decimal, a logical, a date, a time and a timestamp) written to a new table
// and read back, through the dBase codec (records formatted and parsed by
// hand), through the DBF plug-in (FieldValue rows) and through the database
// engine's dBase driver (a DAO recordset, as the converters fill one; its
// date, time and timestamp columns are a D, a C 8 and an N 17). The anchor is
// python3-dbf writing and reading back the same table; each case prints its
// rows/s and ratio_to_python3_dbf (how many times faster; the aim is 10).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/dbf/tabrel_dbf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace codec = fl::jet::dbf;
using fl::plugins::dbf::CTabrelDBF;

constexpr int kRows = 100000;

// The same ten columns python3-dbf writes in the anchor.
std::vector<FieldInfo> Columns() {
  return {{"C1", kFieldText, 20, 0, 0},     {"N1", kFieldNumeric, 9, 0, 0},  {"N2", kFieldNumeric, 12, 2, 0},
          {"L1", kFieldLogical, 1, 0, 0},   {"D1", kFieldDate, 8, 0, 0},     {"T1", kFieldTime, 8, 0, 0},
          {"S1", kFieldTimestamp, 17, 0, 0}, {"C3", kFieldText, 40, 0, 0},   {"N4", kFieldNumeric, 15, 0, 0},
          {"C4", kFieldText, 10, 0, 0}};
}

fs::path Scratch() {
  static fl::base::ScopedTempDir dir("tables-bench-");
  return dir.Path();
}

// python3-dbf's seconds for the whole write and read back, measured once.
double PythonSeconds() {
  static const double seconds = [] {
    const fs::path out = Scratch() / "python.out";
    const std::string table = (Scratch() / "python.dbf").string();
    const std::string rows = std::to_string(kRows);
    std::vector<const char*> argv = {FL_PYTHON, FL_DBF_ORACLE, "bench", table.c_str(), rows.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    double s = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) s = std::atof(fl::base::ReadWholeText(out).c_str());
    }
    posix_spawn_file_actions_destroy(&actions);
    if (s <= 0) std::fprintf(stderr, "tables_dbf_bench: python3-dbf did not run; no ratio\n");
    return s;
  }();
  return seconds;
}

// Seconds of one iteration, from the wall time all iterations took.
void Report(benchmark::State& state, double seconds) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  state.counters["rows_per_s"] = kRows / perIteration;
  const double python = PythonSeconds();
  if (python > 0) state.counters["ratio_to_python3_dbf"] = python / perIteration;
}

using Stopwatch = std::chrono::steady_clock;
double Since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

void BM_CodecWriteAndRead(benchmark::State& state) {
  PythonSeconds();
  const fs::path path = Scratch() / "codec.dbf";
  codec::Header header;
  for (const FieldInfo& f : Columns()) {
    const auto l = fl::plugins::dbf::LayoutOf(f);
    header.columns.push_back({f.GetName(), l.letter, {f.GetType(), 'M', 'L', 'Q'}, l.width, l.decimals, 0});
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    auto w = codec::TableWriter::Create(path, header);
    std::vector<uint8_t> rec(w->GetHeader().recordLength);
    char* r = reinterpret_cast<char*>(rec.data());
    for (int i = 0; i < kRows; ++i) {
      char buf[160];
      std::snprintf(buf, sizeof buf, " %-20.20s%9d%12.2fT2001123109:30:15%17" PRId64 "%-40.40s%15" PRId64 "%-10.10s",
                    ("name " + std::to_string(i)).c_str(), i, i / 4.0, int64_t{33888060832024071} + i,
                    "some longer text in a column", int64_t{i} * 1000, "end");
      std::memcpy(r, buf, rec.size());
      w->AddRecord(rec);
    }
    w->Commit();
    codec::TableReader reader(path);
    int64_t total = 0;
    for (uint32_t i = 0; i < reader.RecordCount(); ++i) {
      const auto bytes = reader.Record(i);
      total += std::strtol(reinterpret_cast<const char*>(bytes.data()) + 21, nullptr, 10);
    }
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds);
}
BENCHMARK(BM_CodecWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PluginWriteAndRead(benchmark::State& state) {
  PythonSeconds();
  const fs::path path = Scratch() / "plugin.dbf";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    CTabrelDBF db;
    for (const FieldInfo& f : Columns()) db.AddField(f);
    db.CreateTable(path.c_str(), false);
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
      row[8] = FieldValue::Int64(int64_t{i} * 1000);
      row[9] = FieldValue::String("end");
      db.WriteRecord(row);
    }
    db.CloseTable();
    CTabrelDBF reader;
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
  Report(state, seconds);
}
BENCHMARK(BM_PluginWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DbaseDriverWriteAndRead(benchmark::State& state) {
  using fl::jet::Database;
  using fl::jet::Engine;
  using fl::jet::Field;
  using fl::jet::TableDef;
  using JetType = fl::jet::FieldType;
  PythonSeconds();
  const fs::path folder = Scratch() / "driver";
  fs::create_directories(folder);
  auto field = [](const char* name, JetType type, int32_t size = 0) {
    Field f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
  };
  TableDef def;
  def.name = "driver";
  def.fields = {field("C1", JetType::kText, 20), field("N1", JetType::kLong),      field("N2", JetType::kDouble),
                field("L1", JetType::kBoolean),  field("D1", JetType::kDate),      field("T1", JetType::kText, 8),
                field("S1", JetType::kDouble),   field("C3", JetType::kText, 40),  field("N4", JetType::kDouble),
                field("C4", JetType::kText, 10)};
  const Engine engine(Engine::Version::kDao35);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    {
      Database db = engine.OpenDatabase(folder, false, false, "Dbase 5.0;");
      if (db.HasTable("driver")) db.DeleteTableDef("driver");
      db.AppendTableDef(def);
      auto rs = db.OpenRecordset("driver");
      for (int i = 0; i < kRows; ++i) {
        rs->AddNew();
        rs->Set(0, "name " + std::to_string(i));
        rs->Set(1, i);
        rs->Set(2, i / 4.0);
        rs->Set(3, i % 2 == 0);
        rs->Set(4, fl::base::CivilTime{2001, 12, 31});
        rs->Set(5, "09:30:15");
        rs->Set(6, 3388806083.0 + i);
        rs->Set(7, "some longer text in a column");
        rs->Set(8, i * 1000.0);
        rs->Set(9, "end");
        rs->Update();
      }
      db.Close();
    }
    Database db = engine.OpenDatabase(folder, false, true, "Dbase 5.0;");
    auto rs = db.OpenRecordset("driver");
    double total = 0;
    for (; !rs->Eof(); rs->MoveNext()) total += rs->Get(1).AsDouble();
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds);
}
BENCHMARK(BM_DbaseDriverWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
