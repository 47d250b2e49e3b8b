// qlapp: checks a forms-engine application before a HotSync. It reads the
// application file (".DUD"), prints its structure and writes the forms
// database and the resource database as the PDB and PRC files that the
// conduit's PdbFileWriteDocument writes: beside the file, or with --out DIR
// into DIR from a copy of the file placed there for the run.
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "conduit/app/app_install.h"
#include "conduit/app/pdb_file_table.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/pdb/db_names.h"

namespace {

namespace fs = std::filesystem;
namespace qa = fl::qlapp;
using fl::base::UsageError;

constexpr std::string_view kHelp =
    "usage: qlapp [--creator CODE] [--db-version MAJOR.MINOR] [--backup]\n"
    "             [--out DIR | --no-write] FILE\n"
    "       qlapp --help | --version\n"
    "\n"
    "Reads the forms-engine application FILE (\".DUD\"), prints its structure (the\n"
    "header, the tables, each form with its controls, the menu bars and bitmaps)\n"
    "and writes the application as the two databases a HotSync would install:\n"
    "the forms database as a PDB file and the resource database as a PRC file,\n"
    "named as the conduit names them (\"Orders.dud\" gives ELBQL0401$ORDERS.PDB\n"
    "and ELBQL0401#ORDERS.PRC). Each file is written whole or not at all.\n"
    "\n"
    "  --creator CODE        the databases' creator, four characters (default LBQL)\n"
    "  --db-version M.N      the version numbers in the names, 0 to 255 (default 4.1)\n"
    "  --backup              set the databases' backup bit\n"
    "  --out DIR             write the files into DIR: FILE is copied there, written\n"
    "                        from the copy and the copy removed; a file of FILE's\n"
    "                        name already in DIR is refused\n"
    "  --no-write            print the structure only\n"
    "\n"
    "The conduit's numbered messages go to standard error as\n"
    "\"qlapp: FILE: Error NNNN: text\".\n"
    "\n"
    "Exit status: 0 the application reads through and its files were written (or,\n"
    "with --no-write, would be); 1 failed: the file cannot be read or laid out,\n"
    "a form, menu or file was not written (reported); 2 bad command line.\n";

// Defaults match the help text: creator LBQL, version 4.1, no backup bit, files written beside
// FILE.
struct Options {
  uint32_t creator = qa::kCreatorLbql;
  uint32_t major = 4, minor = 1;
  bool backup = false;
  bool write = true;
  std::string out;
  std::string file;
};

// Code-page bytes for the screen.
std::string Show(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) s += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return fl::base::AnsiCodec::ToUtf8(s);
}

// Prints each message of the installer as "qlapp: FILE: text".
class ToolReporter final : public qa::AppReporter {
 public:
  explicit ToolReporter(std::string file) : file_(std::move(file)) {}
  void ShowError(qa::AppMessage code, std::string_view detail) override {
    Print(qa::DialogText(code, detail));
  }
  void ShowBox(std::string_view text) override {
    std::string line(text);
    // Each blank-line paragraph break becomes one space, so a dialog's text fits on a single error
    // line; lone newlines are kept.
    for (size_t at; (at = line.find("\n\n")) != std::string::npos;) line.replace(at, 2, " ");
    Print(line);
  }
  // The number and the flag the installer passes to Log are not shown.
  void Log(std::string_view text, int32_t, bool) override { Print(std::string(text)); }
  int Count() const { return count_; }

 private:
  // Every message is counted, and Run treats any count above zero as a failed run.
  void Print(const std::string& text) {
    ++count_;
    fl::base::PrintError("qlapp", file_ + ": " + text);
  }
  std::string file_;
  int count_ = 0;
};

Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every argument goes through CheckInfoOption first, whatever its position.
    fl::base::CheckInfoOption(a);
    // value() moves i past the option's value, so "--out -x" takes "-x" as the folder instead of
    // reading it as an option.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + ": needs a value");
      return args[++i];
    };
    if (a == "--creator") {
      const std::string& c = value();
      const std::optional<uint32_t> creator = qa::CreatorFromText(c);
      if (!creator) throw UsageError("--creator: not four characters of Windows-1252: " + c);
      o.creator = *creator;
    } else if (a == "--db-version") {
      const std::string& v = value();
      const auto dot = v.find('.');
      if (dot == std::string::npos) throw UsageError("--db-version: not MAJOR.MINOR: " + v);
      // Each side of the dot is checked to be between 0 and 255, e.g. "2.3" gives major 2 and
      // minor 3.
      o.major = fl::base::ParseNumber<uint32_t>("--db-version", v.substr(0, dot), 0, 255);
      o.minor = fl::base::ParseNumber<uint32_t>("--db-version", v.substr(dot + 1), 0, 255);
    } else if (a == "--backup") {
      o.backup = true;
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--no-write") {
      o.write = false;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError(a + ": unknown option");
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      throw UsageError(a + ": only one FILE");
    }
  }
  if (o.file.empty()) throw UsageError("no FILE");
  // --out names where files go, which means nothing when nothing is written.
  if (!o.write && !o.out.empty()) throw UsageError("--out: not with --no-write");
  return o;
}

void PrintStructure(const qa::AppBuild& b, const qa::AppTarget& t) {
  const qa::AppHeader& h = b.header;
  std::cout << "version: " << h.version << "\n";
  std::cout << "name: " << Show(h.name) << "\n";
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%08X", h.flags);
  std::cout << "flags: " << flags << "\n";
  std::cout << "forms: " << h.formCount << "\nmenu bars: " << h.menuBarCount << "\ntables: " << h.tables.size()
            << "\n";
  const qa::DbNamesResult forms = t.FormsDb();
  const qa::DbNamesResult resources = t.ResourceDb();
  // Each database line shows either its handheld name or the error text that explains why no name
  // could be formed.
  std::cout << "forms database: " << (forms ? forms->handheld : forms.error()) << "\nresource database: "
            << (resources ? resources->handheld : resources.error()) << "\n";
  // When the flag bit is set, table names use a fixed creator constant instead of the target's
  // creator.
  const uint32_t tableCreator = (h.flags & qa::kFlagTablesUseLbqe) ? 0x4C425145 : t.creator;
  for (const auto& table : h.tables) {
    std::cout << "table: " << Show(table.name) << ", " << table.fields.size() << " fields, on the handheld "
              << Show(qa::TableDbNameInCodePage(table.name, tableCreator, t.major, t.minor)) << "\n";
  }
  if (h.textList) std::cout << "texts: " << h.textList->size() << "\n";
  if (h.secondText) std::cout << "second text: " << Show(*h.secondText) << "\n";
  if (h.trailerText) std::cout << "trailer: " << Show(*h.trailerText) << ", " << h.trailerValue << "\n";
  // Forms, menu bars and bitmaps are listed only for a build that read through; the header and
  // tables above print in every case.
  if (b.outcome != qa::AppBuild::Outcome::kOk) return;
  std::cout << "application-info block: " << b.appInfo.size() << " bytes\n";
  for (size_t i = 0; i < b.forms.size(); ++i) {
    const auto& f = b.forms[i];
    std::cout << "form " << i + 1 << ": ";
    // A form that failed prints its failure text and is numbered like the others, so form numbers
    // stay 1-based positions.
    if (!f.written) {
      std::cout << "not written (" << qa::DialogText(f.failure) << ")\n";
      continue;
    }
    std::cout << f.recordSize << " bytes, " << f.controls.size() << " controls";
    for (size_t k = 0; k < f.controls.size(); ++k) {
      std::cout << (k == 0 ? ": " : ", ") << "type " << f.controls[k].type << " (" << f.controls[k].entrySize
                << " bytes)";
    }
    std::cout << "\n";
  }
  for (const auto& bar : b.menuBars) {
    std::cout << "menu bar " << bar.id << ":";
    for (size_t m = 0; m < bar.menus.size(); ++m) {
      const auto& menu = bar.menus[m];
      std::cout << (m == 0 ? " " : ", ") << Show(menu.title) << " (" << menu.items.size() << " items"
                << (menu.editItems ? " and the edit items" : "") << ")";
    }
    std::cout << "\n";
  }
  for (const auto& step : b.resourceSteps) {
    // Only bitmap steps marked for writing are listed.
    if (step.write && step.type == qa::kTypeBitmap) {
      std::cout << "bitmap " << step.id << ": " << step.bytes.size() << " bytes\n";
    }
  }
}

int Run(const Options& o) {
  qa::AppTarget target;
  target.path = o.file;
  target.creator = o.creator;
  target.major = o.major;
  target.minor = o.minor;
  target.options = o.backup ? qa::kOptionBackup : 0;

  const std::vector<uint8_t> bytes = fl::base::ReadWholeFile(o.file);
  const qa::AppBuild build = qa::ReadApplication(bytes, target);
  PrintStructure(build, target);

  ToolReporter reporter(o.file);
  if (!o.write) {
    // Show the messages an install would give, without writing anything.
    class Nothing final : public qa::AppDbOps {
     public:
      int32_t OpenDb(std::string_view, uint8_t, uint8_t*) override { return 1; }
      int32_t DeleteDb(std::string_view) override { return 0; }
      int32_t CreateDb(const qa::CreateDbRequest&, uint8_t* h) override {
        *h = 1;
        return 0;
      }
      int32_t CloseDb(uint8_t) override { return 0; }
      int32_t WriteRecord(uint8_t, const qa::RawRecordOut&) override { return 0; }
      int32_t WriteAppInfoBlock(uint8_t, std::span<const uint8_t>) override { return 0; }
    } nothing;
    const int32_t result = qa::ApplyApplication(build, target, nothing, reporter);
    // The build's cause goes straight to PrintError and not through the reporter, so it doesn't
    // add to the count below.
    if (build.outcome != qa::AppBuild::Outcome::kOk && !build.cause.empty()) {
      fl::base::PrintError("qlapp", o.file + ": " + build.cause);
    }
    // Success needs ApplyApplication to return 1 and the reporter to have printed nothing.
    return result == 1 && reporter.Count() == 0 ? fl::base::kExitOk : fl::base::kExitFailure;
  }

  std::string path = o.file;
  fs::path copy;
  if (!o.out.empty()) {
    if (!fs::is_directory(o.out)) {
      throw std::system_error(std::make_error_code(std::errc::not_a_directory), o.out);
    }
    copy = fs::path(fl::base::JoinPath(o.out, fl::base::FileNameOf(o.file)));
    std::error_code ec;
    // A file of the same name in DIR that is not FILE itself is never overwritten. On an error ec
    // is set and exists gives false.
    if (fs::exists(copy, ec) && !fs::equivalent(copy, o.file, ec)) {
      fl::base::PrintError("qlapp", copy.string() + ": a file of that name is in the way");
      return fl::base::kExitFailure;
    }
    // Reaching here with the file present means it is FILE itself, so nothing is copied and
    // nothing is removed afterwards.
    if (fs::exists(copy, ec)) {
      copy.clear();  // DIR is the file's own folder
    } else {
      // The databases land beside the path the table is given, so pointing the path at the copy
      // puts them in DIR.
      fl::base::WriteFileAtomic(copy, bytes);
      path = copy.string();
    }
  }
  target.path = path;
  qa::PdbFileSyncTable table(path, target.creator, target.major, target.minor, reporter);
  const int32_t result = qa::ApplyApplication(build, target, table, reporter);
  // The copy is removed right after the install, whether it succeeded or failed.
  if (!copy.empty()) fs::remove(copy);
  if (build.outcome != qa::AppBuild::Outcome::kOk && !build.cause.empty()) {
    fl::base::PrintError("qlapp", o.file + ": " + build.cause);
  }
  for (const auto& written : table.Written()) std::cout << "wrote " << written.string() << "\n";
  if (!table.LastError().empty()) fl::base::PrintError("qlapp", table.LastError());
  // A whole run also needs both files, the PDB and the PRC, to have been written.
  const bool whole = result == 1 && table.Written().size() == 2 && reporter.Count() == 0;
  return whole ? fl::base::kExitOk : fl::base::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"qlapp", kHelp}, argc, argv,
                           [](const std::vector<std::string>& args) { return Run(Parse(args)); });
}
