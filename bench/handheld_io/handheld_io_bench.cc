// The simulated handheld's file traffic:
//   - 200 databases of 64 KB installed through the install queue (the
//     install object's copy, then HotSync's installation onto the device)
//     and read back through the record adapter, against copying the same
//     files with `cp`;
//   - opening a device of 1,000 databases;
//   - storing and loading one database of 4 MB (1,024 records of 4 KB) the
//     way the device does it (Device::Flush after a change, Device::Open),
//     each against a plain copy of the same file made in the same loop.
//     The store writes a temporary file, fsyncs it, renames it into place
//     and fsyncs the folder, so its anchor copy does the same
//     (ratio_to_copy); it also prints its ratio to a copy without fsync
//     (ratio_to_plain_copy), which is what `cp` does. The load's anchor is
//     that plain read-and-write copy (ratio_to_copy).
// Run: handheld_io_bench (uses its own FERROLINK_ROOT under $TMPDIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "platform/pdb/pdb_image.h"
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
    state.ResumeTiming();
    const int code = fl::bench::RunProgram(args);
    state.PauseTiming();
    if (code != 0) state.SkipWithError("cp failed");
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

// ---- one database of 4 MB ------------------------------------------------

constexpr int kBigRecords = 1024;
constexpr uint32_t kBigRecordSize = 4096;
constexpr const char* kBigName = "Big4MB";

using fl::bench::Since;
using fl::bench::Stopwatch;

// A device holding the one 4 MB database, made once.
fs::path BigDeviceFolder() {
  static const fs::path folder = [] {
    const fs::path f = Root().Path() / "device-4mb";
    hh::Device::Create(f);
    auto dev = hh::Device::Open(f);
    hh::LocalID id = 0;
    dev->CreateDatabase(kBigName, hh::FourCC("bnch"), hh::FourCC("DATA"), false, &id);
    hh::OpenId ref = 0;
    dev->OpenDatabase(id, hh::kModeReadWrite, &ref);
    for (int r = 0; r < kBigRecords; ++r) {
      uint16_t at = hh::kMaxRecordIndex;
      std::vector<uint8_t> data(kBigRecordSize);
      for (uint32_t k = 0; k < kBigRecordSize; ++k) data[k] = static_cast<uint8_t>(r * 7 + k);
      dev->AddRecord(ref, &at, data, 0, 0, nullptr);
    }
    dev->CloseDatabase(ref);
    dev->Flush();
    return f;
  }();
  return folder;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The anchor: the file read whole and written to `dst`. Durable: written to
// a temporary name, fsynced, renamed onto `dst` and the folder fsynced, as
// the device stores a database. Returns the seconds it took, or -1.
double PlainCopy(const fs::path& src, const fs::path& dst, bool durable) {
  const auto t0 = Stopwatch::now();
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(src)));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(in, bytes.data() + got, bytes.size() - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(in);
  const fs::path tmp = durable ? fs::path(dst.string() + ".tmp") : dst;
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  bool ok = got == bytes.size() && WriteAll(out, bytes.data(), bytes.size());
  if (durable) ok = ok && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  if (durable) {
    ok = ok && ::rename(tmp.c_str(), dst.c_str()) == 0;
    const int dir = ::open(dst.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
  }
  if (!ok) return -1;
  return Since(t0);
}

void ReportRatio(benchmark::State& state, const char* name, double caseSeconds, double copySeconds) {
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["case_ms"] = caseSeconds / n * 1000;
  state.counters[std::string(name) + "_ms"] = copySeconds / n * 1000;
  state.counters["ratio_to_" + std::string(name)] = copySeconds > 0 ? caseSeconds / copySeconds : 0;
}

// One record changes, the whole database goes back to its file.
void BM_Store4MBDatabase(benchmark::State& state) {
  auto dev = hh::Device::Open(BigDeviceFolder());
  const hh::LocalID db = dev->FindDatabase(kBigName);
  hh::OpenId ref = 0;
  hh::LocalID chunk = 0;
  if (dev->OpenDatabase(db, hh::kModeReadWrite, &ref) != hh::kErrNone ||
      dev->QueryRecord(ref, 0, &chunk) != hh::kErrNone) {
    state.SkipWithError("no 4 MB database");
    return;
  }
  const fs::path anchor = Root().Path() / "anchor-store.pdb";
  const fs::path plainAnchor = Root().Path() / "anchor-store-plain.pdb";
  double store = 0, copy = 0, plain = 0;
  uint8_t gen = 0;
  for (auto _ : state) {
    ++gen;
    dev->WriteChunk(chunk, 0, &gen, 1);
    const auto t0 = Stopwatch::now();
    dev->Flush();
    const double s = Since(t0);
    const double c = PlainCopy(dev->FileOf(db), anchor, true);
    const double p = PlainCopy(dev->FileOf(db), plainAnchor, false);
    if (c < 0 || p < 0) state.SkipWithError("the anchor copy failed");
    store += s;
    copy += c;
    plain += p;
    state.SetIterationTime(s);
  }
  dev->CloseDatabase(ref);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(dev->FileOf(db))));
  ReportRatio(state, "copy", store, copy);
  ReportRatio(state, "plain_copy", store, plain);
}

// The device opened: its one database read from its file into storage.
void BM_Load4MBDatabase(benchmark::State& state) {
  const fs::path folder = BigDeviceFolder();
  fs::path file;
  {
    auto dev = hh::Device::Open(folder);
    file = dev->FileOf(dev->FindDatabase(kBigName));
  }
  const fs::path anchor = Root().Path() / "anchor-load.pdb";
  double load = 0, copy = 0;
  for (auto _ : state) {
    const auto t0 = Stopwatch::now();
    {
      auto dev = hh::Device::Open(folder);
      if (dev->NumDatabases() != 1) state.SkipWithError("the database did not load");
    }
    const double s = Since(t0);
    const double c = PlainCopy(file, anchor, false);
    if (c < 0) state.SkipWithError("the anchor copy failed");
    load += s;
    copy += c;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
  ReportRatio(state, "copy", load, copy);
}

}  // namespace

BENCHMARK(BM_Store4MBDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_Load4MBDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_InstallThroughQueueAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackThroughRecordAdapter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDeviceOf1000Databases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
