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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "conduit/app/app_install.h"
#include "conduit/app/db_names.h"
#include "conduit/app/pdb_file_table.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"
#include "platform/base/paths.h"
#include "platform/base/temp.h"
#include "platform/handheld/device.h"

namespace {

namespace fs = std::filesystem;
namespace qa = fl::qlapp;
using Seconds = std::chrono::duration<double>;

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
  return {qa::DesktopPdbName(t.path, t.creator, t.major, t.minor, '$'),
          qa::DesktopPdbName(t.path, t.creator, t.major, t.minor, '#')};
}

// `cp` of the written files into a fresh folder; the seconds it took.
double CopyWithCp(int round) {
  const fs::path dst = Root().Path() / ("cp-" + std::to_string(round));
  fs::create_directories(dst);
  std::vector<std::string> args{"cp"};
  for (const auto& f : WrittenFiles()) args.push_back(f.string());
  args.push_back(dst.string() + "/");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp("cp", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = Seconds(std::chrono::steady_clock::now() - t0).count();
  fs::remove_all(dst);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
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

void BM_WritePdbAndPrc(benchmark::State& state) {
  qa::SilentReporter reporter;
  double caseSeconds = 0, cpSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (qa::WriteApplicationFiles(Target(), reporter) != 1) state.SkipWithError("nothing written");
    const double s = Seconds(std::chrono::steady_clock::now() - t0).count();
    caseSeconds += s;
    const double c = CopyWithCp(round++);
    if (c < 0) state.SkipWithError("cp failed");
    cpSeconds += c;
    state.SetIterationTime(s);
  }
  Report(state, caseSeconds, cpSeconds);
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
  double caseSeconds = 0, cpSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (qa::InstallApplication(Target(), ops, reporter) != 1) state.SkipWithError("not installed");
    const double s = Seconds(std::chrono::steady_clock::now() - t0).count();
    caseSeconds += s;
    const double c = CopyWithCp(round++);
    if (c < 0) state.SkipWithError("cp failed");
    cpSeconds += c;
    state.SetIterationTime(s);
  }
  Report(state, caseSeconds, cpSeconds);
}
BENCHMARK(BM_InstallOnHandheld)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
