// A stand-in for a forms-engine conduit library in the converter tests,
// copied into the test root's system folder under each conduit's name. Its
// PdbFileWriteTable appends one line to the file FL_FAKE_CONDUIT_LOG names:
// the library's own file name, then the arguments its build takes (two for
// the 3.1 builds, three for the 3.5 builds, six otherwise). When
// FL_FAKE_CONDUIT_WRITE names a path it writes FL_FAKE_CONDUIT_SIZE bytes
// there.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t PdbFileWriteTable(
    const char* file, int32_t creator, const char* plugin, int32_t options, uint8_t major, uint8_t minor) {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&PdbFileWriteTable), &info);
  std::string self = info.dli_fname ? info.dli_fname : "";
  self = self.substr(self.find_last_of('/') + 1);
  const bool two = self.find("31") != std::string::npos;
  const bool three = self.find("35") != std::string::npos;
  std::string line = self + "|" + file + "|" + std::to_string(creator);
  if (!two) line += std::string("|") + plugin;
  if (!two && !three) {
    line += "|" + std::to_string(options) + "|" + std::to_string(major) + "|" + std::to_string(minor);
  }
  if (const char* log = std::getenv("FL_FAKE_CONDUIT_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  const char* out = std::getenv("FL_FAKE_CONDUIT_WRITE");
  const char* size = std::getenv("FL_FAKE_CONDUIT_SIZE");
  if (out != nullptr && size != nullptr) {
    if (FILE* f = std::fopen(out, "wb")) {
      for (long i = 0, n = std::strtol(size, nullptr, 10); i < n; ++i) std::fputc('P', f);
      std::fclose(f);
    }
  }
  return 1;
}
