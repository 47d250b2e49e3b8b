// Fuzz target for the Marbolinth reader: any bytes go through
// ReadMarbolinthFile. It must refuse only files shorter than 80 bytes; every
// record it gives holds one value per field, and a live record's values lie
// inside the file (their sizes add up to no more than the file holds).
// Reading a record's fields alone (as a conversion does to find its
// columns) gives the fields reading it whole gives.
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
  fl::converters::MemorySource source(std::span<const uint8_t>(data, size));
  auto reader = MarbolinthReader::Open(source, why);
  Require(reader.has_value() && reader->RecordCount() == records->size());
  MbRecord fieldsOnly;
  for (size_t i = 0; i < records->size(); ++i) {
    reader->Read(i, fieldsOnly, false);
    Require(fieldsOnly.values.empty() && fieldsOnly.fields.size() == (*records)[i].fields.size());
    for (size_t k = 0; k < fieldsOnly.fields.size(); ++k) {
      Require(fieldsOnly.fields[k].id == (*records)[i].fields[k].id);
      Require(fieldsOnly.fields[k].size == (*records)[i].fields[k].size);
    }
  }
  return 0;
}
