// The simulated handheld's file traffic:
//   - 200 databases of 64 KB installed through the install queue (the
//     install object's copy, then HotSync's installation onto the device)
//     and read back through the record adapter, against copying the same
//     files with `cp`;
//   - opening a device of 1,000 databases.
// Run: handheld_io_bench (uses its own FERROLINK_ROOT under $TMPDIR).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "converters/pdb/pdb_image.h"
#include "platform/base/root.h"
#include "platform/base/temp.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
namespace ss = fl::syncsuite;

constexpr int kDatabases = 200;
constexpr int kRecordsPerDb = 16;
constexpr uint32_t kRecordSize = 4096;  // 16 x 4 KB = 64 KB of data per database

// One temporary root for the whole run.
fl::base::ScopedRoot& Root() {
  static fl::base::ScopedRoot root;
  return root;
}

// The 200 source files, written once.
const std::vector<fs::path>& SourceFiles() {
  static std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    const fs::path dir = Root().Path() / "source";
    fs::create_directories(dir);
    for (int i = 0; i < kDatabases; ++i) {
      fl::pdb::PdbImage img;
      img.header.name = "Bench" + std::to_string(i);
      img.header.type = fl::pdb::FourCC::FromText("DATA");
      img.header.creator = fl::pdb::FourCC::FromText("bnch");
      for (int r = 0; r < kRecordsPerDb; ++r)
        img.records.push_back({0, static_cast<uint32_t>(r + 1),
                               std::vector<uint8_t>(kRecordSize, static_cast<uint8_t>(i + r))});
      const fs::path p = dir / ("Bench" + std::to_string(i) + ".pdb");
      fl::pdb::WritePdbFile(p, img);
      out.push_back(p);
    }
    return out;
  }();
  return files;
}

uint64_t SourceBytes() {
  uint64_t n = 0;
  for (const auto& f : SourceFiles()) n += fs::file_size(f);
  return n;
}

void BM_InstallThroughQueueAndReadBack(benchmark::State& state) {
  const auto& files = SourceFiles();
  auto users = std::make_shared<ss::FixedUserDirectory>(
      std::vector<ss::HotSyncUser>{{1, "Bench User", "BenchUser"}});
  uint64_t readBack = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = Root().Path() / ("device-" + std::to_string(round++));
    hh::Device::Create(folder);
    auto dev = hh::Device::Open(folder);
    auto session = std::make_shared<ss::Session>(dev.get(), ss::SyncInformation{});
    state.ResumeTiming();

    // Queue: the install object copies each file at call time.
    ss::InstallObject install(users);
    for (const auto& f : files) install.Install(1, f.string());
    // HotSync's end: every queued file onto the handheld, then out of the queue.
    for (const auto& q : ss::QueuedFiles("BenchUser")) {
      std::string why;
      if (dev->ImportFile(q, false, nullptr, &why) != hh::kErrNone) state.SkipWithError(why.c_str());
      fs::remove(q);
    }
    // Read every database back through the record adapter.
    ss::DbQuery query(session);
    for (int i = 0; i < kDatabases; ++i) {
      auto a = query.Open("Bench" + std::to_string(i), ss::kRecordAdapterProgId, 144);
      a->Setting(65000);
      a->Setting(0);
      for (;;) {
        ss::RecordRead r = a->ReadNext();
        if (a->EndOfRecords()) break;
        readBack += r.data.size();
      }
    }

    state.PauseTiming();
    session.reset();
    dev.reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SourceBytes()));
  state.counters["read_back_bytes"] = static_cast<double>(readBack / std::max<int64_t>(1, state.iterations()));
}

// The read-back half alone: 200 databases of 64 KB through the record adapter.
void BM_ReadBackThroughRecordAdapter(benchmark::State& state) {
  const fs::path folder = Root().Path() / "device-read";
  if (!hh::Device::IsDeviceFolder(folder)) {
    hh::Device::Create(folder);
    auto dev = hh::Device::Open(folder);
    for (const auto& f : SourceFiles()) dev->ImportFile(f, false, nullptr, nullptr);
  }
  auto dev = hh::Device::Open(folder);
  auto session = std::make_shared<ss::Session>(dev.get(), ss::SyncInformation{});
  ss::DbQuery query(session);
  for (auto _ : state) {
    for (int i = 0; i < kDatabases; ++i) {
      auto a = query.Open("Bench" + std::to_string(i), ss::kRecordAdapterProgId, 144);
      for (;;) {
        ss::RecordRead r = a->ReadNext();
        if (a->EndOfRecords()) break;
        benchmark::DoNotOptimize(r.data.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SourceBytes()));
}

void BM_CopyWithCp(benchmark::State& state) {
  const auto& files = SourceFiles();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dst = Root().Path() / ("cp-" + std::to_string(round++));
    fs::create_directories(dst);
    std::vector<std::string> args{"cp"};
    for (const auto& f : files) args.push_back(f.string());
    args.push_back(dst.string() + "/");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    state.ResumeTiming();
    const pid_t pid = fork();
    if (pid == 0) {
      execvp("cp", argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.PauseTiming();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
    fs::remove_all(dst);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SourceBytes()));
}

void BM_OpenDeviceOf1000Databases(benchmark::State& state) {
  const fs::path folder = Root().Path() / "device-1000";
  if (!hh::Device::IsDeviceFolder(folder)) {
    hh::Device::Create(folder);
    auto dev = hh::Device::Open(folder);
    for (int i = 0; i < 1000; ++i) {
      hh::LocalID id = 0;
      dev->CreateDatabase("Db" + std::to_string(i), hh::FourCC("bnch"), hh::FourCC("DATA"), false, &id);
      hh::OpenId ref = 0;
      dev->OpenDatabase(id, hh::kModeReadWrite, &ref);
      for (int r = 0; r < 4; ++r) {
        uint16_t at = hh::kMaxRecordIndex;
        dev->AddRecord(ref, &at, std::vector<uint8_t>(256, static_cast<uint8_t>(r)), 0, 0, nullptr);
      }
      dev->CloseDatabase(ref);
    }
    dev->Flush();
  }
  for (auto _ : state) {
    auto dev = hh::Device::Open(folder);
    benchmark::DoNotOptimize(dev->NumDatabases());
    if (dev->NumDatabases() != 1000) state.SkipWithError("not 1000 databases");
  }
}

}  // namespace

BENCHMARK(BM_InstallThroughQueueAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackThroughRecordAdapter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDeviceOf1000Databases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
