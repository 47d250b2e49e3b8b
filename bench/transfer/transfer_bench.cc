// A database of 4 MB moved between the desktop and the simulated handheld by
// the agent's own operations, with the companion application Brissel and
// BrisselX.dll as a HotSync has them:
//   - sent compressed: packed by BrisselX, written as a transfer database
//     and unpacked at once by the companion (the "unpack now" road);
//   - sent uncompressed: queued for install and installed onto the
//     handheld, as HotSync does after the conduits;
//   - fetched record by record, by the companion's flat quick read and by
//     its compressed quick read.
// Each road prints its MB/s (of the 4 MB source). Two anchors:
//   - zlib: raw deflate of the same bytes at the level Zipit uses, then
//     inflate of the result; the compressed send road is printed as its
//     ratio to that (aim: within 2x), and so is the compressed fetch;
//   - cp: the `cp` program copying the source file; the flat fetch is
//     printed as its ratio to that (aim: within 3x), and also as its ratio
//     to a durable copy (read, written under a temporary name, fsynced,
//     renamed, folder fsynced): the fetch writes the 4 MB durably twice, as
//     the companion's transfer database on the device and as the fetched
//     file, and `cp` syncs nothing.
// The handheld's clock is virtual, so the companion's answers cost no
// waiting; what is measured is the work of the agent, the companion, the
// compression library and the device's file store.
// Run: transfer_bench (uses its own FERROLINK_ROOT under $TMPDIR).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "agent/companion.h"
#include "agent/handheld/brissel.h"
#include "agent/ops.h"
#include "bench/common/bench_support.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
namespace ss = fl::syncsuite;
using fl::bench::Since;
using fl::bench::Stopwatch;

constexpr char kName[] = "Bench4M";
constexpr size_t kRecordSize = 63550;
constexpr size_t kRecords = 66;  // 66 x 63,550 bytes: 4 MB of records
constexpr int kZipitLevel = 6;   // the level BrisselX's Zipit packs with
constexpr int32_t kUserId = 42;

// Seconds per iteration of each road, for the ratios printed at the end.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

// Text-like bytes: words of a small vocabulary, so that they pack about as
// well as a table of names and notes does.
std::vector<uint8_t> Words(size_t n, std::mt19937& rng) {
  static const char* kWords[] = {"Ann ",   "Bob ",   "milk ",  "call ",   "office ", "at ",
                                 "9 ",     "Köln ",  "order ", "#12345 ", "note, ",  "the ",
                                 "table ", "row ",   "field ", "value ",  "Tuesday ", "\r\n"};
  std::uniform_int_distribution<size_t> pick(0, sizeof kWords / sizeof kWords[0] - 1);
  std::uniform_int_distribution<int> digit('0', '9');
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const std::string w = kWords[pick(rng)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(static_cast<uint8_t>(digit(rng)));
  }
  out.resize(n);
  return out;
}

// The simulated machine: a root, a handheld with Brissel and ZLib installed
// by the agent's companion check, a HotSync user, BrisselX.dll in the
// system folder and the 4 MB source file.
struct Machine {
  fl::base::ScopedRoot root;
  fl::base::VirtualClock clock;
  std::unique_ptr<hh::Device> device;
  fl::agent::ErrorRecord record;
  std::unique_ptr<fl::agent::SuiteOps> ops;
  fs::path source;
  uint64_t sourceBytes = 0;

  Machine() {
    fl::base::SetDefaultClock(&clock);
    hh::DeviceSettings settings;
    settings.user.name = "Ann";
    settings.user.id = kUserId;
    settings.storageLimit = 256ull << 20;
    const fs::path folder = root.Path() / "dev";
    hh::Device::Create(folder, settings);
    device = hh::Device::Open(folder, clock);
    ss::SetCurrentSession(std::make_shared<ss::Session>(device.get(), ss::SyncInformation{1, "Ann", "Ann"}));
    ss::SetUserDirectory(std::make_shared<ss::FixedUserDirectory>(
        std::vector<ss::HotSyncUser>{{kUserId, "Ann", "Ann"}}));
    fs::create_directories(ss::InstallQueueFolder("Ann"));
    fs::create_directories(fl::base::SystemFolder());
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const char* lib : {"BrisselX.dll", fl::agent::brissel::kLibraryFile}) {
      fs::copy_file(bin / lib, fl::base::SystemFolder() / lib, fs::copy_options::overwrite_existing);
    }
    fl::agent::CheckHelperApps();

    std::mt19937 rng(1904);
    fl::pdb::PdbImage img;
    img.header.name = kName;
    img.header.type = fl::pdb::FourCC::FromText("DATA");
    img.header.creator = fl::pdb::FourCC::FromText("bnch");
    img.appInfo = Words(512, rng);
    for (size_t i = 0; i < kRecords; ++i) {
      img.records.push_back({static_cast<uint8_t>(i % 16), static_cast<uint32_t>(i + 1), Words(kRecordSize, rng)});
    }
    fs::create_directories(root.Path() / "work");
    source = root.Path() / "work" / "Bench4M.pdb";
    fl::pdb::WritePdbFile(source, img);
    sourceBytes = fs::file_size(source);

    ops = std::make_unique<fl::agent::SuiteOps>(record, 0, root.Path() / "work");
    ops->SetProtocolContext({nullptr, "TavlinGenericPdbTransfer", 20000000, {}});
  }
  ~Machine() {
    ops.reset();
    ss::SetCurrentSession(nullptr);
    ss::SetUserDirectory(nullptr);
    device.reset();
    fl::base::SetDefaultClock(nullptr);
  }

  void DeleteFromHandheld() {
    try {
      ss::DbQuery().Delete(kName);
    } catch (const ss::SuiteError&) {
    }
  }
  // Makes sure the database is on the handheld (for the fetches).
  bool Ready() {
    if (device->FindDatabase(kName) != 0) return true;
    fl::agent::ErrorPair err;
    ops->ToPalm(source.string(), true, true, 0, kUserId, err);
    return err.number == 0 && device->FindDatabase(kName) != 0;
  }
  fs::path Out(const std::string& name) const { return root.Path() / "out" / name; }
};

Machine& TheMachine() {
  static Machine m;
  return m;
}

// Runs `road` once per iteration (with `before` outside the timing) and
// records its seconds per iteration.
template <typename Before, typename Road>
void Measure(benchmark::State& state, const std::string& name, Before before, Road road) {
  Machine& m = TheMachine();
  fs::create_directories(m.root.Path() / "out");
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before(m);
    state.ResumeTiming();
    const auto t0 = Stopwatch::now();
    const std::string failure = road(m);
    total += Since(t0);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  const double perIteration = total / static_cast<double>(state.iterations());
  Timings()[name] = perIteration;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.sourceBytes));
  state.counters["MB_per_s"] = static_cast<double>(m.sourceBytes) / 1e6 / perIteration;
}

std::string Failed(const fl::agent::ErrorPair& err) {
  return err.number == 0 ? std::string() : std::to_string(err.number) + " " + err.text;
}

void BM_SendCompressedUnpackNow(benchmark::State& state) {
  Measure(state, "send_compressed", [](Machine& m) { m.DeleteFromHandheld(); },
          [](Machine& m) {
            fl::agent::ErrorPair err;
            m.ops->ToPalm(m.source.string(), true, true, 0, kUserId, err);
            if (err.number == 0 && m.device->FindDatabase(kName) == 0) return std::string("not unpacked");
            return Failed(err);
          });
}

void BM_SendUncompressedInstalled(benchmark::State& state) {
  Measure(state, "send_uncompressed", [](Machine& m) { m.DeleteFromHandheld(); },
          [](Machine& m) {
            fl::agent::ErrorPair err;
            m.ops->ToPalm(m.source.string(), false, false, 1, kUserId, err);
            if (err.number != 0) return Failed(err);
            // What HotSync does after the conduits: install the queue.
            for (const fs::path& file : ss::QueuedFiles("Ann")) {
              std::string why;
              if (m.device->ImportFile(file, false, nullptr, &why) != hh::kErrNone) return "install: " + why;
              fs::remove(file);
            }
            return std::string();
          });
}

void BM_FetchRecordByRecord(benchmark::State& state) {
  Measure(state, "fetch_by_record", [](Machine& m) { m.Ready(); },
          [](Machine& m) {
            fl::agent::ErrorPair err;
            m.ops->ReadDbToFile(kName, m.Out("byrecord.pdb").string(), err);
            return Failed(err);
          });
}

void BM_FetchFlatQuickRead(benchmark::State& state) {
  Measure(state, "fetch_flat", [](Machine& m) { m.Ready(); },
          [](Machine& m) {
            fl::agent::ErrorPair err;
            m.ops->GetPdbQuick(kName, m.Out("flat.pdb").string(), 1, err);
            return Failed(err);
          });
}

void BM_FetchCompressedQuickRead(benchmark::State& state) {
  Measure(state, "fetch_compressed", [](Machine& m) { m.Ready(); },
          [](Machine& m) {
            fl::agent::ErrorPair err;
            m.ops->GetPdbQuick(kName, m.Out("packed.pdb").string(), 0, err);
            return Failed(err);
          });
}

// zlib alone: raw deflate of the source's bytes at Zipit's level, then
// inflate of the result.
void BM_AnchorZlibDeflateInflate(benchmark::State& state) {
  const std::vector<uint8_t> bytes = fl::base::ReadWholeFile(TheMachine().source);
  Measure(state, "zlib", [](Machine&) {},
          [&bytes](Machine&) {
            z_stream d{};
            deflateInit2(&d, kZipitLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            std::vector<uint8_t> packed(deflateBound(&d, bytes.size()));
            d.next_in = const_cast<uint8_t*>(bytes.data());
            d.avail_in = static_cast<uInt>(bytes.size());
            d.next_out = packed.data();
            d.avail_out = static_cast<uInt>(packed.size());
            const int dr = deflate(&d, Z_FINISH);
            packed.resize(d.total_out);
            deflateEnd(&d);
            z_stream i{};
            inflateInit2(&i, -15);
            std::vector<uint8_t> back(bytes.size());
            i.next_in = packed.data();
            i.avail_in = static_cast<uInt>(packed.size());
            i.next_out = back.data();
            i.avail_out = static_cast<uInt>(back.size());
            const int ir = inflate(&i, Z_FINISH);
            inflateEnd(&i);
            return dr == Z_STREAM_END && ir == Z_STREAM_END ? std::string() : std::string("zlib failed");
          });
}

// The `cp` program copying the source file.
void BM_AnchorCp(benchmark::State& state) {
  Measure(state, "cp", [](Machine&) {},
          [](Machine& m) {
            const int code = fl::bench::RunProgram({"cp", m.source.string(), m.Out("cp.pdb").string()});
            return code == 0 ? std::string() : std::string("cp failed");
          });
}

// The source read whole and written durably, as the device and the agent
// write a file.
void BM_AnchorDurableCopy(benchmark::State& state) {
  Measure(state, "durable_copy", [](Machine&) {},
          [](Machine& m) {
            try {
              fl::base::AtomicFile out(m.Out("durable.pdb"));
              out.Write(fl::base::ReadWholeFile(m.source));
              out.Commit();
            } catch (const std::exception& e) {
              return std::string(e.what());
            }
            return std::string();
          });
}

BENCHMARK(BM_SendCompressedUnpackNow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SendUncompressedInstalled)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FetchRecordByRecord)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FetchFlatQuickRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FetchCompressedQuickRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnchorZlibDeflateInflate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnchorCp)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AnchorDurableCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

void PrintRatio(const char* what, const char* road, const char* anchor, double aim) {
  const auto& t = Timings();
  if (!t.count(road) || !t.count(anchor) || t.at(anchor) <= 0) return;
  const double ratio = t.at(road) / t.at(anchor);
  std::printf("%-44s %6.2fx  (aim: within %.0fx%s)\n", what, ratio, aim, ratio <= aim ? "" : ", missed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n");
  PrintRatio("send compressed / zlib deflate+inflate", "send_compressed", "zlib", 2);
  PrintRatio("fetch compressed / zlib deflate+inflate", "fetch_compressed", "zlib", 2);
  PrintRatio("fetch flat / cp", "fetch_flat", "cp", 3);
  PrintRatio("fetch flat / durable copy", "fetch_flat", "durable_copy", 2);
  benchmark::Shutdown();
  return 0;
}
