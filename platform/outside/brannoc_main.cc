// Brannoc.exe: the settings program of the sync product. The sync control
// only ever starts it as "Brannoc.exe /REGSERVER", which registers the class
// "FerrolinkPrefs.CNotify" (library FerrolinkPrefs.dll beside the program)
// that the settings conduit names. "/UNREGSERVER" removes the registration.
//
// Exit codes: 0 done, 1 the registration failed, 2 usage.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/com/class_registry.h"

namespace {

constexpr const char* kProgId = "FerrolinkPrefs.CNotify";
constexpr const char* kLibrary = "FerrolinkPrefs.dll";

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: Brannoc.exe /REGSERVER | /UNREGSERVER\n"
               "  /REGSERVER    registers the class \"FerrolinkPrefs.CNotify\" of the\n"
               "                settings conduit (library FerrolinkPrefs.dll beside\n"
               "                this program)\n"
               "  /UNREGSERVER  removes that registration\n"
               "exit codes: 0 done, 1 failure, 2 usage\n");
}

bool SameSwitch(std::string_view arg, std::string_view name) {
  if (arg.size() != name.size() + 1 || (arg[0] != '/' && arg[0] != '-')) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = arg[i + 1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("Brannoc.exe (Ferrolink) %s\n", FL_VERSION_TEXT);
    return 0;
  }
  if (argc != 2) {
    Usage(stderr);
    return 2;
  }
  try {
    if (SameSwitch(argv[1], "REGSERVER")) {
      std::error_code ec;
      const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (ec) {
        std::fprintf(stderr, "Brannoc.exe: /proc/self/exe: %s\n", ec.message().c_str());
        return 1;
      }
      fl::com::RegisterClass(kProgId, self.parent_path() / kLibrary);
      return 0;
    }
    if (SameSwitch(argv[1], "UNREGSERVER")) {
      fl::com::UnregisterClass(kProgId);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Brannoc.exe: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "Brannoc.exe: %s: unknown switch\n", argv[1]);
  Usage(stderr);
  return 2;
}
