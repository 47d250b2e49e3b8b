// flinstall: the install step. Lays the product's programs and libraries from
// the build into a root's system folder. See --help.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/flinstall/install.h"

namespace {

namespace fs = std::filesystem;

const char* kUsage =
    "usage: flinstall [--root DIR] [--from DIR]\n"
    "\n"
    "Installs the product's programs and libraries into a root folder, where the\n"
    "product and every host look for them: the sync agent FerrolinkExe.exe, its\n"
    "class library FerrolinkCom.dll, the control library Kestramil.dll, the utility\n"
    "library QletUt40.dll and the programs hotsync, palmdev, flreg, pdbtool and\n"
    "ferrohost go into the root's system folder (DIR/system), with the project's\n"
    "shared libraries they need. Test programs, helpers and benchmarks are not\n"
    "installed. Each file is written under a temporary name and renamed into\n"
    "place; an installed file is replaced by the new one. Prints each installed\n"
    "path on its own line.\n"
    "\n"
    "  --root DIR   the root to fill (default: FERROLINK_ROOT, else\n"
    "               $XDG_DATA_HOME/ferrolink, else ~/.local/share/ferrolink)\n"
    "  --from DIR   the build's bin folder (default: the folder flinstall is in)\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit codes: 0 installed, 1 a file could not be read or written (nothing is\n"
    "copied when a file of the product is missing from the build), 2 usage error.\n";

int Usage(const std::string& message) {
  std::cerr << "flinstall: " << message << "\n" << "Try 'flinstall --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::string from;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "flinstall 1.0\n";
      return 0;
    }
    if (a == "--root" || a == "--from") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(a + ": needs a folder");
      (a == "--root" ? root : from) = args[++i];
    } else {
      return Usage("unknown argument: " + a);
    }
  }

  std::error_code ec;
  if (from.empty()) {
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      std::cerr << "flinstall: /proc/self/exe: " << ec.message() << "\n";
      return 1;
    }
    from = self.parent_path().string();
  }
  if (!root.empty() && ::setenv("FERROLINK_ROOT", root.c_str(), 1) != 0) {
    std::cerr << "flinstall: " << root << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  try {
    for (const fs::path& p : fl::flinstall::Install(from)) std::cout << p.string() << "\n";
  } catch (const fl::flinstall::InstallError& e) {
    std::cerr << "flinstall: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "flinstall: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
