// Fuzz target for the Marbolinth reader: any bytes go through
// ReadMarbolinthFile. It must refuse only files shorter than 80 bytes; every
// record it gives holds one value per field, and a live record's values lie
// inside the file (their sizes add up to no more than the file holds).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "converters/marbolinth/marbolinth_file.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fl::converters::marbolinth;
  std::string why;
  const auto records = ReadMarbolinthFile(std::span<const uint8_t>(data, size), why);
  Require(records.has_value() == (size >= kMbMinFileSize));
  if (!records) return 0;
  for (const MbRecord& r : *records) {
    Require(r.values.size() == r.fields.size());
    Require(r.live || r.fields.empty());
    uint64_t bytes = 0;
    for (const MbField& f : r.fields) bytes += (f.size + 1u) & ~1u;
    Require(bytes <= size);
    for (size_t k = 0; k < r.values.size(); ++k) {
      if (const auto* b = std::get_if<std::vector<uint8_t>>(&r.values[k])) Require(b->size() == ((r.fields[k].size + 1u) & ~1u));
    }
  }
  return 0;
}
