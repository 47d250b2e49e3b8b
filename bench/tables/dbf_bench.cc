// dBase tables: 100,000 rows of ten mixed columns (texts, integers, a
// decimal, a logical, a date, a time and a timestamp) written to a new table
// and read back, through the dBase codec (records formatted and parsed by
// hand), through the DBF plug-in (FieldValue rows) and through the database
// engine's dBase driver (a DAO recordset, as the converters fill one; its
// date, time and timestamp columns are a D, a C 8 and an N 17). The anchor is
// python3-dbf writing and reading back the same table; each case prints its
// rows/s and ratio_to_python3_dbf (how many times faster; the aim is 10).
//
// BM_FltableDbaseRows reads a table of ten columns (one a memo) through the
// engine as `fltable --dbase rows` does, at 10,000, 100,000 and 1,000,000
// rows, against `cp` of its .dbf and .dbt: alternating runs of the two
// programs, medians, and the most memory fltable held (ru_maxrss, an upper
// bound: it counts this program's own memory at the spawn). It prints
// ratio_to_cp (the aim is at most 8) and peak_MiB (the aim is at most 16 at
// every row count). BM_DriverDbaseRows does the same for the dBase driver's
// own cursor, read in a child process of this program (every cell made a
// value, nothing printed): what the engine's recordset and fltable's output
// add is the difference between the two.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/common/bench_support.h"
#include "bench/tables/jet_field.h"
#include "bench/tables/plugin_rows.h"
#include "platform/base/paths.h"
#include "platform/jet/dao.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/dbf/tabrel_dbf.h"

namespace {

namespace fs = std::filesystem;
namespace codec = fl::jet::dbf;
using fl::plugins::dbf::CTabrelDBF;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 100000;

// The same ten columns python3-dbf writes in the anchor.
std::vector<FieldInfo> Columns() { return fl::bench::PluginColumns(15); }

fs::path Scratch() { return fl::bench::ScratchFolder("tables-bench-"); }

// python3-dbf's seconds for the whole write and read back, measured once.
double PythonSeconds() {
  static const double seconds = [] {
    const fs::path out = Scratch() / "python.out";
    const std::string table = (Scratch() / "python.dbf").string();
    double s = 0;
    if (fl::bench::RunProgram({FL_PYTHON, FL_DBF_ORACLE, "bench", table, std::to_string(kRows)}, {.out = out}) == 0) {
      s = std::atof(fl::base::ReadWholeText(out).c_str());
    }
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
    fl::bench::WritePluginRows(db, kRows, true);
    db.CloseTable();
    CTabrelDBF reader;
    const int64_t total = fl::bench::ReadPluginRows(reader, path.c_str());
    benchmark::DoNotOptimize(total);
    seconds += Since(start);
  }
  Report(state, seconds);
}
BENCHMARK(BM_PluginWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DbaseDriverWriteAndRead(benchmark::State& state) {
  using fl::jet::Database;
  using fl::jet::Engine;
  using fl::jet::TableDef;
  using JetType = fl::jet::FieldType;
  using fl::bench::JetField;
  PythonSeconds();
  const fs::path folder = Scratch() / "driver";
  fs::create_directories(folder);
  TableDef def;
  def.name = "driver";
  def.fields = {JetField("C1", JetType::kText, 20), JetField("N1", JetType::kLong),
                JetField("N2", JetType::kDouble),   JetField("L1", JetType::kBoolean),
                JetField("D1", JetType::kDate),     JetField("T1", JetType::kText, 8),
                JetField("S1", JetType::kDouble),   JetField("C3", JetType::kText, 40),
                JetField("N4", JetType::kDouble),   JetField("C4", JetType::kText, 10)};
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

// The median of some figures (the mean of the middle two for an even count).
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A table of `rows` rows in `folder` ("rows.dbf" and "rows.dbt"), written
// through the codec: text, whole number, decimals, logical, date, time
// text, a number, a memo, a number and a short text.
void WriteRowsTable(const fs::path& folder, int rows) {
  codec::Header h;
  h.version = codec::kVersionDbase4Memo;
  h.codePage = 3;
  h.columns = {{"NAME", 'C', {}, 20, 0, 0},  {"QTY", 'N', {}, 11, 0, 0},   {"PRICE", 'N', {}, 20, 6, 0},
               {"OK", 'L', {}, 1, 0, 0},     {"DAY", 'D', {}, 8, 0, 0},    {"TIME", 'C', {}, 8, 0, 0},
               {"STAMP", 'N', {}, 20, 6, 0}, {"NOTE", 'M', {}, 10, 0, 0},  {"AMOUNT", 'N', {}, 20, 6, 0},
               {"CODE", 'C', {}, 10, 0, 0}};
  auto table = codec::TableWriter::Create(folder / "rows.dbf", h);
  auto memo = codec::MemoWriter::Create(folder / "rows.dbt", "rows");
  std::vector<uint8_t> rec(table->GetHeader().recordLength);
  for (int i = 0; i < rows; ++i) {
    const std::string note = "a note of some length for row " + std::to_string(i);
    const uint32_t block = memo->Add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(note.data()), note.size()));
    char buf[200];
    std::snprintf(buf, sizeof buf, " %-20.20s%11d%20.6fT2001123109:30:15%20.6f%10u%20.6f%-10.10s",
                  ("name " + std::to_string(i)).c_str(), i, i / 4.0, 3388806083.0 + i, block, i * 1000.0, "end");
    std::memcpy(rec.data(), buf, rec.size());
    table->AddRecord(rec);
  }
  codec::CommitTable(*table, memo.get());
}

void BM_FltableDbaseRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path folder = Scratch() / ("rows-" + std::to_string(rows));
  const fs::path copy = Scratch() / ("copy-" + std::to_string(rows));
  fs::create_directories(folder);
  fs::create_directories(copy);
  WriteRowsTable(folder, rows);
  const int runs = rows >= 1000000 ? 3 : 7;
  std::vector<double> fltable, cp, peak;
  for (auto _ : state) {
    for (int r = 0; r < runs; ++r) {
      const fl::bench::ProgramCost read = fl::bench::MeasureProgram(
          {FL_FLTABLE, "--dbase", "rows", folder.string(), "rows"}, {.out = "/dev/null"});
      const fl::bench::ProgramCost copied = fl::bench::MeasureProgram(
          {"cp", (folder / "rows.dbf").string(), (folder / "rows.dbt").string(), copy.string()});
      if (read.code != 0 || copied.code != 0) {
        state.SkipWithError("fltable or cp failed");
        return;
      }
      fltable.push_back(read.seconds);
      cp.push_back(copied.seconds);
      peak.push_back(static_cast<double>(read.peakKib) / 1024);
      fs::remove(copy / "rows.dbf");
      fs::remove(copy / "rows.dbt");
    }
  }
  const double f = Median(fltable), c = Median(cp);
  state.counters["fltable_ms"] = f * 1000;
  state.counters["cp_ms"] = c * 1000;
  state.counters["ratio_to_cp"] = f / c;
  state.counters["peak_MiB"] = *std::max_element(peak.begin(), peak.end());
  fs::remove_all(folder);
  fs::remove_all(copy);
}
BENCHMARK(BM_FltableDbaseRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The path of this program, for the child that reads through the cursor.
std::string& SelfPath() {
  static std::string path;
  return path;
}

// The child's work: every row of `table` in `folder` through the dBase
// driver's cursor.
int ReadThroughCursor(const char* folder, const char* table) {
  const auto driver = fl::jet::OpenDbaseFolder(folder, true);
  const fl::jet::TableDef def = driver->Describe(table);
  const auto cursor = driver->OpenRows(def, 0);
  int64_t rows = 0;
  for (fl::jet::Row row; cursor->Next(row);) ++rows;
  std::printf("rows %lld\npeak_bytes %.0f\n", static_cast<long long>(rows), fl::bench::PeakBytesOfThisProcess());
  return 0;
}

void BM_DriverDbaseRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path folder = Scratch() / ("cursor-" + std::to_string(rows));
  const fs::path copy = Scratch() / ("cursor-copy-" + std::to_string(rows));
  fs::create_directories(folder);
  fs::create_directories(copy);
  WriteRowsTable(folder, rows);
  const int runs = rows >= 1000000 ? 3 : 7;
  std::vector<double> cursor, cp, peak;
  for (auto _ : state) {
    for (int r = 0; r < runs; ++r) {
      const fl::bench::ProgramCost read = fl::bench::MeasureProgram(
          {SelfPath(), "--cursor-rows", folder.string(), "rows"}, {.out = "/dev/null"});
      const fl::bench::ProgramCost copied = fl::bench::MeasureProgram(
          {"cp", (folder / "rows.dbf").string(), (folder / "rows.dbt").string(), copy.string()});
      if (read.code != 0 || copied.code != 0) {
        state.SkipWithError("the cursor child or cp failed");
        return;
      }
      cursor.push_back(read.seconds);
      cp.push_back(copied.seconds);
      // The child's own peak, as it reports it (ru_maxrss would count this
      // program's memory at the spawn too).
      peak.push_back(fl::bench::PeakBytesOfProgram({SelfPath(), "--cursor-rows", folder.string(), "rows"},
                                                   Scratch() / "cursor.out") / (1 << 20));
      fs::remove(copy / "rows.dbf");
      fs::remove(copy / "rows.dbt");
    }
  }
  const double c = Median(cursor), anchor = Median(cp);
  state.counters["cursor_ms"] = c * 1000;
  state.counters["cp_ms"] = anchor * 1000;
  state.counters["ratio_to_cp"] = c / anchor;
  state.counters["peak_MiB"] = *std::max_element(peak.begin(), peak.end());
  fs::remove_all(folder);
  fs::remove_all(copy);
}
BENCHMARK(BM_DriverDbaseRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--cursor-rows") return ReadThroughCursor(argv[2], argv[3]);
  // The table of BM_FltableDbaseRows alone ("rows.dbf" and "rows.dbt" in
  // FOLDER), to read or profile outside the benchmark.
  if (argc == 4 && std::string_view(argv[1]) == "--write-rows") {
    WriteRowsTable(argv[2], std::atoi(argv[3]));
    return 0;
  }
  SelfPath() = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
