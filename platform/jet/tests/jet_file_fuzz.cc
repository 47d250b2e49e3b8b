// Feeds outside bytes as a Jet file to our libmdb reader: the catalog, every
// table's definition and every row, Memo and OLE values included. A file it
// cannot read must give an error, never a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/com_error.h"
#include "platform/jet/access_mdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string p = "/tmp/fl-jet-fuzz-XXXXXX";
    const int fd = ::mkstemp(p.data());
    if (fd >= 0) ::close(fd);
    return p;
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int generation = size > 0x14 && data[0x14] == 0 ? 3 : 4;
  try {
    auto driver = fl::jet::OpenAccessMdb(path, generation, true);
    for (const std::string& name : driver->TableNames()) {
      const fl::jet::TableDef def = driver->Describe(name);
      (void)driver->ReadRows(def);
    }
  } catch (const fl::com::ComError&) {
  }
  return 0;
}
