// The ink pad's speed: pencil segments and ellipses drawn through the control
// on a 160 x 160 pad, and a 4-megapixel JPEG loaded and reduced to the ink
// palette. The load and djpeg decoding the same file (a whole process) run
// alternately; the load prints the median of its times over djpeg's
// ("ratio_to_djpeg"; the aim is at most 3) and, when it misses the aim,
// what its time goes to.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "inkcontrol/skribbel.h"
#include "platform/base/testing/temp.h"
#include "platform/gdi/tests/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fl::ink::InkTool;
using fl::ink::Skribbel;
using fl::bench::Since;
using fl::bench::Stopwatch;

Skribbel& PadWithTools() {
  static Skribbel pad;
  static bool ready = false;
  if (!ready) {
    pad.SetShowTbox(true);
    ready = true;
  }
  return pad;
}

void BM_PencilSegments(benchmark::State& state) {
  Skribbel& pad = PadWithTools();
  pad.OnOption(InkTool::kPencil);
  pad.OnLineTextLostFocus("2");
  for (auto _ : state) {
    pad.OnPadDown(fl::ink::kLeftButton, 0, 0);
    for (int i = 0; i < 10000; ++i) {
      pad.OnPadMove(fl::ink::kLeftButton, (i * 37) % 160, (i * 53) % 160);
    }
    pad.OnPadUp(fl::ink::kLeftButton, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PencilSegments)->Unit(benchmark::kMillisecond);

void BM_Ellipses(benchmark::State& state) {
  Skribbel& pad = PadWithTools();
  pad.OnOption(InkTool::kCircle);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const double x0 = (i * 7) % 160, y0 = (i * 11) % 160;
      pad.OnPadDown(fl::ink::kLeftButton, x0, y0);
      pad.OnPadMove(fl::ink::kLeftButton, 159 - x0, 159 - (i * 3) % 160);
      pad.OnPadUp(fl::ink::kLeftButton, 159 - x0, 159 - (i * 3) % 160);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Ellipses)->Unit(benchmark::kMillisecond);

// A 2000 x 2000 photograph-like JPEG (smooth gradients with detail).
const fs::path& JpegFile() {
  static fl::base::ScopedTempDir dir("ink-bench-");
  static const fs::path file = [] {
    fl::gdi::Surface picture(2000, 2000);
    for (int y = 0; y < 2000; ++y)
      for (int x = 0; x < 2000; ++x)
        picture.SetPixel(x, y, fl::gdi::Rgb(static_cast<uint8_t>(x / 8), static_cast<uint8_t>(y / 8),
                                            static_cast<uint8_t>((x * y) % 251)));
    const auto bytes = fl::gdi::testing::JpegFile(picture, {.quality = 90});
    const fs::path f = dir.Path() / "photo.jpg";
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f;
  }();
  return file;
}

// Seconds djpeg takes to decode the file (a whole process); -1 when djpeg
// cannot be run.
double DjpegSeconds() {
  return fl::bench::TimeProgram({"djpeg", "-outfile", "/dev/null", JpegFile().string()},
                                {.out = "/dev/null", .errorsToo = true});
}

void BM_LoadJpeg4Megapixels(benchmark::State& state) {
  const std::string file = JpegFile().string();
  Skribbel pad;
  std::vector<double> loads, anchors;
  for (auto _ : state) {
    const auto start = Stopwatch::now();
    if (pad.LoadBitmap(file)) state.SkipWithError("the JPEG did not load");
    loads.push_back(Since(start));
    state.SetIterationTime(loads.back());
    const double anchor = DjpegSeconds();
    if (anchor <= 0) {
      state.SkipWithError("djpeg (Debian libjpeg-turbo-progs) cannot be run");
      return;
    }
    anchors.push_back(anchor);
  }
  const double ratio = fl::bench::Median(loads) / fl::bench::Median(anchors);
  state.counters["ratio_to_djpeg"] = ratio;
  state.SetItemsProcessed(state.iterations());
  // From a profile of the load (perf, 4 megapixels): libjpeg's own decoding,
  // which is all djpeg does, is about a quarter of it; the rest is turning
  // each scanline into the 32-bit surface (about a sixth), copies of the
  // whole picture (about a fifth), the fresh pages of those copies (about a
  // sixth) and the reduction to the ink palette.
  if (ratio > 3) state.SetLabel("aim 3: decoding ~1/4, scanline conversion ~1/6, whole-picture copies ~1/5, fresh pages ~1/6");
}
BENCHMARK(BM_LoadJpeg4Megapixels)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
