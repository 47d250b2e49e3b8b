#include "platform/jet/text_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/file_commit.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/regular_file.h"
#include "platform/base/win_error.h"
#include "platform/jet/csv.h"
#include "platform/jet/error.h"
#include "platform/jet/folder_files.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace testing {
namespace {
TextOpenHook g_openHook = nullptr;
}  // namespace
void SetTextOpenHook(TextOpenHook hook) { g_openHook = hook; }
void TextOpenStep(std::string_view step) {
  if (g_openHook) g_openHook(step);
}
}  // namespace testing

namespace {

namespace fs = std::filesystem;

bool IsTextFile(std::string_view name) {
  for (std::string_view ext : {".csv", ".txt", ".tab", ".asc"}) {
    if (base::HasExtension(name, ext)) return true;
  }
  return false;
}

// The schema.ini entry type of a field.
std::string SchemaType(const Field& f) {
  switch (f.type) {
    case FieldType::kBoolean: return "Bit";
    case FieldType::kByte: return "Byte";
    case FieldType::kInteger: return "Short";
    case FieldType::kLong: return "Long";
    case FieldType::kCurrency: return "Currency";
    case FieldType::kSingle: return "Single";
    case FieldType::kDouble: return "Double";
    case FieldType::kDate: return "DateTime";
    case FieldType::kText: return "Char Width " + std::to_string(f.size);
    case FieldType::kBinary:
    case FieldType::kLongBinary:
    case FieldType::kMemo: return "LongChar";
  }
  return "LongChar";
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// schema.ini cut in two: the lines of the section of `table`, and every
// other line as it was; each part ends in a line break when not empty.
struct IniParts {
  std::string section;
  std::string others;
};

IniParts SplitSection(std::string_view ini, std::string_view table) {
  IniParts parts;
  bool inside = false;
  size_t start = 0;
  while (start < ini.size()) {
    size_t end = ini.find('\n', start);
    end = end == std::string_view::npos ? ini.size() : end + 1;
    const std::string_view line = ini.substr(start, end - start);
    start = end;
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    if (b < line.size() && line[b] == '[') {
      const size_t close = line.find(']', b);
      inside = SameName(line.substr(b + 1, close == std::string_view::npos ? std::string_view::npos : close - b - 1), table);
    }
    (inside ? parts.section : parts.others).append(line);
  }
  for (std::string* part : {&parts.section, &parts.others}) {
    if (!part->empty() && part->back() != '\n') *part += "\r\n";
  }
  return parts;
}

std::string WithoutSection(std::string_view ini, std::string_view table) { return SplitSection(ini, table).others; }

// A value as it stands in a line: texts in quotes, Null as nothing. In a
// Windows-1252 file, `*lost` counts the value when a character of it had
// no byte there and became "?".
std::string CellText(const Value& v, FieldType type, bool ansi, size_t* lost) {
  if (v.IsNullOrEmpty()) return {};
  const bool quoted = type == FieldType::kText || type == FieldType::kMemo || type == FieldType::kBinary ||
                      type == FieldType::kLongBinary || v.GetKind() == Value::Kind::kText;
  const std::string text = v.ToText();
  std::string bytes = text;
  if (ansi && v.GetKind() != Value::Kind::kBytes) {
    size_t replaced = 0;
    bytes = base::AnsiCodec::FromUtf8(text, &replaced);
    *lost += replaced != 0;
  }
  return quoted ? Quoted(bytes) : bytes;
}

// A text file's value of a field: Null when it does not read as its type.
Value Convert(const std::string& raw, const Field& f, bool ansi) {
  if (raw.empty()) return Value::MakeNull();
  try {
    return Value(ansi ? base::AnsiCodec::ToUtf8(std::string_view(raw)) : raw).CoerceTo(f.type);
  } catch (const com::ComError&) {
    return Value::MakeNull();
  }
}

// A descriptor of the regular file `path` found in the folder, opened
// without waiting (a FIFO there would never answer); 3043 naming the file
// for anything else.
int OpenForReading(const fs::path& path) {
  return GuardFileIo(path, [&] { return base::OpenRegularOrThrow(path); });
}

// A text table as one commit left it: its file held open, and its columns
// from the schema.ini of the same moment (or its header line).
struct OpenedText {
  fs::path file;
  int fd = -1;
  TextTableLayout layout;
  TableDef def;
  OpenedText() = default;
  OpenedText(const OpenedText&) = delete;
  OpenedText& operator=(const OpenedText&) = delete;
  ~OpenedText() {
    if (fd >= 0) ::close(fd);
  }
  // A name that opens the held file again with a read position of its own.
  fs::path Again() const { return "/proc/self/fd/" + std::to_string(fd); }
};

// How often a reader opens a table again when a writer replaced its file or
// its schema.ini while it opened the two.
constexpr int kOpenTries = 20;

// The rows of a text file read as they are asked for.
class TextRows final : public RowCursor {
 public:
  TextRows(std::shared_ptr<const OpenedText> opened, int64_t skip)
      : opened_(opened), file_(opened->file),
        in_(GuardFileIo(file_, [&] { return std::make_unique<DelimitedFile>(opened->Again(), opened->layout.delimiter); })),
        layout_(opened->layout), def_(opened->def) {
    GuardFileIo(file_, [&] {
      if (layout_.header) in_->Next(record_);  // the header line
      for (; skip > 0 && in_->Next(record_); --skip) ++next_;
      return 0;
    });
  }

  bool Next(Row& row) override {
    return GuardFileIo(file_, [&] {
      if (!in_->Next(record_)) return false;
      row.id = next_++;
      row.values.resize(def_.fields.size());
      for (size_t c = 0; c < def_.fields.size(); ++c) {
        row.values[c] = c < record_.size() ? Convert(record_[c], def_.fields[c], layout_.ansi) : Value::MakeNull();
      }
      return true;
    });
  }

 private:
  std::shared_ptr<const OpenedText> opened_;
  fs::path file_;
  std::unique_ptr<DelimitedFile> in_;
  TextTableLayout layout_;
  TableDef def_;
  std::vector<std::string> record_;
  int64_t next_ = 0;  // the id of the next row
};

// Rows added to one file: a new copy of it, its old lines first.
struct PendingLines {
  std::unique_ptr<base::AtomicFile> out;
  std::string buffer;
  size_t lost = 0;  // values written with "?" for a character
};

// Bytes of added lines gathered before they go to the file.
constexpr size_t kLineFlushBytes = 256 * 1024;

class TextFolder final : public AppendOnlyFolderDriver {
 public:
  TextFolder(fs::path folder, bool readOnly) : AppendOnlyFolderDriver(std::move(folder), readOnly) { LoadSchema(); }

  ~TextFolder() override { FlushQuietly(); }

  bool IsValidTableName(std::string_view name) const override {
    // "[" and "]" would end the table's section of schema.ini.
    return IsTextFile(name) && IsNewTableFileName(name, "[]:");
  }

  std::vector<std::string> TableNames() override {
    return TableFileNames(folder_, IsTextFile);
  }

  TableDef Describe(std::string_view table) override {
    FlushAll();
    return Opened(table, true)->def;
  }

  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override {
    FlushAll();
    return std::make_unique<TextRows>(Opened(table.name, false), skip);
  }

  void CreateTable(const TableDef& table) override {
    const fs::path file = NewTableFile(table, table.name, kMaxTextColumns);
    std::string section = "[" + table.name + "]\r\nColNameHeader=True\r\nCharacterSet=ANSI\r\nFormat=CSVDelimited\r\n";
    std::string header;
    for (size_t i = 0; i < table.fields.size(); ++i) {
      const Field& f = table.fields[i];
      if (f.name.find('"') != std::string::npos || !base::AnsiCodec::FromUtf8Exact(f.name)) {
        Raise(kErrNameInvalid, f.name);
      }
      section += "Col" + std::to_string(i + 1) + "=\"" + base::AnsiCodec::FromUtf8(f.name) + "\" " + SchemaType(f) + "\r\n";
      header += (i ? "," : "") + Quoted(base::AnsiCodec::FromUtf8(f.name));
    }
    const fs::path ini = SchemaPath();
    GuardFileIo(file, [&] {
      const std::string old = fs::exists(ini) ? base::ReadRegularText(ini) : std::string();
      // The file and its section of schema.ini appear together.
      base::AtomicFile out(file), newIni(ini);
      out.Write(header + "\r\n");
      newIni.Write(WithoutSection(old, table.name) + section);
      base::FileSet set(file);
      set.Replace(out);
      set.Replace(newIni);
      opened_.clear();
      set.Commit();
      return 0;
    });
    LoadSchema();
  }

  void DropTable(const TableDef& table) override {
    RequireWritable();
    const fs::path file = Find(table.name);
    pending_.erase(file);
    opened_.clear();
    const fs::path ini = SchemaPath();
    GuardFileIo(file, [&] {
      // The file and its section of schema.ini go together.
      base::FileSet set(file);
      std::optional<base::AtomicFile> newIni;
      if (fs::exists(ini)) {
        newIni.emplace(ini);
        newIni->Write(WithoutSection(base::ReadRegularText(ini), file.filename().string()));
        set.Replace(*newIni);
      }
      set.Remove(file);
      set.Commit();
      return 0;
    });
    LoadSchema();
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    RequireWritable();
    // The table being filled is looked up once, not in the folder at every row.
    if (lastName_ != NameKey(table.name) || !pending_.count(lastFile_)) {
      lastFile_ = Find(table.name);
      lastName_ = NameKey(table.name);
    }
    const fs::path& file = lastFile_;
    const TextTableLayout& layout = LayoutOf(file);
    return GuardFileIo(file, [&] {
      PendingLines& p = Pending(file);
      const size_t start = p.buffer.size();
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) p.buffer += layout.delimiter;
        p.buffer += CellText(values[i], i < table.fields.size() ? table.fields[i].type : FieldType::kText, layout.ansi,
                             &p.lost);
      }
      // An empty line is no row to a reader: a row of one Null is an empty
      // quoted field, which reads back as Null.
      if (p.buffer.size() == start) p.buffer += "\"\"";
      p.buffer += "\r\n";
      if (p.buffer.size() >= kLineFlushBytes) {
        p.out->Write(p.buffer);
        p.buffer.clear();
      }
      return rowsAdded_++;
    });
  }

 private:
  // Jet's most fields in a table.
  static constexpr size_t kMaxTextColumns = 255;

  fs::path SchemaPath() const {
    if (auto ini = base::FindIgnoringCase(folder_, "schema.ini")) return *ini;
    return folder_ / "schema.ini";
  }

  // The text file of a table, found ignoring case; 3265 when there is none.
  fs::path Find(std::string_view table) const { return FindTableFile(folder_, table, IsTextFile); }

  const TextTableLayout& LayoutOf(const fs::path& file) const {
    static const TextTableLayout kPlain;
    const auto it = layouts_.find(NameKey(file.filename().string()));
    return it == layouts_.end() ? kPlain : it->second;
  }

  void LoadSchema() {
    layouts_.clear();
    if (auto ini = base::FindIgnoringCase(folder_, "schema.ini")) {
      // A file that cannot be read (a FIFO there, say) is named with its
      // cause; one that does not parse, as the engine names it.
      const std::string text = GuardFileIo(*ini, [&] { return base::ReadRegularText(*ini); });
      try {
        layouts_ = ParseSchemaIni(text);
      } catch (const std::exception&) {
        Raise(kErrCannotOpen, ini->string());
      }
    }
  }

  // The new copy of a file that rows are added to: its old content copied
  // in, ending in a line break.
  PendingLines& Pending(const fs::path& file) {
    auto it = pending_.find(file);
    if (it != pending_.end()) return it->second;
    PendingLines p;
    p.out = std::make_unique<base::AtomicFile>(file);
    const std::vector<uint8_t> old = base::ReadRegularFile(file);
    p.out->Write(old);
    if (!old.empty() && old.back() != '\n') p.out->Write("\r\n");
    return pending_.emplace(file, std::move(p)).first->second;
  }

  void FlushAll() override {
    if (!pending_.empty()) opened_.clear();
    FlushEach(pending_, [this](const fs::path& file, PendingLines& p) {
      GuardFileIo(file, [&] {
        p.out->Write(p.buffer);
        p.out->Commit();
        return 0;
      });
      WarnReplaced(file.string(), p.lost);
    });
  }

  // The table `table` as one commit left it: the file and the schema.ini
  // are opened, and taken only when no commit ran in the folder meanwhile
  // and both names still lead to the files held (else they are opened
  // again). Describe opens the table afresh; the rows that follow read the
  // same opened file, so a recordset never mixes two generations. Dropped
  // at this driver's own writes; a few tables at a time.
  std::shared_ptr<const OpenedText> Opened(std::string_view table, bool fresh) {
    const std::string name(table);
    if (!base::IsPlainFileName(name)) Raise(kErrNotFound);
    const std::string key = NameKey(name);
    if (!fresh) {
      if (const auto it = opened_.find(key); it != opened_.end()) return it->second;
    }
    auto t = std::make_shared<OpenedText>();
    std::string ini;
    for (int tries = 0;; ++tries) {
      if (tries == kOpenTries) Raise(kErrCannotOpen, t->file.string());
      // A commit found here is completed before either file is opened; one
      // that is still there (its folder cannot be written) is tried again.
      base::RecoverFolder(folder_);
      t->file = Find(name);
      if (base::HasPendingCommit(folder_, t->file)) continue;
      testing::TextOpenStep("checked");
      if (t->fd >= 0) ::close(t->fd);
      t->fd = -1;  // so a failed open below leaves nothing to close twice
      t->fd = OpenForReading(t->file);
      const auto iniPath = base::FindIgnoringCase(folder_, "schema.ini");
      int iniFd = -1;
      ini.clear();
      if (iniPath) {
        // One removed since it was found is read as none.
        iniFd = base::OpenRegularForReading(*iniPath);
        if (iniFd < 0 && errno != ENOENT) iniFd = OpenForReading(*iniPath);
        if (iniFd >= 0) {
          try {
            ini = base::ReadWholeDescriptor(iniFd, *iniPath);
          } catch (const std::exception&) {
            ::close(iniFd);
            Raise(kErrCannotOpen, iniPath->string());
          }
        }
      }
      testing::TextOpenStep("read");
      // In this order: no commit runs now, and both names still lead to
      // the files read; so the two were one commit's pair all the while
      // since they were opened, this instant included. (Names checked
      // first and the journal after, a commit between its two renames
      // would pass.)
      const bool calm = !base::HasPendingCommit(folder_, t->file);
      const auto iniNow = base::FindIgnoringCase(folder_, "schema.ini");
      const bool iniCurrent = iniFd >= 0 ? iniNow == iniPath && base::StillNames(iniFd, *iniPath) : !iniNow;
      if (iniFd >= 0) ::close(iniFd);
      if (calm && iniCurrent && base::StillNames(t->fd, t->file)) break;
    }
    std::map<std::string, TextTableLayout> layouts;
    try {
      layouts = ParseSchemaIni(ini);
    } catch (const std::exception&) {
      Raise(kErrCannotOpen, (folder_ / "schema.ini").string());
    }
    if (const auto it = layouts.find(NameKey(t->file.filename().string())); it != layouts.end()) t->layout = it->second;
    ReadColumns(*t);
    if (opened_.size() >= kOpenedKept && !opened_.count(key)) opened_.erase(opened_.begin());
    opened_[key] = t;
    return t;
  }

  // A table's columns: its schema.ini section's, else the header line's.
  void ReadColumns(OpenedText& t) const {
    t.def.name = t.file.filename().string();
    if (!t.layout.columns.empty()) {
      t.def.fields = t.layout.columns;
      // schema.ini is a Windows-1252 file whatever its tables' character set.
      for (Field& f : t.def.fields) f.name = base::AnsiCodec::ToUtf8(std::string_view(f.name));
      return;
    }
    std::vector<std::string> first;
    try {
      DelimitedFile in(t.Again(), t.layout.delimiter);
      if (!in.Next(first)) return;
    } catch (const std::exception&) {
      Raise(kErrCannotOpen, t.file.string());
    }
    size_t i = 0;
    for (const std::string& h : first) {
      Field f;
      f.name = t.layout.header ? (t.layout.ansi ? base::AnsiCodec::ToUtf8(std::string_view(h)) : h) : std::string();
      if (f.name.empty()) f.name = "F" + std::to_string(i + 1);
      f.type = FieldType::kText;
      f.size = 255;
      t.def.fields.push_back(std::move(f));
      ++i;
    }
  }

  static constexpr size_t kOpenedKept = 8;
  std::map<std::string, std::shared_ptr<const OpenedText>> opened_;
  std::map<std::string, TextTableLayout> layouts_;
  std::map<fs::path, PendingLines> pending_;
  std::string lastName_;
  fs::path lastFile_;
  int64_t rowsAdded_ = 0;
};

}  // namespace

std::unique_ptr<Driver> OpenTextFolder(const fs::path& folder, bool readOnly) {
  return std::make_unique<TextFolder>(folder, readOnly);
}

void ReplaceTextTable(const fs::path& scratch, const fs::path& folder, std::string_view fileName) {
  const fs::path target = folder / std::string(fileName);
  GuardFileIo(target, [&] {
    const auto made = base::FindIgnoringCase(scratch, fileName);
    const auto madeIni = base::FindIgnoringCase(scratch, "schema.ini");
    if (!made) RaiseBecause(kErrDiskIo, (scratch / std::string(fileName)).string() + ": the new table is missing");
    RequireRegularOrMissing(target);
    const std::string section = madeIni ? SplitSection(base::ReadRegularText(*madeIni), fileName).section : std::string();
    const fs::path ini = base::FindIgnoringCase(folder, "schema.ini").value_or(folder / "schema.ini");
    std::error_code ec;
    const std::string old = fs::exists(ini, ec) ? base::ReadRegularText(ini) : std::string();
    base::AtomicFile newIni(ini);
    newIni.Write(WithoutSection(old, fileName) + section);
    base::FileSet set(target);
    set.Move(*made, target);
    set.Replace(newIni);
    if (const auto other = base::FindIgnoringCase(folder, fileName); other && other->filename() != target.filename()) {
      RequireRegularOrMissing(*other);
      set.Remove(*other);
    }
    set.Commit();
    return 0;
  });
}

}  // namespace fl::jet
