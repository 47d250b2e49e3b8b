// A whole HotSync installing a dBase table of 10,000 rows on the handheld
// through the forms engine's conduit, across processes and from an installed
// root: a host queues the command, hotsync runs QletCn40.dll, the device-data
// plug-in writes the table PDB through TabrelDBF.dll and the conduit pushes it
// through Sync20.dll. The anchor is hotsync installing the same table PDB
// from the user's install queue, its own fastest way onto the handheld. Each
// case prints rows/s; the conduit's case prints ratio_to_queue_install (how
// many times the anchor's time it takes).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_support.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/hotsync_admin/users.h"
#include "platform/hotsync_admin/suite_user_directory.h"
#include "plugins/dbf/tabrel_dbf.h"

namespace {

namespace fs = std::filesystem;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kRows = 10000;

// One installed root with a handheld, a user and the 10,000-row table.
struct Setup {
  fl::base::ScopedTempDir dir{"hotsync-table-bench-"};
  fs::path root = dir.Path();
  fs::path log = root / "bench.log";
  // Every program's output goes to the end of the log.
  fl::bench::Output toLog{.out = log, .append = true, .errorsToo = true};
  std::string table = (root / "orders.dbf").string();
  std::string error;

  std::string Sys(const std::string& name) const { return (root / "system" / name).string(); }
  bool Run(const std::vector<std::string>& argv) {
    if (!error.empty()) return false;
    if (fl::bench::RunProgram(argv, toLog) != 0) error = argv[0] + " failed (see " + log.string() + ")";
    return error.empty();
  }

  Setup() {
    ::setenv("FERROLINK_ROOT", root.c_str(), 1);
    Run({std::string(FL_BIN_DIR) + "/flinstall"});
    Run({Sys("palmdev"), "--device", "palm", "create", "--user", "Ann", "--storage-kb", "65536"});
    Run({Sys("hotsync"), "users", "add", "Ann"});
    Run({Sys("pdbtool"), "make", (root / "dir.pdb").string(), "QL-EE_SysHeap", "DATA", "LBQL", "--app-info",
         "514C4452010200000007" + std::string(32, '0')});
    Run({Sys("palmdev"), "--device", "palm", "import", (root / "dir.pdb").string()});
    WriteTable();
  }

  void WriteTable() {
    fl::plugins::dbf::CTabrelDBF t;
    t.AddField(FieldInfo{"NAME", kFieldText, 20, 0, 0});
    t.AddField(FieldInfo{"QTY", kFieldNumeric, 9, 0, 0});
    t.AddField(FieldInfo{"PRICE", kFieldNumeric, 12, 2, 0});
    t.AddField(FieldInfo{"PAID", kFieldLogical, 1, 0, 0});
    t.AddField(FieldInfo{"DUE", kFieldDate, 8, 0, 0});
    if (!t.CreateTable(table.c_str(), false)) {
      error = "cannot write " + table;
      return;
    }
    for (int i = 0; i < kRows; ++i) {
      FieldValueList row;
      row.push_back(FieldValue::String("Item " + std::to_string(i)));
      row.push_back(FieldValue::Int32(i));
      row.push_back(FieldValue::Double(i * 0.25));
      row.push_back(FieldValue::Bool(i % 2 == 0));
      row.push_back(FieldValue::Date(20260101 + i % 28));
      t.WriteRecord(row);
    }
    t.CloseTable();
  }

  // One HotSync with the install queued by a host; its seconds.
  double ConduitInstall() {
    const fs::path ready = root / "host.ready";
    fs::remove(ready);
    const pid_t host =
        fl::bench::StartProgram({Sys("qlqueue"), "add", "3", table, "--wait", "--ready-file", ready.string()}, toLog);
    while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Stopwatch::now();
    const int code = fl::bench::RunProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, toLog);
    const double seconds = Since(start);
    if (fl::bench::WaitForProgram(host) != 0 || code != 0) {
      error = "the conduit's HotSync failed (see " + log.string() + ")";
    }
    return seconds;
  }

  // One HotSync that installs the same table PDB from the install queue.
  double QueueInstall() {
    const auto user = fl::hotsync::FindUserByName("Ann");
    const fs::path pdb = root / "ELBQL0401_ORDERS.PDB";
    if (!user || !fs::exists(pdb)) {
      error = "run the conduit's case first: no table PDB";
      return 0;
    }
    const fs::path queue = fl::syncsuite::InstallQueueFolder(user->folder);
    fs::create_directories(queue);
    fs::copy_file(pdb, queue / pdb.filename(), fs::copy_options::overwrite_existing);
    const auto start = Stopwatch::now();
    if (fl::bench::RunProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"}, toLog) != 0) {
      error = "the queue's HotSync failed (see " + log.string() + ")";
    }
    return Since(start);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

double g_queueSeconds = 0;

void BM_QueueInstall(benchmark::State& state) {
  Setup& s = TheSetup();
  if (s.ConduitInstall() <= 0 || !s.error.empty()) state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    const double seconds = s.QueueInstall();
    if (!s.error.empty()) {
      state.SkipWithError(s.error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    g_queueSeconds = seconds;
  }
  state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConduitInstall(benchmark::State& state) {
  Setup& s = TheSetup();
  double last = 0;
  for (auto _ : state) {
    last = s.ConduitInstall();
    if (!s.error.empty()) {
      state.SkipWithError(s.error.c_str());
      break;
    }
    state.SetIterationTime(last);
  }
  state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
  if (g_queueSeconds > 0 && last > 0) state.counters["ratio_to_queue_install"] = last / g_queueSeconds;
}

BENCHMARK(BM_QueueInstall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConduitInstall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
