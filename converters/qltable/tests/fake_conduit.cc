// A stand-in for a forms-engine conduit library in the converter tests,
// copied into the test root's system folder under each conduit's name. Its
// PdbFileWriteTable appends one line to the file FL_FAKE_CONDUIT_LOG names:
// the library's own file name, then the arguments its build takes (two for
// the 3.1 builds, three for the 3.5 builds, six otherwise). When
// FL_FAKE_CONDUIT_WRITE names a path it writes FL_FAKE_CONDUIT_SIZE bytes
// there; when it says "beside", it writes them beside the table under the
// conduit's own name (E, creator, major, minor, "_", the base name in upper
// case, ".PDB"). When FL_FAKE_CONDUIT_KEEP names a path, the table file it
// was given is copied there.
#include <dlfcn.h>

#include <cctype>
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
  if (const char* keep = std::getenv("FL_FAKE_CONDUIT_KEEP")) {
    FILE* in = std::fopen(file, "rb");
    FILE* out = std::fopen(keep, "wb");
    for (int c; in != nullptr && out != nullptr && (c = std::fgetc(in)) != EOF;) std::fputc(c, out);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
  }
  std::string target = std::getenv("FL_FAKE_CONDUIT_WRITE") ? std::getenv("FL_FAKE_CONDUIT_WRITE") : "";
  if (target == "beside") {
    std::string path = file;
    const size_t slash = path.find_last_of('/');
    std::string base = path.substr(slash + 1);
    base = base.substr(0, base.find_last_of('.'));
    for (char& c : base) c = static_cast<char>(c == ' ' ? '_' : std::toupper(static_cast<unsigned char>(c)));
    char name[64];
    std::snprintf(name, sizeof name, "E%c%c%c%c%02u%02u_", static_cast<char>(creator >> 24),
                  static_cast<char>(creator >> 16), static_cast<char>(creator >> 8), static_cast<char>(creator),
                  major, minor);
    target = path.substr(0, slash + 1) + name + base + ".PDB";
  }
  const char* size = std::getenv("FL_FAKE_CONDUIT_SIZE");
  if (!target.empty() && size != nullptr) {
    if (FILE* f = std::fopen(target.c_str(), "wb")) {
      for (long i = 0, n = std::strtol(size, nullptr, 10); i < n; ++i) std::fputc('P', f);
      std::fclose(f);
    }
  }
  return 1;
}
