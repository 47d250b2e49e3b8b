// The simulated handheld's file traffic, three sizes of work:
//   - 200 databases of 64 KB (16 records of 4 KB each) installed through the
//     install queue (the install object's copy, then HotSync's installation
//     onto the device) and read back through the record adapter; and the
//     read-back half alone; each against `cp` copying the same 200 files;
//   - opening a device of 1,000 small databases (no anchor);
//   - storing and loading one database of 4 MB (1,024 records of 4 KB) the
//     way the device does it (Device::Flush after a change, Device::Open),
//     each against a plain copy of the same file. The store writes a
//     temporary file, fsyncs it, renames it into place and fsyncs the
//     folder, so its anchor copy does the same (ratio_to_copy); it also
//     prints its ratio to a copy without fsync (ratio_to_plain_copy), which
//     is what `cp` does. The load's anchor is that plain read-and-write copy
//     (ratio_to_copy).
// Each case and its anchor run alternately in the same loop (the case, then
// the anchor); the figures are the medians of each, so a burst of load on a
// shared machine falls on both.
// At the end it prints, for each case, its ratio to its anchor and its peak
// memory: the case run once more in a process of its own (this program with
// --peak-case NAME --peak-root FOLDER), which prints its own peak resident
// memory (bench_support.h).
// Run: handheld_io_bench (uses its own FERROLINK_ROOT under $TMPDIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/root.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
namespace ss = fl::syncsuite;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr int kDatabases = 200;
constexpr int kRecordsPerDb = 16;
constexpr uint32_t kRecordSize = 4096;  // 16 x 4 KB = 64 KB of data per database

// The root of the whole run: a temporary one, or (in a peak-memory child)
// the one its parent made and named with --peak-root.
std::optional<fs::path>& GivenRoot() {
  static std::optional<fs::path> root;
  return root;
}
const fs::path& Root() {
  static const fs::path root = [] {
    if (GivenRoot()) {
      ::setenv("FERROLINK_ROOT", GivenRoot()->c_str(), 1);
      return *GivenRoot();
    }
    static fl::base::ScopedRoot scoped;
    return scoped.Path();
  }();
  return root;
}

const std::vector<fs::path>& SourceFiles();

// The median seconds of each case and of its anchor, for the summary.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

// `cp` copying the 200 source files into a new folder; its seconds, or -1.
double CopySourcesWithCp(const fs::path& dst) {
  fs::create_directories(dst);
  std::vector<std::string> args{"cp"};
  for (const auto& f : SourceFiles()) args.push_back(f.string());
  args.push_back(dst.string() + "/");
  const auto t0 = Stopwatch::now();
  const int code = fl::bench::RunProgram(args);
  const double seconds = Since(t0);
  std::error_code ec;
  fs::remove_all(dst, ec);
  return code == 0 ? seconds : -1;
}

// The 200 source files, written once.
const std::vector<fs::path>& SourceFiles() {
  static std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    const fs::path dir = Root() / "source";
    fs::create_directories(dir);
    for (int i = 0; i < kDatabases; ++i) {
      const fs::path p = dir / ("Bench" + std::to_string(i) + ".pdb");
      out.push_back(p);
      if (fs::exists(p)) continue;
      fl::pdb::PdbImage img;
      img.header.name = "Bench" + std::to_string(i);
      img.header.type = fl::pdb::FourCC::FromText("DATA");
      img.header.creator = fl::pdb::FourCC::FromText("bnch");
      for (int r = 0; r < kRecordsPerDb; ++r)
        img.records.push_back({0, static_cast<uint32_t>(r + 1),
                               std::vector<uint8_t>(kRecordSize, static_cast<uint8_t>(i + r))});
      fl::pdb::WritePdbFile(p, img);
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

// ---- the cases' work, each runnable on its own ------------------------------

// Every database read back through the record adapter; the bytes read.
uint64_t ReadEveryDatabase(const std::shared_ptr<ss::Session>& session) {
  uint64_t bytes = 0;
  ss::DbQuery query(session);
  for (int i = 0; i < kDatabases; ++i) {
    auto a = query.Open("Bench" + std::to_string(i), ss::kRecordAdapterProgId, 144);
    a->Setting(65000);
    a->Setting(0);
    for (;;) {
      ss::RecordRead r = a->ReadNext();
      if (a->EndOfRecords()) break;
      bytes += r.data.size();
    }
  }
  return bytes;
}

// The 200 files queued, installed by HotSync's end and read back, on a new
// device in `folder`; the bytes read back, or "" and the failure in *why.
uint64_t InstallThroughQueueAndReadBack(const fs::path& folder, std::string* why) {
  auto users = std::make_shared<ss::FixedUserDirectory>(
      std::vector<ss::HotSyncUser>{{1, "Bench User", "BenchUser"}});
  hh::Device::Create(folder);
  auto dev = hh::Device::Open(folder);
  auto session = std::make_shared<ss::Session>(dev.get(), ss::SyncInformation{});
  // Queue: the install object copies each file at call time.
  ss::InstallObject install(users);
  for (const auto& f : SourceFiles()) install.Install(1, f.string());
  // HotSync's end: every queued file onto the handheld, then out of the queue.
  for (const auto& q : ss::QueuedFiles("BenchUser")) {
    if (dev->ImportFile(q, false, nullptr, why) != hh::kErrNone) return 0;
    fs::remove(q);
  }
  return ReadEveryDatabase(session);
}

// A device holding the 200 databases, made once.
fs::path ReadDeviceFolder() {
  const fs::path folder = Root() / "device-read";
  if (!hh::Device::IsDeviceFolder(folder)) {
    hh::Device::Create(folder);
    auto dev = hh::Device::Open(folder);
    for (const auto& f : SourceFiles()) dev->ImportFile(f, false, nullptr, nullptr);
  }
  return folder;
}

// A device of 1,000 small databases, made once.
fs::path Device1000Folder() {
  const fs::path folder = Root() / "device-1000";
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
  return folder;
}

constexpr int kBigRecords = 1024;
constexpr uint32_t kBigRecordSize = 4096;
constexpr const char* kBigName = "Big4MB";

// A device holding the one 4 MB database, made once.
fs::path BigDeviceFolder() {
  const fs::path folder = Root() / "device-4mb";
  if (!hh::Device::IsDeviceFolder(folder)) {
    hh::Device::Create(folder);
    auto dev = hh::Device::Open(folder);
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
  }
  return folder;
}

// The 4 MB database opened for writing: one record changed per store.
struct OpenBig {
  std::unique_ptr<hh::Device> dev = hh::Device::Open(BigDeviceFolder());
  hh::LocalID db = dev->FindDatabase(kBigName);
  hh::OpenId ref = 0;
  hh::LocalID chunk = 0;
  bool ok = dev->OpenDatabase(db, hh::kModeReadWrite, &ref) == hh::kErrNone &&
            dev->QueryRecord(ref, 0, &chunk) == hh::kErrNone;
  uint8_t gen = 0;
  ~OpenBig() {
    if (ref != 0) dev->CloseDatabase(ref);
  }
  void Store() {
    ++gen;
    dev->WriteChunk(chunk, 0, &gen, 1);
    dev->Flush();
  }
};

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

// ---- the benchmarks ---------------------------------------------------------

void ReportRatio(benchmark::State& state, const char* name, const std::vector<double>& cases,
                 const std::vector<double>& copies) {
  const double c = fl::bench::Median(cases), a = fl::bench::Median(copies);
  state.counters["case_ms"] = c * 1000;
  state.counters[std::string(name) + "_ms"] = a * 1000;
  state.counters["ratio_to_" + std::string(name)] = a > 0 ? c / a : 0;
}

void BM_InstallThroughQueueAndReadBack(benchmark::State& state) {
  uint64_t readBack = 0;
  std::vector<double> runs, copies;
  int round = 0;
  for (auto _ : state) {
    const fs::path folder = Root() / ("device-" + std::to_string(round++));
    const auto t0 = Stopwatch::now();
    std::string why;
    const uint64_t n = InstallThroughQueueAndReadBack(folder, &why);
    runs.push_back(Since(t0));
    state.SetIterationTime(runs.back());
    if (n == 0) state.SkipWithError(why.c_str());
    readBack += n;
    fs::remove_all(folder);
    const double c = CopySourcesWithCp(Root() / ("cp-" + std::to_string(round)));
    if (c < 0) state.SkipWithError("cp failed");
    copies.push_back(c);
  }
  Timings()["install"] = fl::bench::Median(runs);
  Timings()["install_cp"] = fl::bench::Median(copies);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SourceBytes()));
  state.counters["read_back_bytes"] = static_cast<double>(readBack / std::max<int64_t>(1, state.iterations()));
  ReportRatio(state, "cp", runs, copies);
}

// The read-back half alone: 200 databases of 64 KB through the record adapter.
void BM_ReadBackThroughRecordAdapter(benchmark::State& state) {
  auto dev = hh::Device::Open(ReadDeviceFolder());
  auto session = std::make_shared<ss::Session>(dev.get(), ss::SyncInformation{});
  std::vector<double> runs, copies;
  int round = 0;
  for (auto _ : state) {
    const auto t0 = Stopwatch::now();
    benchmark::DoNotOptimize(ReadEveryDatabase(session));
    runs.push_back(Since(t0));
    state.SetIterationTime(runs.back());
    const double c = CopySourcesWithCp(Root() / ("cp-read-" + std::to_string(round++)));
    if (c < 0) state.SkipWithError("cp failed");
    copies.push_back(c);
  }
  Timings()["readback"] = fl::bench::Median(runs);
  Timings()["readback_cp"] = fl::bench::Median(copies);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SourceBytes()));
  ReportRatio(state, "cp", runs, copies);
}

void BM_OpenDeviceOf1000Databases(benchmark::State& state) {
  const fs::path folder = Device1000Folder();
  for (auto _ : state) {
    auto dev = hh::Device::Open(folder);
    benchmark::DoNotOptimize(dev->NumDatabases());
    if (dev->NumDatabases() != 1000) state.SkipWithError("not 1000 databases");
  }
}

// One record changes, the whole database goes back to its file.
void BM_Store4MBDatabase(benchmark::State& state) {
  OpenBig big;
  if (!big.ok) {
    state.SkipWithError("no 4 MB database");
    return;
  }
  const fs::path anchor = Root() / "anchor-store.pdb";
  const fs::path plainAnchor = Root() / "anchor-store-plain.pdb";
  std::vector<double> store, copy, plain;
  for (auto _ : state) {
    const auto t0 = Stopwatch::now();
    big.Store();
    const double s = Since(t0);
    const double c = PlainCopy(big.dev->FileOf(big.db), anchor, true);
    const double p = PlainCopy(big.dev->FileOf(big.db), plainAnchor, false);
    if (c < 0 || p < 0) state.SkipWithError("the anchor copy failed");
    store.push_back(s);
    copy.push_back(c);
    plain.push_back(p);
    state.SetIterationTime(s);
  }
  Timings()["store"] = fl::bench::Median(store);
  Timings()["store_copy"] = fl::bench::Median(copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(big.dev->FileOf(big.db))));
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
  const fs::path anchor = Root() / "anchor-load.pdb";
  std::vector<double> load, copy;
  for (auto _ : state) {
    const auto t0 = Stopwatch::now();
    {
      auto dev = hh::Device::Open(folder);
      if (dev->NumDatabases() != 1) state.SkipWithError("the database did not load");
    }
    const double s = Since(t0);
    const double c = PlainCopy(file, anchor, false);
    if (c < 0) state.SkipWithError("the anchor copy failed");
    load.push_back(s);
    copy.push_back(c);
    state.SetIterationTime(s);
  }
  Timings()["load"] = fl::bench::Median(load);
  Timings()["load_copy"] = fl::bench::Median(copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
  ReportRatio(state, "copy", load, copy);
}

// ---- peak memory: one case in a process of its own ----------------------------

// A case's work once, as the peak-memory child runs it; 0 when it went well.
int RunCaseOnce(const std::string& name) {
  if (name == "store") {
    OpenBig big;
    if (!big.ok) return 1;
    big.Store();
    return 0;
  }
  if (name == "load") return hh::Device::Open(BigDeviceFolder())->NumDatabases() == 1 ? 0 : 1;
  if (name == "install") {
    std::string why;
    return InstallThroughQueueAndReadBack(Root() / "device-peak", &why) > 0 ? 0 : 1;
  }
  if (name == "readback") {
    auto dev = hh::Device::Open(ReadDeviceFolder());
    return ReadEveryDatabase(std::make_shared<ss::Session>(dev.get(), ss::SyncInformation{})) > 0 ? 0 : 1;
  }
  if (name == "open1000") return hh::Device::Open(Device1000Folder())->NumDatabases() == 1000 ? 0 : 1;
  return 2;
}

struct SummaryRow {
  const char* label;
  const char* peakCase;
  const char* road;    // Timings() key of the case ("" for none)
  const char* anchor;  // Timings() key of its anchor ("" for none)
  const char* anchorName;
};

void PrintSummary(const char* self) {
  // The fixtures the children use, made here once.
  SourceFiles();
  ReadDeviceFolder();
  Device1000Folder();
  BigDeviceFolder();
  const std::vector<SummaryRow> rows = {
      {"store 4 MB database", "store", "store", "store_copy", "durable copy"},
      {"load 4 MB database", "load", "load", "load_copy", "copy"},
      {"install 200 x 64 KB and read back", "install", "install", "install_cp", "cp"},
      {"read back 200 x 64 KB", "readback", "readback", "readback_cp", "cp"},
      {"open a device of 1,000 databases", "open1000", "", "", ""},
  };
  const auto& t = Timings();
  std::printf("\n%-36s %-22s %10s\n", "case", "ratio to anchor", "peak MB");
  for (const SummaryRow& r : rows) {
    char ratio[64] = "-";
    if (t.count(r.road) && t.count(r.anchor) && t.at(r.anchor) > 0) {
      std::snprintf(ratio, sizeof ratio, "%.2fx %s", t.at(r.road) / t.at(r.anchor), r.anchorName);
    }
    const double peak = fl::bench::PeakBytesOfProgram(
        {self, "--peak-case", r.peakCase, "--peak-root", Root().string()}, Root() / "peak.txt");
    char mb[32] = "failed";
    if (peak >= 0) std::snprintf(mb, sizeof mb, "%.1f", peak / (1024.0 * 1024.0));
    std::printf("%-36s %-22s %10s\n", r.label, ratio, mb);
  }
}

}  // namespace

BENCHMARK(BM_Store4MBDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_Load4MBDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_InstallThroughQueueAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ReadBackThroughRecordAdapter)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();
BENCHMARK(BM_OpenDeviceOf1000Databases)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // A peak-memory child: one case, once, in the root its parent made.
  if (argc == 5 && std::strcmp(argv[1], "--peak-case") == 0 && std::strcmp(argv[3], "--peak-root") == 0) {
    GivenRoot() = fs::path(argv[4]);
    const int code = RunCaseOnce(argv[2]);
    std::printf("peak_bytes %.0f\n", fl::bench::PeakBytesOfThisProcess());
    return code;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  PrintSummary(ec ? argv[0] : self.c_str());
  benchmark::Shutdown();
  return 0;
}
