// Feeds outside bytes to the dBase driver: the input is a table (its length
// in the first two bytes, little-endian) followed by its memo file; both are
// written into a private folder and read through the engine, every cell.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/testing/temp.h"
#include "platform/com/com_error.h"
#include "platform/jet/dao.h"

namespace {

// The folder, removed when the process ends.
const std::filesystem::path& Folder() {
  static const fl::base::ScopedTempDir scratch("fl-dbase-fuzz-");
  return scratch.Path();
}

void Put(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t stated = data[0] | (data[1] << 8);
  const size_t tableSize = std::min(stated, size - 2);
  Put(Folder() / "t.dbf", data + 2, tableSize);
  Put(Folder() / "t.dbt", data + 2 + tableSize, size - 2 - tableSize);
  try {
    fl::jet::Database db =
        fl::jet::Engine(fl::jet::Engine::Version::kDao35).OpenDatabase(Folder(), false, true, "Dbase 5.0;");
    auto rs = db.OpenRecordset("t");
    for (; !rs->Eof(); rs->MoveNext()) {
      for (int i = 0; i < rs->FieldCount(); ++i) (void)rs->Get(i).ToText();
    }
  } catch (const fl::com::ComError&) {
  }
  return 0;
}
