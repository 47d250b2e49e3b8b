// Fuzz target for the AppForge reader: any bytes go through
// ReadAppForgeFile. It must refuse them with a reason, or give one value
// list per record of at most one value per field; a String field's width
// counter never falls below 1, and measuring the records (as a conversion
// does before it makes the table) gives the widths decoding them gives.
// Each value it decoded packs again, with the column's type, into a record
// buffer without fault.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "converters/appforge/appforge_file.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fl::converters::appforge;
  std::string why;
  const auto file = ReadAppForgeFile(std::span<const uint8_t>(data, size), why);
  if (!file) {
    Require(!why.empty());
    return 0;
  }
  Require(file->info.fieldCount >= 1 && file->info.fields.size() == static_cast<size_t>(file->info.fieldCount));
  for (const AppForgeField& f : file->info.fields) Require(f.maxLen >= 1);
  for (const AfRecord& r : file->records) Require(r.values.empty() || r.values.size() == file->info.fields.size());
  std::vector<uint8_t> buf(65535);
  for (const AfRecord& r : file->records) {
    int32_t pos = 0;
    for (size_t i = 0; i < r.values.size(); ++i) WriteAfValue(buf, pos, file->info.fields[i].type, r.values[i]);
    Require(pos >= 0);
  }
  fl::converters::MemorySource source(std::span<const uint8_t>(data, size));
  auto measured = AppForgeReader::Open(source, why);
  Require(measured.has_value());
  for (size_t i = 0; i < measured->RecordCount(); ++i) measured->Measure(i);
  for (size_t i = 0; i < file->info.fields.size(); ++i) {
    Require(measured->Info().fields[i].maxLen == file->info.fields[i].maxLen);
  }
  return 0;
}
