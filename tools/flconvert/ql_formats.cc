#include "tools/flconvert/ql_formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "converters/common/shared_settings.h"
#include "converters/common/table_io.h"
#include "platform/pdb/pdb_header.h"
#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/table_to_pdb.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/regular_file.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/win_error.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/common/value_losses.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using converters::ConverterContext;

bool TagIs(std::span<const uint8_t> file, std::string_view tag) {
  const auto header = pdb::DecodePdbHeader(file);
  if (!header || header->appInfoOffset == 0 || header->appInfoOffset > file.size() ||
      file.size() - header->appInfoOffset < 4)
    return false;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = file[header->appInfoOffset + i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

// The text of a box without its frame, one line, the conduit's copy of the
// table named by the input's path.
std::string BoxCause(std::string text, const std::string& copy, const std::string& input) {
  if (const size_t path = text.find("\n\nPath: "); path != std::string::npos) text.resize(path);
  for (size_t at = 0; (at = text.find(copy, at)) != std::string::npos; at += input.size()) {
    text.replace(at, copy.size(), input);
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  for (const std::string lead : {"Error: ", "Warning: "}) {
    if (text.rfind(lead, 0) == 0) text.erase(0, lead.size());
  }
  const std::string self = "dBase file \"" + input + "\" is ";
  if (text.rfind(self, 0) == 0) text.erase(0, self.size());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// A value-loss box (plugins/common/value_losses.h) into the report: its
// count and first place. False for any other box.
bool NoteLossBox(converters::ConversionReport& report, std::string_view text) {
  if (!text.starts_with(kValuesNotKeptLead)) return false;
  const size_t first = text.rfind(", the first at row ");
  if (first == std::string_view::npos) return false;
  const std::string_view where = text.substr(first + std::string_view(", the first at row ").size());
  uint64_t row = 0;
  const auto [afterRow, rowError] = std::from_chars(where.data(), where.data() + where.size(), row);
  if (rowError != std::errc()) return false;
  std::string_view column(afterRow, static_cast<size_t>(where.data() + where.size() - afterRow));
  const std::string_view columnLead = ", column \"";
  if (!column.starts_with(columnLead) || !column.ends_with("\".")) return false;
  column = column.substr(columnLead.size(), column.size() - columnLead.size() - 2);
  const bool leftEmpty = text.find(kWhatLeftEmpty) != std::string_view::npos;
  const std::string_view what = leftEmpty ? kWhatLeftEmpty
                                : text.find(kWhatReplaced) != std::string_view::npos ? kWhatReplaced
                                                                                    : kWhatCut;
  const size_t whatAt = text.rfind(what, first);
  const size_t countEnd = whatAt == std::string_view::npos ? std::string_view::npos : text.rfind(" value", whatAt);
  const size_t countStart =
      countEnd == std::string_view::npos || countEnd == 0 ? std::string_view::npos : text.rfind(' ', countEnd - 1);
  if (countStart == std::string_view::npos) return false;
  uint64_t count = 0;
  if (std::from_chars(text.data() + countStart + 1, text.data() + countEnd, count).ec != std::errc() || count == 0) {
    return false;
  }
  // The first place is noted with the first value; the rest only count,
  // under the change the box names.
  if (leftEmpty) {
    report.NoteRefused(row, column);
    report.valuesRefused += count - 1;
  } else {
    const converters::Change change = what == kWhatCut ? converters::Change::kCut : converters::Change::kCharacter;
    report.NoteChanged(row, column, change);
    report.valuesChanged += count - 1;
    report.changes[static_cast<size_t>(change)].count += count - 1;
  }
  return true;
}

// Notes the value-loss boxes in the report and gives every other box's
// text as a cause, in the order shown.
std::vector<std::string> NoteConduitBoxes(converters::ConversionReport& report,
                                          const std::vector<base::MessageBoxRecord>& boxes, const std::string& copy,
                                          const std::string& input) {
  std::vector<std::string> said;
  for (const base::MessageBoxRecord& box : boxes) {
    if (NoteLossBox(report, box.text)) continue;
    const std::string cause = BoxCause(box.text, copy, input);
    if (!cause.empty()) said.push_back(cause);
  }
  return said;
}

int16_t Fail(ConverterContext& ctx, const std::string& subject, const std::string& cause) {
  ctx.report.subject = subject;
  ctx.report.cause = cause;
  return 1;
}

// A dBase table and its memo file as one commit left them: open, so the
// copies made of them are of those very files.
struct DbaseFiles {
  int table = -1;
  int memo = -1;
  fs::path memoPath;
  std::string error;  // why they were not opened
  std::string errorSubject;
  DbaseFiles() = default;
  DbaseFiles(const DbaseFiles&) = delete;
  DbaseFiles& operator=(const DbaseFiles&) = delete;
  DbaseFiles(DbaseFiles&& o) noexcept
      : table(std::exchange(o.table, -1)), memo(std::exchange(o.memo, -1)), memoPath(std::move(o.memoPath)),
        error(std::move(o.error)), errorSubject(std::move(o.errorSubject)) {}
  ~DbaseFiles() {
    if (table >= 0) ::close(table);
    if (memo >= 0) ::close(memo);
  }
};

// How often the table is opened again when a writer replaced it while its
// two files were opened.
constexpr int kOpenTries = 20;

// Opens the table `input` and its memo file as every reader of a table
// does: the folder's commits left half done are completed first, and the
// two are taken only when no commit runs in the folder and both names
// still lead to the files held (else they are opened again). A FIFO or
// any other file that is not a regular file is refused, never waited on.
DbaseFiles OpenDbaseFiles(const std::string& input) {
  const std::string inFolder = base::FolderOf(input);
  const fs::path folder = inFolder.empty() ? fs::path(".") : fs::path(inFolder);
  for (int tries = 0; tries < kOpenTries; ++tries) {
    base::RecoverFolder(folder);
    if (base::HasPendingCommit(folder, input)) continue;
    DbaseFiles f;
    f.table = base::OpenRegularForReading(input);
    if (f.table < 0) {
      f.error = base::OpenFailureCause(input, errno);
      f.errorSubject = input;
      return f;
    }
    const auto memo = jet::dbf::FindMemoFile(input);
    if (!memo) {
      if (const auto odd = base::ResolveIgnoringCase(jet::dbf::MemoPathFor(input))) {
        f.error = "not a regular file";
        f.errorSubject = odd->string();
        return f;
      }
    }
    if (memo) {
      f.memoPath = *memo;
      f.memo = base::OpenRegularForReading(*memo);
      if (f.memo < 0 && errno != ENOENT) {
        f.error = base::OpenFailureCause(*memo, errno);
        f.errorSubject = memo->string();
        return f;
      }
    }
    const auto memoNow = jet::dbf::FindMemoFile(input);
    const bool memoCurrent = f.memo >= 0 ? memoNow == memo && base::StillNames(f.memo, *memo) : !memoNow;
    // No commit runs now, and then both names still lead to the files held.
    if (!base::HasPendingCommit(folder, input) && memoCurrent && base::StillNames(f.table, input)) return f;
  }
  DbaseFiles failed;
  failed.error = "a change of the table was left half done and its folder cannot be written";
  failed.errorSubject = input;
  return failed;
}

// Puts the open file `fd` at `to`: a second name of the same file where the
// folders share a file system (the conduit only reads it), else a copy of
// its bytes. 0, or the errno.
int PlaceCopy(int fd, const fs::path& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return errno;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && ::write(out, buf, static_cast<size_t>(n)) != n)) {
      const int err = n < 0 ? errno : errno ? errno : EIO;
      ::close(out);
      return err;
    }
    if (n == 0) break;
    at += n;
  }
  return ::close(out) == 0 ? 0 : errno;
}

// The copy of the source table the conduit reads; empty when it cannot be
// made (the cause in ctx.report).
std::string CopyForConduit(ConverterContext& ctx, const Request& r, const fs::path& work) {
  const converters::DesktopKind kind = converters::DesktopKindOf(r.input);
  const std::string name = base::FileNameOf(r.input);
  if (kind == converters::DesktopKind::kDbase) {
    const DbaseFiles files = OpenDbaseFiles(r.input);
    if (!files.error.empty()) {
      Fail(ctx, files.errorSubject, files.error);
      return {};
    }
    const fs::path copy = work / name;
    if (const int err = PlaceCopy(files.table, copy)) {
      Fail(ctx, r.input, std::generic_category().message(err));
      return {};
    }
    if (files.memo >= 0) {
      if (const int err = PlaceCopy(files.memo, jet::dbf::MemoPathFor(copy))) {
        Fail(ctx, files.memoPath.string(), std::generic_category().message(err));
        return {};
      }
    }
    return copy.string();
  }
  // An Access table, row by row, as "QLTable" of a new file.
  jet::Database source;
  std::unique_ptr<jet::Recordset> rs;
  converters::NewTable table;
  try {
    source = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(r.input, false, true);
    table.def = source.GetTableDef(r.table);
    rs = source.OpenRecordset(r.table, 2);
  } catch (const std::exception& e) {
    Fail(ctx, r.input, "table " + r.table + ": " + converters::CauseOf(e));
    return {};
  }
  table.def.name = "QLTable";
  table.expectedRows = static_cast<uint64_t>(std::max(0, rs->RecordCount()));
  table.rows = [&rs](std::vector<jet::Value>& row) {
    if (rs->Eof()) return false;
    for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i));
    rs->MoveNext();
    return true;
  };
  const std::string copy = (work / name).string();
  const converters::ReplaceResult result =
      converters::ReplaceTable(ctx, copy, converters::DesktopKind::kAccess, 0, table);
  if (!result.ok) {
    Fail(ctx, r.input, "the table cannot be copied for the conduit: " + result.text);
    return {};
  }
  return copy;
}

int16_t ToPdb(ConverterContext& ctx, const Request& r, int16_t version, int32_t major, int32_t minor) {
  ctx.report = converters::ConversionReport{};
  // The conduit of versions 40 and 50 is chosen by the conduit files present.
  converters::SharedSettings& settings = ctx.settings;
  const std::string system = converters::GetSystemDir();
  settings.qletcn40Present = !system.empty() && base::FindIgnoringCase(system, "QLETCN40.DLL").has_value();
  settings.qletcnxxPresent = !system.empty() && base::FindIgnoringCase(system, "QLETCNXX.DLL").has_value();
  // The conduit's work folder beside OUTPUT, named as every writer's is:
  // what a killed conversion left there goes as this one starts.
  std::optional<base::ScratchFolder> work;
  try {
    work.emplace(r.output);
  } catch (const base::SystemError&) {
    return Fail(ctx, r.output, "no folder can be made beside it");
  }
  const std::string copy = CopyForConduit(ctx, r, work->Path());
  if (copy.empty()) return 1;
  std::string result;
  std::vector<base::MessageBoxRecord> boxes;
  {
    // The conduit and its plug-ins speak through message boxes: each is
    // taken here and said on the command line.
    const base::ScopedMessageBoxSink sink;
    result = converters::qltable::QuilletTableToPdb(ctx, copy, r.creator, version, major, minor);
    boxes = sink.Shown();
  }
  const std::vector<std::string> said = NoteConduitBoxes(ctx.report, boxes, copy, r.input);
  if (result.rfind("ERROR", 0) == 0) {
    // The plug-in's last word is the cause; the conduit's own text when it
    // said none.
    if (!said.empty()) return Fail(ctx, r.input, said.back());
    return Fail(ctx, r.input, result.substr(6) + (ctx.report.cause.empty() ? "" : " (" + ctx.report.cause + ")"));
  }
  for (const std::string& text : said) ctx.report.NoteWarnings({jet::ReadWarning{r.input, text}});
  std::error_code ec;
  fs::rename(result, r.output, ec);
  if (ec) return Fail(ctx, r.output, ec.message());
  ctx.report.table = r.table;
  std::unique_ptr<converters::ByteSource> written;
  const converters::qltable::TablePdb pdb = converters::qltable::ReadTablePdbFile(r.output, written);
  ctx.report.rows = pdb.records.size();
  ctx.report.columns = static_cast<uint32_t>(pdb.fields.size());
  return 0;
}

}  // namespace

bool IsQltbTable(std::span<const uint8_t> file) { return TagIs(file, "QLTB"); }
bool IsQltdTable(std::span<const uint8_t> file) { return TagIs(file, "QLTD"); }

int16_t Ql30ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 30, 3, 0); }
int16_t Ql31ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 31, 3, 1); }
int16_t Ql34ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 34, 3, 4); }
int16_t Ql35ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 35, 3, 5); }
int16_t Ql40ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 40, 4, 0); }
int16_t Ql50ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 50, 5, 0); }

int16_t QlToTable(ConverterContext& ctx, const Request& r) {
  ctx.settings.mdbVersion = r.mdbVersion;
  std::string creator;
  int16_t format = 0;
  const int16_t status =
      converters::qltable::QuilletPdbToTable(ctx, r.input, r.output, 0, 0, r.mode, creator, format);
  if (status != 0) {
    ctx.report.subject = status == converters::qltable::kStatusTooShort ||
                                 status == converters::qltable::kStatusBadPdb
                             ? r.input
                             : r.output;
  }
  return status;
}

}  // namespace fl::tools::flconvert
