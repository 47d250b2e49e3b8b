// flconvert: converts a desktop table (an Access file or a dBase file) to a
// handheld database file in one of the handheld formats, or such a file
// back into a desktop table, as the sync control's conversions do.
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "converters/common/converter_context.h"
#include "converters/common/table_io.h"
#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "platform/jet/dao.h"
#include "tools/flconvert/formats.h"

namespace {

namespace fs = std::filesystem;
using fl::base::UsageError;
using namespace fl::tools::flconvert;

// The prefix of every error line the tool prints.
constexpr std::string_view kTool = "flconvert";

constexpr std::string_view kHelp =
    "usage: flconvert [OPTIONS] INPUT OUTPUT\n"
    "       flconvert --help | --version\n"
    "\n"
    "Converts a desktop table to a handheld database file, or back.\n"
    "\n"
    "  A desktop table is an Access file (\".mdb\": one this system wrote, or one\n"
    "  written by Access, which is read and never written) or a dBase file\n"
    "  (\".dbf\"). A handheld database file ends in \".pdb\".\n"
    "\n"
    "  INPUT a desktop table, OUTPUT a \".pdb\": --format names the format.\n"
    "  INPUT a \".pdb\", OUTPUT a desktop table: the format comes from the file.\n"
    "    An Access OUTPUT is created when missing and the table of that name in\n"
    "    it is replaced; a dBase OUTPUT is replaced whole. An old output is\n"
    "    replaced only when the new one is complete.\n"
    "  The forms-engine formats (ql30 to ql50): a table PDB replaces the table\n"
    "    \"QLTable\" of an Access OUTPUT (created when missing; its other tables\n"
    "    stay) and may also go to a text (\".txt\") or Excel (\".xls\") OUTPUT; a\n"
    "    desktop INPUT is written by the forms engine's conduit of that version,\n"
    "    from the system folder.\n"
    "\n"
    "Options:\n"
    "  --format F     appforge, marbolinth, ql30, ql31, ql34, ql35, ql40, ql50\n"
    "  --table NAME   the table of an Access INPUT to convert (needed when the\n"
    "                 file holds more than one); a dBase INPUT is its own table\n"
    "  --creator C    the creator code written into a PDB (four characters;\n"
    "                 default Fcvt)\n"
    "  --type T       the database type written into a PDB (default DATA)\n"
    "  --mode N       the conversion mode of the forms-engine formats (0 to 3998)\n"
    "  --jet3         a new Access OUTPUT in the older format (Access 97); the\n"
    "                 default is the newer one (Access 2000)\n"
    "  --quiet        print nothing when the conversion succeeds\n"
    "\n"
    "A table of more than a few thousand rows shows a progress bar on standard\n"
    "error when it is a terminal.\n"
    "\n"
    "A value the OUTPUT cannot hold is left empty and a character its code page\n"
    "lacks becomes \"?\"; the row is still written. Such losses are reported on\n"
    "standard error (also with --quiet), with the first row and column.\n"
    "A desktop INPUT read only in part (a dBase file cut short: its header\n"
    "counts more records than it holds) is converted as far as it goes and\n"
    "named on standard error (also with --quiet) as \"flconvert: FILE: cause\";\n"
    "that alone does not fail the run.\n"
    "\n"
    "Exit status: 0 done; 1 failed (reported as \"flconvert: FILE: cause\") or\n"
    "written with rows or values lost (reported as above); 2 bad command line.\n";

// Tables of fewer rows than this never draw a bar.
constexpr uint64_t kProgressFrom = 5000;

// A bar on standard error, redrawn when it moves; finished with a newline.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Finish(); }
  void Show(uint64_t done, uint64_t total) {
    // The size test also keeps a total of 0 from reaching the division below.
    if (!enabled_ || total < kProgressFrom) return;
    const int width = 40;
    // E.g. 2,500 of 10,000 rows: 2500 * 40 / 10000 = 10 marks filled.
    const int filled = static_cast<int>(done * width / total);
    // Redraws only when a mark is added, except that the last row is always drawn so the count
    // ends at the total.
    if (filled == last_ && done != total) return;
    last_ = filled;
    std::string bar(static_cast<size_t>(filled), '=');
    bar.resize(width, ' ');
    // The carriage return moves back to the start of the line, so each drawing overwrites the
    // last.
    std::fprintf(stderr, "\rflconvert: [%s] %llu/%llu rows", bar.c_str(), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
    std::fflush(stderr);
    drawn_ = true;
  }
  void Finish() {
    // A newline only after something was drawn; resetting drawn_ makes the destructor's call after
    // an explicit Finish print nothing more.
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool enabled_;
  int last_ = -1;
  bool drawn_ = false;
};

bool IsPdbPath(const std::string& path) { return fl::base::HasExtension(path, "pdb"); }

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(path), ec);
  // On failure the path is kept as given; otherwise "." and ".." parts are removed.
  return ec ? path : abs.lexically_normal().string();
}

// The table of a desktop INPUT: the one named, else the file's only table.
std::string InputTable(const Request& r, const std::string& named, const std::string& shown) {
  const auto kind = fl::converters::DesktopKindOf(r.input);
  if (kind == fl::converters::DesktopKind::kDbase) {
    return named.empty() ? fl::converters::BaseNameOf(r.input) : named;
  }
  if (!named.empty()) return named;
  std::vector<std::string> tables;
  try {
    tables = fl::jet::Engine(fl::jet::Engine::Version::kDao36).OpenDatabase(r.input, false, true).TableNames();
  } catch (const fl::com::ComError& e) {
    // A database error becomes a runtime error, which main prints and turns into exit status 1.
    throw std::runtime_error(shown + ": " + e.Description());
  }
  if (tables.size() != 1) {
    throw std::runtime_error(shown + ": holds " + std::to_string(tables.size()) +
                             " tables; name one with --table");
  }
  return tables.front();
}

int Run(const std::vector<std::string>& all) {
  Request r;
  std::string format, table;
  bool quiet = false;
  std::vector<std::string> paths;
  // Returns the argument after the option and moves i past it; an option at the end of the line is
  // a usage error.
  auto value = [&](size_t& i, std::string_view option) -> const std::string& {
    if (i + 1 >= all.size()) throw UsageError(std::string(option) + ": wants a value");
    return all[++i];
  };
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& a = all[i];
    fl::base::CheckInfoOption(a);
    if (a == "--format") {
      format = value(i, a);
      if (FindFormat(format) == nullptr) throw UsageError("--format: unknown format: " + format);
    } else if (a == "--table") {
      table = value(i, a);
      if (table.empty()) throw UsageError("--table: empty name");
    } else if (a == "--creator") {
      r.creator = value(i, a);
    } else if (a == "--type") {
      r.type = value(i, a);
    } else if (a == "--mode") {
      // Outside 0..3998 the mode is refused.
      r.mode = fl::base::ParseNumber<int16_t>("--mode", value(i, a), 0, 3998);
    } else if (a == "--jet3") {
      r.mdbVersion = 1;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError(a + ": unknown option");
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) throw UsageError("wants INPUT and OUTPUT");
  r.input = Absolute(paths[0]);
  r.output = Absolute(paths[1]);
  // The direction follows from which path ends in .pdb; exactly one of the two must.
  const bool toPdb = IsPdbPath(r.output);
  if (toPdb == IsPdbPath(r.input)) {
    throw UsageError(toPdb ? "INPUT and OUTPUT are both .pdb files" : "one of INPUT and OUTPUT must be a .pdb file");
  }
  const Format* f = nullptr;
  if (toPdb) {
    if (format.empty()) throw UsageError("--format: needed for a .pdb OUTPUT");
    f = FindFormat(format);
    // An input of neither desktop kind is a failure (status 1), not a usage error.
    if (fl::converters::DesktopKindOf(r.input) == fl::converters::DesktopKind::kNone) {
      fl::base::PrintError(kTool, paths[0] + ": not an Access (.mdb) or dBase (.dbf) file");
      return fl::base::kExitFailure;
    }
    r.table = InputTable(r, table, paths[0]);
  } else {
    // For a .pdb INPUT the table comes from the file, so --table is refused.
    if (!table.empty()) throw UsageError("--table: only for a desktop INPUT");
    std::vector<uint8_t> head;
    try {
      head = ReadDetectableHead(r.input);
    } catch (const std::exception& e) {
      fl::base::PrintError(kTool, paths[0] + ": " + fl::converters::CauseOf(e));
      return fl::base::kExitFailure;
    }
    // The format comes from the file's leading bytes; a --format that was given must agree with
    // it.
    f = DetectFormat(head);
    if (f == nullptr) {
      fl::base::PrintError(kTool, paths[0] + ": not a database file of a format flconvert knows");
      return fl::base::kExitFailure;
    }
    if (!format.empty() && format != f->name) {
      fl::base::PrintError(kTool, paths[0] + ": is a " + std::string(f->title) + " file, not " + format);
      return fl::base::kExitFailure;
    }
  }
  // A format may lack a converter for one direction in this build.
  const auto convert = toPdb ? f->toPdb : f->toTable;
  if (convert == nullptr) {
    fl::base::PrintError(kTool, std::string(f->name) + ": this build has no converter for the " +
                                    std::string(f->title) + " format");
    return fl::base::kExitFailure;
  }

  // The context is per thread and outlives this call, so the progress hook set here is removed
  // after the conversion, before bar goes away.
  fl::converters::ConverterContext& ctx = fl::converters::ThreadConverterContext();
  // A bar is drawn only when standard error is a terminal and --quiet was not given.
  ProgressBar bar(::isatty(2) == 1 && !quiet);
  ctx.progress = [&](uint64_t done, uint64_t total) { bar.Show(done, total); };
  const int16_t status = convert(ctx, r);
  // Finished before any message, so messages start on their own line.
  bar.Finish();
  ctx.progress = nullptr;
  const fl::converters::ConversionReport& report = ctx.report;
  // What the engine noticed about the input without failing the read.
  for (const fl::jet::ReadWarning& w : report.readWarnings) {
    std::error_code ec;
    // A warning about the input file is shown under the name the user typed; if the files cannot
    // be compared, its own name is used.
    const std::string file = fs::equivalent(w.file, r.input, ec) ? paths[0] : w.file;
    fl::base::PrintError(kTool, file + ": " + w.cause);
  }
  if (status != 0) {
    // With no subject reported, the .pdb side is blamed (OUTPUT when writing one, INPUT when
    // reading); absolute paths of INPUT and OUTPUT map back to the typed names.
    const std::string subject = report.subject.empty() ? (toPdb ? paths[1] : paths[0])
                                : report.subject == r.input ? paths[0]
                                : report.subject == r.output ? paths[1] : report.subject;
    fl::base::PrintError(kTool, subject + ": " + (report.cause.empty() ? "conversion failed" : report.cause) +
                                    " (status " + std::to_string(status) + ")");
    return fl::base::kExitFailure;
  }
  if (!quiet) {
    std::string line = toPdb ? "converted table \"" + report.table + "\" of " + paths[0] + " to the " +
                                   std::string(f->title) + " file " + paths[1]
                             : "converted the " + std::string(f->title) + " file " + paths[0] + " to table \"" +
                                   report.table + "\" of " + paths[1];
    // Rows and columns as the conversion report counts them.
    line += ": " + std::to_string(report.rows) + " rows, " + std::to_string(report.columns) + " columns";
    std::cout << line << "\n";
  }
  // What did not arrive as it was is said even under --quiet, and the run
  // does not count as done.
  for (const std::string& loss : report.LossLines()) fl::base::PrintError(kTool, paths[1] + ": " + loss);
  if (report.LostAny()) return fl::base::kExitFailure;
  return fl::base::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Usage errors and info requests go back to RunTool; any other runtime error is printed and
  // gives exit status 1.
  return fl::base::RunTool({kTool, kHelp}, argc, argv, [](const std::vector<std::string>& all) {
    try {
      return Run(all);
    } catch (const UsageError&) {
      throw;
    } catch (const fl::base::InfoRequest&) {
      throw;
    } catch (const std::runtime_error& e) {
      fl::base::PrintError(kTool, e.what());
      return fl::base::kExitFailure;
    }
  });
}
