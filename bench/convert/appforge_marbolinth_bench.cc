// The AppForge and Marbolinth conversions on a table of 60,000 rows of
// mixed columns, each way: an Access table (and the same table as a dBase
// file) to a PDB file, and that PDB file into a new Access table. Each case
// prints rows/s and its ratio to an anchor:
//   ratio_to_cp          the case's time over copying its output file as cp
//                        does (the aim for the PDB writers: within 3);
//   ratio_to_python3_dbf python3-dbf's time to read the same DBF over the
//                        case's (how many times faster; the aim is 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "converters/appforge/appforge_convert.h"
#include "converters/common/converter_context.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "platform/base/temp.h"
#include "platform/jet/dao.h"

namespace {

namespace fs = std::filesystem;
using fl::converters::ConverterContext;
using fl::jet::FieldType;
using fl::jet::Value;

// Every source table and every converted file holds this many rows; rows_per_s multiplies it by
// the iteration count.
constexpr int kRows = 60000;

// One folder for the whole run, made on the first call; each case writes its output under a fixed
// name here, so one case's file replaces the last.
fs::path Scratch() {
  static fl::base::ScopedTempDir dir("fl-convert-bench-");
  return dir.Path();
}

fl::jet::TableDef Definition() {
  fl::jet::TableDef def;
  def.name = "mixed";
  // Only text fields allow zero-length values; the other types keep the default.
  auto field = [](std::string name, FieldType type, int32_t size) {
    fl::jet::Field f;
    f.name = std::move(name);
    f.type = type;
    f.size = size;
    f.allowZeroLength = type == FieldType::kText;
    return f;
  };
  // The order here is the column order: Row and Fill set values by position, so a field added here
  // needs its value at the same place in Row.
  def.fields = {field("ID", FieldType::kLong, 4),         field("NAME", FieldType::kText, 30),
                field("PRICE", FieldType::kDouble, 8),    field("OK", FieldType::kBoolean, 1),
                field("SINCE", FieldType::kDate, 8),      field("CITY", FieldType::kText, 20),
                field("QTY", FieldType::kLong, 4),        field("NOTE", FieldType::kText, 60)};
  return def;
}

// Values in field order, made from the row number alone so both sources get the same data; row 7
// is ID 7, PRICE 8.75, OK false (7 % 3 is 1), SINCE 1997-08-08 07:07:00, CITY null (every seventh
// row, 0 included) and QTY 7.
std::vector<Value> Row(int i) {
  return {int32_t{i}, "Customer number " + std::to_string(i), i * 1.25, (i % 3) == 0,
          fl::base::CivilTime{1990 + i % 40, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0},
          i % 7 == 0 ? Value::MakeNull() : Value("City " + std::to_string(i % 500)), int32_t{i % 1000},
          "A note of some length for row " + std::to_string(i)};
}

// Defines the table, then adds all rows inside one transaction and commits it; the database is
// closed at the end, so the caller cannot use it afterwards.
void Fill(fl::jet::Database& db) {
  db.BeginTrans();
  db.AppendTableDef(Definition());
  auto rs = db.OpenRecordset("mixed");
  for (int i = 0; i < kRows; ++i) {
    rs->AddNew();
    const auto row = Row(i);
    for (size_t c = 0; c < row.size(); ++c) rs->Set(static_cast<int>(c), row[c]);
    rs->Update();
  }
  rs->Close();
  db.CommitTrans();
  db.Close();
}

// The source tables, made once: an Access file and a dBase folder.
const fs::path& Sources() {
  // Built on the first call only; the Access file "mixed.mdb" and the dBase table "mixed.dbf" in
  // the same folder are the names the cases and the python script later open.
  static const fs::path dir = [] {
    const fs::path d = Scratch() / "src";
    fs::create_directories(d);
    const fl::jet::Engine engine(fl::jet::Engine::Version::kDao36);
    fl::jet::Database access = engine.CreateDatabase(d / "mixed.mdb", fl::jet::kLangGeneral, fl::jet::kDbVersion30);
    Fill(access);
    // A dBase database is the folder itself, opened by the "Dbase 5.0;" connect string, and Fill
    // writes the same table into it.
    fl::jet::Database dbase = engine.OpenDatabase(d, false, false, "Dbase 5.0;");
    Fill(dbase);
    return d;
  }();
  return dir;
}

double Seconds(const std::function<void()>& work) {
  const auto start = fl::bench::Stopwatch::now();
  work();
  return fl::bench::Since(start);
}

// Copying a file as cp does, best of five.
double CopySeconds(const fs::path& file) {
  // Starts high so the first copy is always taken; the minimum of five runs is kept.
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const fs::path to = Scratch() / "copy.out";
    // copy_file fails when the target exists, so the last copy is removed first, outside the timed
    // part.
    fs::remove(to);
    best = std::min(best, Seconds([&] { fs::copy_file(file, to); }));
  }
  return best;
}

// python3-dbf opening the DBF and reading every row, measured once.
double PythonReadSeconds() {
  // Timed once per program and shared by both dBase cases; 0 on failure makes Report leave that
  // ratio out.
  static const double seconds = [] {
    const std::string table = (Sources() / "mixed.dbf").string();
    const char* script = "import sys, dbf\nt = dbf.Table(sys.argv[1]); t.open()\nn = 0\nfor r in t:\n"
                         "    n += len(list(r))\n";
    const double s = fl::bench::TimeProgram({FL_PYTHON, "-c", script, table});
    if (s <= 0) {
      std::fprintf(stderr, "convert_appforge_marbolinth_bench: python3-dbf did not read the table; no ratio\n");
      return 0.0;
    }
    return s;
  }();
  return seconds;
}

// rows_per_s is a rate counter, so the library divides rows times iterations by the elapsed time;
// ratio_to_cp is the case's seconds over the best copy of its output, and the python ratio is the
// other way round, so 10 means ten times faster.
void Report(benchmark::State& state, double perIteration, const fs::path& output, bool dbfSource) {
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
  state.counters["ratio_to_cp"] = perIteration / CopySeconds(output);
  if (dbfSource && PythonReadSeconds() > 0) state.counters["ratio_to_python3_dbf"] = PythonReadSeconds() / perIteration;
}

using ToPdb = int16_t (*)(ConverterContext&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, int32_t&, std::string&);
using ToTable = int16_t (*)(ConverterContext&, const std::string&, const std::string&, const int16_t&);

// Only the convert call is timed; the last two arguments are filled by the converter and are fresh
// each iteration. A nonzero status skips the case with the converter's reported cause.
void TableToPdb(benchmark::State& state, ToPdb convert, const char* source) {
  ConverterContext ctx;
  const std::string in = (Sources() / source).string();
  const std::string out = (Scratch() / "out.pdb").string();
  double total = 0;
  for (auto _ : state) {
    int32_t u1 = 0;
    std::string u2;
    total += Seconds([&] {
      if (convert(ctx, in, out, "mixed", "Bnch", "DATA", u1, u2) != 0) state.SkipWithError(ctx.report.cause.c_str());
    });
  }
  Report(state, total / static_cast<double>(state.iterations()), out, fs::path(source).extension() == ".dbf");
}

// The input PDB is written once, before the loop, by the same family's writer from the Access
// source; if that fails the case is skipped without running.
void PdbToTable(benchmark::State& state, ToPdb write, ToTable convert) {
  ConverterContext ctx;
  const std::string pdb = (Scratch() / "in.pdb").string();
  int32_t u1 = 0;
  std::string u2;
  if (write(ctx, (Sources() / "mixed.mdb").string(), pdb, "mixed", "Bnch", "DATA", u1, u2) != 0) {
    state.SkipWithError("cannot write the input");
    return;
  }
  const std::string out = (Scratch() / "out.mdb").string();
  double total = 0;
  for (auto _ : state) {
    // The Access output is removed before each run so the conversion makes a new file; the removal
    // is not timed.
    fs::remove(out);
    const int16_t jet3 = 1;
    total += Seconds([&] {
      if (convert(ctx, pdb, out, jet3) != 0) state.SkipWithError(ctx.report.cause.c_str());
    });
  }
  Report(state, total / static_cast<double>(state.iterations()), out, false);
}

// Each family gets the same three cases, so their figures compare directly.
void BM_AppForge_AccessToPdb(benchmark::State& s) {
  TableToPdb(s, fl::converters::appforge::AppForgeTableToPdb, "mixed.mdb");
}
void BM_AppForge_DbaseToPdb(benchmark::State& s) {
  TableToPdb(s, fl::converters::appforge::AppForgeTableToPdb, "mixed.dbf");
}
void BM_AppForge_PdbToAccess(benchmark::State& s) {
  PdbToTable(s, fl::converters::appforge::AppForgeTableToPdb, fl::converters::appforge::AppForgePdbToTable);
}
void BM_Marbolinth_AccessToPdb(benchmark::State& s) {
  TableToPdb(s, fl::converters::marbolinth::MarbolinthTableToPdb, "mixed.mdb");
}
void BM_Marbolinth_DbaseToPdb(benchmark::State& s) {
  TableToPdb(s, fl::converters::marbolinth::MarbolinthTableToPdb, "mixed.dbf");
}
void BM_Marbolinth_PdbToAccess(benchmark::State& s) {
  PdbToTable(s, fl::converters::marbolinth::MarbolinthTableToPdb, fl::converters::marbolinth::MarbolinthPdbToTable);
}

// A fixed three iterations each, since one iteration converts 60,000 rows.
BENCHMARK(BM_AppForge_AccessToPdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppForge_DbaseToPdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppForge_PdbToAccess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Marbolinth_AccessToPdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Marbolinth_DbaseToPdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Marbolinth_PdbToAccess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
