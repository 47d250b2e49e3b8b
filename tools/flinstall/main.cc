// flinstall: the install step. Lays the product's programs and libraries from
// the build into a root's system folder. See --help.
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "tools/flinstall/install.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHelp =
    "usage: flinstall [--root DIR] [--from DIR]\n"
    "\n"
    "Installs the product's programs and libraries into a root folder, where the\n"
    "product and every host look for them: the sync agent FerrolinkExe.exe, its\n"
    "class library FerrolinkCom.dll, the control library Kestramil.dll, the utility\n"
    "library QletUt40.dll, the compression library BrisselX.dll, the settings\n"
    "program Brannoc.exe with FerrolinkPrefs.dll and the programs hotsync,\n"
    "palmdev, flreg, pdbtool, ferrohost, fltable and flconvert go into the root's system folder\n"
    "(DIR/system), with the project's shared libraries they need. Test programs, helpers and benchmarks are not\n"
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
    "Exit status: 0 installed, 1 a file could not be read or written (nothing is\n"
    "copied when a file of the product is missing from the build), 2 bad command line.\n";

int Work(const std::vector<std::string>& args) {
  std::string root;
  std::string from;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    fl::base::CheckInfoOption(a);
    if (a == "--root" || a == "--from") {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw fl::base::UsageError(a + ": needs a folder");
      (a == "--root" ? root : from) = args[++i];
    } else {
      throw fl::base::UnknownCommand(a);
    }
  }
  if (from.empty()) from = fs::read_symlink("/proc/self/exe").parent_path().string();
  if (!root.empty() && ::setenv("FERROLINK_ROOT", root.c_str(), 1) != 0) {
    throw fl::base::UsageError(root + ": cannot be named in FERROLINK_ROOT");
  }
  for (const fs::path& p : fl::flinstall::Install(from)) std::cout << p.string() << "\n";
  return fl::base::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"flinstall", kHelp}, argc, argv, Work);
}
