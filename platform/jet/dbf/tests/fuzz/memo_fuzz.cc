// Fuzz target: a memo file from outside bytes, each of its first blocks read
// as an entry in both memo forms.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/base/testing/temp.h"
#include "platform/jet/dbf/dbf_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fl::jet::dbf;
  // The folder, removed when the process ends.
  static const fl::base::ScopedTempDir dir("dbt-fuzz-");
  const std::string path = (dir.Path() / "t.dbt").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool dbase4 : {false, true}) {
    try {
      MemoReader reader(path, dbase4);
      for (uint32_t block = 0; block < 8; ++block) {
        try {
          auto entry = reader.Read(block, 64511);
          if (entry.size() > 64511) __builtin_trap();
        } catch (const DbfError&) {
        }
      }
      reader.Read(0xFFFFFFFFu, 10);
    } catch (const DbfError&) {
    }
  }
  try {
    auto w = MemoWriter::Append(path);
    const uint8_t bytes[3] = {1, 2, 3};
    w->Add(bytes);
  } catch (const DbfError&) {
  }
  return 0;
}
