// Fuzz target: a table file from outside bytes, opened and read record by
// record, then appended to (into a temporary that is never committed).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/base/testing/temp.h"
#include "platform/jet/dbf/dbf_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fl::jet::dbf;
  try {
    DecodeHeader(std::span<const uint8_t>(data, size), size, "fuzz.dbf");
  } catch (const DbfError&) {
  }
  // The folder, removed when the process ends.
  static const fl::base::ScopedTempDir dir("dbf-fuzz-");
  const std::string path = (dir.Path() / "t.dbf").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    TableReader reader(path);
    uint64_t sum = 0;
    const uint32_t n = std::min<uint32_t>(reader.RecordCount(), 100000);
    for (uint32_t i = 0; i < n; ++i) {
      auto r = reader.Record(i);
      for (uint8_t b : r) sum += b;
    }
    auto w = TableWriter::Append(path);
    std::vector<uint8_t> record(w->GetHeader().recordLength, ' ');
    w->AddRecord(record);
    (void)sum;
  } catch (const DbfError&) {
  }
  return 0;
}
