// An application of 200 forms and 20 tables (each form a label, a field with
// its object block and a bitmap; two menu bars):
//   - written as its PDB and PRC files beside the application file, as the
//     conduit's PdbFileWriteDocument does;
//   - installed on the simulated handheld through the same database
//     operations a HotSync uses (the device writes each database back when
//     it is closed);
// each against `cp` of the two written files into a fresh folder, in the
// same loop (ratio_to_cp).
// Run: app_install_bench (uses its own FERROLINK_ROOT under $TMPDIR).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "conduit/app/app_install.h"
#include "conduit/app/pdb_file_table.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/handheld/device.h"
#include "platform/pdb/db_names.h"

namespace {

namespace fs = std::filesystem;
namespace qa = fl::qlapp;

fl::base::ScopedRoot& Root() {
  static fl::base::ScopedRoot root;
  return root;
}

qa::AppTarget Target() {
  static const qa::AppTarget target = [] {
    qa::AppTarget t;
    t.path = (Root().Path() / "Orders.dud").string();
    t.major = 4;
    t.minor = 1;
    fl::base::WriteFileAtomic(t.path, qa::testing::SampleApplication(200, 20));
    return t;
  }();
  return target;
}

std::vector<fs::path> WrittenFiles() {
  const auto& t = Target();
  return {t.FormsDb()->desktop, t.ResourceDb()->desktop};
}

// `cp` of the written files into a fresh folder; the seconds it took.
double CopyWithCp(int round) {
  const fs::path dst = Root().Path() / ("cp-" + std::to_string(round));
  fs::create_directories(dst);
  std::vector<std::string> args{"cp"};
  for (const auto& f : WrittenFiles()) args.push_back(f.string());
  args.push_back(dst.string() + "/");
  const double s = fl::bench::TimeProgram(args);
  fs::remove_all(dst);
  return s;
}

void Report(benchmark::State& state, double caseSeconds, double cpSeconds) {
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["case_ms"] = caseSeconds / n * 1000;
  state.counters["cp_ms"] = cpSeconds / n * 1000;
  state.counters["ratio_to_cp"] = cpSeconds > 0 ? caseSeconds / cpSeconds : 0;
  uint64_t bytes = 0;
  for (const auto& f : WrittenFiles()) bytes += fs::file_size(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Times `work` (true when it did its job, else the case fails with
// `failure`) and cp of the written files in each iteration, then reports.
template <typename Work>
void MeasureAgainstCp(benchmark::State& state, const char* failure, Work work) {
  double caseSeconds = 0, cpSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    const auto t0 = fl::bench::Stopwatch::now();
    if (!work()) state.SkipWithError(failure);
    const double s = fl::bench::Since(t0);
    caseSeconds += s;
    const double c = CopyWithCp(round++);
    if (c < 0) state.SkipWithError("cp failed");
    cpSeconds += c;
    state.SetIterationTime(s);
  }
  Report(state, caseSeconds, cpSeconds);
}

void BM_WritePdbAndPrc(benchmark::State& state) {
  qa::SilentReporter reporter;
  MeasureAgainstCp(state, "nothing written", [&] { return qa::WriteApplicationFiles(Target(), reporter) == 1; });
}
BENCHMARK(BM_WritePdbAndPrc)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InstallOnHandheld(benchmark::State& state) {
  qa::SilentReporter reporter;
  {
    qa::WriteApplicationFiles(Target(), reporter);  // the files cp copies
  }
  const fs::path folder = Root().Path() / "device";
  if (!fl::handheld::Device::IsDeviceFolder(folder)) fl::handheld::Device::Create(folder);
  auto device = fl::handheld::Device::Open(folder);
  qa::testing::DeviceOps ops(*device);
  MeasureAgainstCp(state, "not installed", [&] { return qa::InstallApplication(Target(), ops, reporter) == 1; });
}
BENCHMARK(BM_InstallOnHandheld)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
