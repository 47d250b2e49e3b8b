// flinstall: the install step. Lays the product's programs and libraries from
// the build into a root's system folder. See --help.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "tools/flinstall/install.h"

namespace {

namespace fs = std::filesystem;

// The files flinstall lays out, by the folder that receives them, named
// from the install list itself so that the help never misses one.
std::string FilesOf(fl::flinstall::Folder folder) {
  // Packs the names into lines of at most 80 characters, each line opening with two spaces.
  // text.size() - lineStart is the current line's length, so a line at 75 characters that meets
  // "Brissel.dll" gives 75 + 11 + 1 = 87 > 80 and starts a new line. A folder with no listed files
  // yields "\n" alone.
  std::string text;
  size_t lineStart = 0;
  for (const auto& f : fl::flinstall::ProductFiles()) {
    if (f.folder != folder) continue;
    const std::string name = f.name;
    if (text.empty() || text.size() - lineStart + name.size() + 1 > 80) {
      if (!text.empty()) text += "\n";
      lineStart = text.size();
      text += " ";
    }
    text += " " + name;
  }
  return text + "\n";
}

// "Kestramil.Ferrolink", ... (Kestramil.dll), ... from the list of classes.
std::string ClassesText() {
  std::string text;
  const auto& classes = fl::flinstall::kProductClasses;
  size_t lineStart = 0;
  const size_t n = std::size(classes);
  for (size_t i = 0; i < n; ++i) {
    std::string item = std::string("\"") + classes[i].progId + "\"";
    // The library is named only after the last class of a run of the same library. This relies on
    // kProductClasses keeping each library's classes next to each other.
    if (i + 1 == n || std::string_view(classes[i + 1].library) != classes[i].library) {
      item += std::string(" (") + classes[i].library + ")";
    }
    // Gives "," after each item and " and" after the one before last. With five classes, i = 3
    // gets " and" and the last gets no separator, since HelpText adds the closing ".".
    if (i + 1 < n) item += i + 2 == n ? " and" : ",";
    // Wraps at 78 rather than 80, and continuation lines carry no indent.
    if (!text.empty() && text.size() - lineStart + item.size() + 1 > 78) {
      text += "\n";
      lineStart = text.size();
    } else if (!text.empty()) {
      text += " ";
    }
    text += item;
  }
  return text;
}

std::string HelpText() {
  using fl::flinstall::Folder;
  return "usage: flinstall [--root DIR] [--from DIR]\n"
         "\n"
         "Installs the product's programs and libraries into a root folder, where the\n"
         "product and every host look for them, with the project's shared libraries\n"
         "each of them needs beside it. Into the root's system folder (DIR/system):\n" +
         FilesOf(Folder::kSystem) +
         "into HotSync Manager's folder, which is the system folder:\n" + FilesOf(Folder::kHotSyncManager) +
         "and into the forms engine's folder that the registry store names (DIR/quillet/\n"
         "when it names none): into Bin/QLDDB/\n" +
         FilesOf(Folder::kFormsEngineQlddb) + "into Bin/QDDI/\n" + FilesOf(Folder::kFormsEngineQddi) +
         "and into Bin/\n" + FilesOf(Folder::kFormsEngineBin) +
         "The forms engine's conduit QletCn40.dll is registered with HotSync as the C\n"
         "conduit of \"LBQL\", and the classes hosts make by name are registered:\n" +
         ClassesText() +
         ".\nTest programs, helpers and benchmarks are not installed. Each file is\n"
         "written under a temporary name and renamed into place; an installed file is\n"
         "replaced by the new one. Prints the installed paths, sorted, one a line.\n"
         "\n"
         "  --root DIR   the root to fill (default: FERROLINK_ROOT, else\n"
         "               $XDG_DATA_HOME/ferrolink, else ~/.local/share/ferrolink)\n"
         "  --from DIR   the build's bin folder (default: the folder flinstall is in)\n"
         "  --help       this text\n"
         "  --version    the version\n"
         "\n"
         "Exit status: 0 installed, 1 a file could not be read or written (nothing is\n"
         "copied when a file of the product is missing from the build), 2 bad command line.\n";
}

int Work(const std::vector<std::string>& args) {
  std::string root;
  std::string from;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    fl::base::CheckInfoOption(a);
    if (a == "--root" || a == "--from") {
      // An empty value is refused as if missing, so an empty --root or --from cannot fall back to
      // the default.
      if (i + 1 >= args.size() || args[i + 1].empty()) throw fl::base::UsageError(a + ": needs a folder");
      (a == "--root" ? root : from) = args[++i];
    } else {
      // A leading dash marks an unknown option; any other word is a stray argument.
      if (!a.empty() && a.front() == '-') throw fl::base::UnknownCommand(a);
      throw fl::base::UsageError(a + ": flinstall takes no arguments (only the options of --help)");
    }
  }
  // The default is the folder of the running executable, found through the Linux /proc link.
  if (from.empty()) from = fs::read_symlink("/proc/self/exe").parent_path().string();
  // --root takes effect only through FERROLINK_ROOT, which base::RootFolder reads when Install
  // lays out and registers files. It must therefore be set before Install runs.
  if (!root.empty() && ::setenv("FERROLINK_ROOT", root.c_str(), 1) != 0) {
    throw fl::base::UsageError(root + ": cannot be named in FERROLINK_ROOT");
  }
  std::vector<fs::path> installed = fl::flinstall::Install(from);
  // Install returns paths in write order (libraries first), but the help promises them sorted.
  std::sort(installed.begin(), installed.end());
  for (const fs::path& p : installed) std::cout << p.string() << "\n";
  return fl::base::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The help is built before RunTool so the text lists the current ProductFiles() and
  // kProductClasses.
  const std::string help = HelpText();
  return fl::base::RunTool({"flinstall", help}, argc, argv, Work);
}
