// Decoding and encoding a full record database (65,535 records of 64 bytes),
// against a plain copy of the same bytes. Every case reports bytes/second of
// the file image, so the ratio to the copy reads straight off the output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/pdb/pdb_image.h"

namespace {

using fl::pdb::PdbImage;

const PdbImage& SampleImage() {
  static const PdbImage image = [] {
    PdbImage img;
    img.header.name = "Benchmark";
    img.header.type = fl::pdb::FourCC::FromText("DATA");
    img.header.creator = fl::pdb::FourCC::FromText("bnch");
    img.records.resize(fl::pdb::kMaxRecordCount);
    for (uint32_t i = 0; i < img.records.size(); ++i) {
      auto& r = img.records[i];
      r.uniqueId = i + 1;
      r.attributes = static_cast<uint8_t>(i & 0x0F);
      r.data.resize(64);
      for (size_t k = 0; k < r.data.size(); ++k) r.data[k] = static_cast<uint8_t>(i * 31 + k);
    }
    return img;
  }();
  return image;
}

const std::vector<uint8_t>& SampleBytes() {
  static const std::vector<uint8_t> bytes = *fl::pdb::SerializePdbImage(SampleImage());
  return bytes;
}

// The baseline: the same bytes copied into new storage.
void BM_PlainCopy(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainCopy);

// The same copy into storage that already exists (no allocation, no page faults).
void BM_MemcpyReused(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyReused);

void BM_Decode(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  for (auto _ : state) {
    auto image = fl::pdb::ParsePdbImage(bytes);
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Decode);

void BM_Encode(benchmark::State& state) {
  const auto& image = SampleImage();
  for (auto _ : state) {
    auto bytes = fl::pdb::SerializePdbImage(image);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(SampleBytes().size()));
}
BENCHMARK(BM_Encode);

// Decode then encode: a whole round trip of one file image.
void BM_DecodeEncode(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  for (auto _ : state) {
    auto image = fl::pdb::ParsePdbImage(bytes);
    auto out = fl::pdb::SerializePdbImage(*image);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeEncode);

// The same through views into the file image: no copy of any record.
void BM_DecodeView(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  for (auto _ : state) {
    auto view = fl::pdb::ParsePdbView(bytes);
    benchmark::DoNotOptimize(view);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeView);

void BM_DecodeEncodeView(benchmark::State& state) {
  const auto& bytes = SampleBytes();
  for (auto _ : state) {
    auto view = fl::pdb::ParsePdbView(bytes);
    auto out = fl::pdb::SerializePdbView(*view);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeEncodeView);

}  // namespace

BENCHMARK_MAIN();
