// Every table route of flconvert as a user runs it: a whole flconvert
// process per conversion, measured against `cp` copying the file the
// conversion wrote (also a whole process). Each case prints
//   ratio_to_cp  the median of the conversion's seconds over the median of
//                cp's, the two run alternately (a conversion, then cp of
//                what it wrote), so the process start of both is in the
//                figure and a burst of load falls on both;
//   peak_mib     the most memory the flconvert process held at once
//                (getrusage's ru_maxrss of the child);
//   in_mib, out_mib  the sizes of its input and its output.
// The handheld formats count at most 65,535 records, so a case runs at
// 10,000 and 60,000 rows, and again at 60,000 rows each 1 KiB longer (a
// memo column), which shows whether memory follows the rows or stays flat
// as a file grows. The source is a dBase table of mixed columns (texts,
// numbers, a logical, a date, and the memo); the PDB files of the formats
// are made from it by flconvert, the forms-engine one through the installed
// conduit in a root the install step filled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "converters/common/converter_context.h"
#include "converters/common/table_io.h"
#include "platform/jet/value.h"

namespace {

namespace fs = std::filesystem;
using fl::jet::FieldType;
using fl::jet::Value;

constexpr int kRuns = 3;

fs::path Scratch() { return fl::bench::ScratchFolder("fl-convert-routes-"); }

std::string Flconvert() { return std::string(FL_BIN_DIR) + "/flconvert"; }

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

uint64_t SizeWithMemo(const fs::path& file) {
  uint64_t size = fs::file_size(file);
  for (const char* memo : {".dbt", ".DBT"}) {
    fs::path m = file;
    m.replace_extension(memo);
    std::error_code ec;
    if (fs::exists(m, ec)) size += fs::file_size(m);
  }
  return size;
}

fl::jet::Field Field(std::string name, FieldType type, int32_t size = 0) {
  fl::jet::Field f;
  f.name = std::move(name);
  f.type = type;
  f.size = size;
  f.allowZeroLength = type == FieldType::kText || type == FieldType::kMemo;
  return f;
}

// The folder of one size of the table: its dBase source and the PDB files
// flconvert makes of it, made once.
const fs::path& Sources(int rows, int memo) {
  static std::map<std::pair<int, int>, fs::path> made;
  const auto key = std::make_pair(rows, memo);
  if (const auto it = made.find(key); it != made.end()) return it->second;
  const fs::path dir = Scratch() / ("t" + std::to_string(rows) + "_" + std::to_string(memo));
  fs::create_directories(dir);
  fl::converters::ConverterContext ctx;
  fl::converters::NewTable table;
  table.def.name = "mixed";
  table.def.fields = {Field("ID", FieldType::kLong),        Field("NAME", FieldType::kText, 30),
                      Field("PRICE", FieldType::kDouble),   Field("OK", FieldType::kBoolean),
                      Field("SINCE", FieldType::kDate),     Field("CITY", FieldType::kText, 20),
                      Field("QTY", FieldType::kLong),       Field("NOTE", FieldType::kText, 60)};
  if (memo > 0) table.def.fields.push_back(Field("LONG", FieldType::kMemo));
  int i = 0;
  table.rows = [&](std::vector<Value>& row) {
    if (i == rows) return false;
    row = {int32_t{i}, "Customer number " + std::to_string(i), i * 1.25, (i % 3) == 0,
           fl::base::CivilTime{1990 + i % 40, 1 + i % 12, 1 + i % 28, 0, 0, 0},
           i % 7 == 0 ? Value::MakeNull() : Value("City " + std::to_string(i % 500)), int32_t{i % 1000},
           "A note of some length for row " + std::to_string(i)};
    if (memo > 0) row.push_back(std::string(static_cast<size_t>(memo), static_cast<char>('a' + i % 26)));
    ++i;
    return true;
  };
  const fs::path dbf = dir / "mixed.dbf";
  if (!fl::converters::ReplaceTable(ctx, dbf.string(), fl::converters::DesktopKind::kDbase, 0, table).ok) {
    std::fprintf(stderr, "convert_routes_bench: the source table cannot be made in %s\n", dir.c_str());
    std::exit(1);
  }
  for (const char* format : {"appforge", "marbolinth", "ql40"}) {
    const auto c = fl::bench::MeasureProgram(
        {Flconvert(), "--quiet", "--format", format, dbf.string(), (dir / (std::string(format) + ".pdb")).string()});
    if (c.code != 0) std::fprintf(stderr, "convert_routes_bench: no %s file of %d rows\n", format, rows);
  }
  return made[key] = dir;
}

// One conversion, its input named in the sources' folder.
struct Route {
  const char* input;   // "mixed.dbf", "appforge.pdb"...
  const char* format;  // --format for a PDB output, "" for a desktop output
  const char* output;  // the output's name (its ending picks the target)
};

void Measure(benchmark::State& state, const Route& route) {
  const int rows = static_cast<int>(state.range(0));
  const int memo = static_cast<int>(state.range(1));
  const fs::path dir = Sources(rows, memo);
  const fs::path in = dir / route.input;
  if (!fs::exists(in)) {
    state.SkipWithError("no input (see above)");
    return;
  }
  const fs::path out = Scratch() / route.output;
  std::vector<std::string> argv = {Flconvert(), "--quiet"};
  if (*route.format) argv.insert(argv.end(), {"--format", route.format});
  argv.insert(argv.end(), {in.string(), out.string()});
  std::vector<double> runs, copies;
  long peak = 0;
  for (auto _ : state) {
    for (const char* ext : {"", ".dbt"}) {
      fs::path old = out;
      if (*ext) old.replace_extension(ext);
      std::error_code ec;
      fs::remove(old, ec);
    }
    const auto c = fl::bench::MeasureProgram(argv);
    if (c.code != 0) {
      state.SkipWithError("flconvert failed");
      return;
    }
    state.SetIterationTime(c.seconds);
    runs.push_back(c.seconds);
    peak = std::max(peak, c.peakKib);
    const auto copy = fl::bench::MeasureProgram({"/bin/cp", out.string(), (Scratch() / "copy").string()});
    if (copy.code == 0) copies.push_back(copy.seconds);
  }
  state.counters["ratio_to_cp"] = fl::bench::Median(runs) / fl::bench::Median(copies);
  state.counters["peak_mib"] = static_cast<double>(peak) / 1024.0;
  state.counters["in_mib"] = MiB(SizeWithMemo(in));
  state.counters["out_mib"] = MiB(SizeWithMemo(out));
}

void Register(const char* name, Route route) {
  benchmark::RegisterBenchmark(name, [route](benchmark::State& s) { Measure(s, route); })
      ->Args({10000, 0})
      ->Args({60000, 0})
      ->Args({60000, 1024})
      ->ArgNames({"rows", "memo"})
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // The forms-engine conduit and its plug-ins come from a root of its own.
  ::setenv("FERROLINK_ROOT", (Scratch() / "root").c_str(), 1);
  if (fl::bench::RunProgram({std::string(FL_BIN_DIR) + "/flinstall"}, {.out = "/dev/null"}) != 0) {
    std::fprintf(stderr, "convert_routes_bench: flinstall failed; the forms-engine cases are skipped\n");
  }
  Register("DbaseToAppForge", {"mixed.dbf", "appforge", "out.pdb"});
  Register("DbaseToMarbolinth", {"mixed.dbf", "marbolinth", "out.pdb"});
  Register("DbaseToFormsEngine", {"mixed.dbf", "ql40", "out.pdb"});
  Register("AppForgeToDbase", {"appforge.pdb", "", "out.dbf"});
  Register("MarbolinthToDbase", {"marbolinth.pdb", "", "out.dbf"});
  Register("FormsEngineToDbase", {"ql40.pdb", "", "out.dbf"});
  Register("AppForgeToAccess", {"appforge.pdb", "", "out.mdb"});
  Register("MarbolinthToAccess", {"marbolinth.pdb", "", "out.mdb"});
  Register("FormsEngineToAccess", {"ql40.pdb", "", "out.mdb"});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
