// qlqueue: a host program of the forms engine. It loads the utility library
// QletUt40.dll (and, to write table PDB files, the conduit QletCn40.dll)
// from the root's system folder, as the forms designer does, and queues
// commands for the next HotSync or writes a table PDB file at once.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/cli.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/pdb/db_names.h"

namespace {

using fl::base::UsageError;

// The test file checks that this text begins with "usage:" and contains "Exit status: 0 " and "2
// bad command line", as every program's help must.
constexpr std::string_view kHelp =
    "usage: qlqueue add TYPE FILE [--creator CRID] [--plugin NAME] [--options N] [--db-version MAJOR.MINOR]\n"
    "                   [--wait [--ready-file FILE]]\n"
    "       qlqueue write-table FILE [--creator CRID] [--plugin NAME] [--options N] [--db-version MAJOR.MINOR]\n"
    "       qlqueue --help | --version\n"
    "\n"
    "A host of the forms engine under FERROLINK_ROOT. 'add' queues a command for the\n"
    "forms engine's conduit at the next HotSync through QletUt40.dll: TYPE 3 installs\n"
    "the table FILE on the handheld, 4 uploads it from the handheld, 9 installs a PRC\n"
    "file (creator LBQL, the default device-data plug-in, version 4.1 unless given).\n"
    "The queue lives while a program holds the utility library, so a host keeps it\n"
    "until the HotSync: with --wait, qlqueue shows the (headless) \"HotSync with\n"
    "Handheld\" dialog until the conduit's session ends and exits 0 only when every\n"
    "command succeeded; --ready-file is made once the command is queued.\n"
    "'write-table' writes FILE's table PDB file beside it now, through QletCn40.dll's\n"
    "PdbFileWriteTable, and prints its result.\n"
    "\n"
    "Exit status: 0 done; 1 refused or failed; 2 bad command line.\n";

// Parse fills these fields for both commands. Fields that no option names keep their defaults, and
// 'write-table' leaves type at 0 and never reads wait or readyFile.
struct Command {
  int32_t type = 0;
  std::string file;
  uint32_t creator = 0x4C42514C;  // LBQL
  std::string plugin;
  int32_t options = 0;
  // These are kept as int32_t, but Parse limits each to 0..255, so WriteTable's narrowing to
  // uint8_t keeps the value. When --db-version is absent, 4.1 is sent.
  int32_t major = 4, minor = 1;
  bool wait = false;
  std::string readyFile;
};

// withType is true for 'add' and false for 'write-table'. Without it, --wait and --ready-file fall
// through to the unknown-option branch. Options and positionals may come in any order; for
// example, "3 x.dbf --db-version 4" fails at the dot search with "--db-version: 4: needs
// MAJOR.MINOR".
Command Parse(const std::vector<std::string>& words, bool withType) {
  Command c;
  std::vector<std::string> positional;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Only words reached by the loop are checked here; option values taken with ++i below skip
    // this check.
    fl::base::CheckInfoOption(w);
    if (w == "--wait" && withType) {
      c.wait = true;
    } else if (w == "--ready-file" && withType) {
      if (i + 1 >= words.size()) throw UsageError(w + ": needs a value");
      c.readyFile = words[++i];
    } else if (w == "--creator" || w == "--plugin" || w == "--options" || w == "--db-version") {
      if (i + 1 >= words.size()) throw UsageError(w + ": needs a value");
      const std::string& v = words[++i];
      if (w == "--creator") {
        const std::optional<uint32_t> creator = fl::qlapp::CreatorFromText(v);
        if (!creator) throw UsageError("--creator: " + v + ": needs four characters of Windows-1252");
        c.creator = *creator;
      } else if (w == "--plugin") {
        c.plugin = v;
      } else if (w == "--options") {
        c.options = fl::base::ParseNumber<int32_t>("--options", v);
      } else {
        // The text is split at the first dot and each half is bounded to 0..255, so "4.256" is
        // refused for its minor part.
        const size_t dot = v.find('.');
        if (dot == std::string::npos) throw UsageError("--db-version: " + v + ": needs MAJOR.MINOR");
        c.major = fl::base::ParseNumber<int32_t>("--db-version", v.substr(0, dot), 0, 255);
        c.minor = fl::base::ParseNumber<int32_t>("--db-version", v.substr(dot + 1), 0, 255);
      }
    } else if (w.size() > 2 && w.rfind("--", 0) == 0) {
      throw UsageError(w + ": unknown option");
    } else {
      positional.push_back(w);
    }
  }
  // The count must be exact: two words (TYPE and FILE) for 'add', one (FILE) for 'write-table'.
  if (positional.size() != (withType ? 2u : 1u)) {
    throw UsageError(withType ? "add: needs TYPE and FILE" : "write-table: needs FILE");
  }
  // TYPE is accepted from 1 to 9, so "12" gives "TYPE: out of range (1 to 9): 12". FILE is always
  // the last positional.
  if (withType) c.type = fl::base::ParseNumber<int32_t>("TYPE", positional[0], 1, 9);
  c.file = positional.back();
  return c;
}

// The library is found in the root's system folder regardless of letter case and loaded by
// absolute path. If it is absent, a runtime_error suggests running flinstall.
fl::base::Library LoadSystemLibrary(const char* name) {
  const auto file = fl::base::FindIgnoringCase(fl::base::SystemFolder(), name);
  if (!file) throw std::runtime_error(std::string(name) + " is not in the system folder (run flinstall)");
  return fl::base::Library(std::filesystem::absolute(*file));
}

// Returns the exit status. ql stays in scope through the optional flush, since the help says the
// queue lives only while a program holds the utility library.
int Add(const Command& c) {
  fl::base::Library ql = LoadSystemLibrary("QletUt40.dll");
  using AddFn = int32_t(int32_t, const char*, uint32_t, const char*, int32_t, int32_t, int32_t);
  auto* add = ql.RequireFunction<AddFn>("QL_AddToCommandQueueEx");
  // An empty --plugin is passed as a null pointer, which the help describes as the default
  // device-data plug-in. A return of 1 means the command was queued.
  const int32_t r = add(c.type, c.file.c_str(), c.creator, c.plugin.empty() ? nullptr : c.plugin.c_str(),
                        c.options, c.major, c.minor);
  if (r != 1) {
    std::cerr << "qlqueue: " << c.file << ": the queue refused the command\n";
    return 1;
  }
  std::cout << "queued " << c.type << " " << c.file << std::endl;
  // The ready file is written after queuing succeeds and before the wait, so another process can
  // tell that the command is in the queue.
  if (!c.readyFile.empty()) fl::base::WriteFileAtomic(c.readyFile, std::string_view("queued\n"));
  if (!c.wait) return 0;
  // The flush function is looked up only when --wait is given.
  auto* flush = ql.RequireFunction<int32_t(const char*, uint32_t)>("QL_FlushCommandQueueEx");
  const int32_t result = flush(nullptr, 0);
  // 0 means every command succeeded, 1 means one failed, and any other value is reported as
  // aborted. Only 0 gives exit status 0.
  std::cout << "HotSync ended: " << (result == 0 ? "every command succeeded" : result == 1 ? "a command failed" : "aborted")
            << std::endl;
  return result == 0 ? 0 : 1;
}

int WriteTable(const Command& c) {
  // The utility library is loaded first and held for the whole call, although only the conduit's
  // function is called here.
  fl::base::Library ql = LoadSystemLibrary("QletUt40.dll");
  fl::base::Library conduit = LoadSystemLibrary("QletCn40.dll");
  using WriteFn = int32_t(const char*, uint32_t, const char*, int32_t, uint8_t, uint8_t);
  auto* write = conduit.RequireFunction<WriteFn>("PdbFileWriteTable");
  int32_t r = 0;
  std::vector<fl::base::MessageBoxRecord> boxes;
  {
    // What the conduit and its plug-ins said (values not kept among it)
    // reaches the command line.
    const fl::base::ScopedMessageBoxSink sink;
    // The casts keep the value because Parse bounded major and minor to 0..255.
    r = write(c.file.c_str(), c.creator, c.plugin.empty() ? nullptr : c.plugin.c_str(), c.options,
              static_cast<uint8_t>(c.major), static_cast<uint8_t>(c.minor));
    // The records are copied out while the sink is still in scope.
    boxes = sink.Shown();
  }
  for (const fl::base::MessageBoxRecord& box : boxes) {
    std::string text = box.text;
    // Line breaks become spaces so that each message box prints as a single stderr line prefixed
    // by the file name.
    for (char& ch : text) {
      if (ch == '\n' || ch == '\r') ch = ' ';
    }
    std::cerr << "qlqueue: " << c.file << ": " << text << "\n";
  }
  std::cout << "PdbFileWriteTable returned " << r << "\n";
  // PdbFileWriteTable returning 1 is success; any other value gives exit status 1.
  return r == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Parse's UsageError is not caught here and goes back to RunTool, which the tests show turns it
  // into "qlqueue: message" plus a --help hint with exit status 2. Only LoaderError is turned into
  // exit status 1 here.
  return fl::base::RunTool({"qlqueue", kHelp}, argc, argv, [](const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError("no command");
    // rest drops the command word, so Parse sees only that command's arguments.
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    try {
      if (words[0] == "add") return Add(Parse(rest, true));
      if (words[0] == "write-table") return WriteTable(Parse(rest, false));
    } catch (const fl::base::LoaderError& e) {
      std::cerr << "qlqueue: " << e.what() << "\n";
      return 1;
    }
    // Any first word other than 'add' or 'write-table' ends up here.
    throw fl::base::UnknownCommand(words[0]);
  });
}
