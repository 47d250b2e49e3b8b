#include "platform/jet/text_driver.h"

#include <algorithm>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/jet/csv.h"
#include "platform/jet/error.h"
#include "platform/jet/folder_files.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

bool IsTextFile(const fs::path& p) {
  const std::string ext = base::ToLowerAscii(p.extension().string());
  return ext == ".csv" || ext == ".txt" || ext == ".tab" || ext == ".asc";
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

// schema.ini without the section of `table` (its other lines as they were).
std::string WithoutSection(std::string_view ini, std::string_view table) {
  std::string out;
  bool skipping = false;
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
      const std::string_view name = line.substr(b + 1, close == std::string_view::npos ? std::string_view::npos : close - b - 1);
      skipping = SameName(name, table);
    }
    if (!skipping) out.append(line);
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

class TextFolder final : public FolderDriver {
 public:
  TextFolder(fs::path folder, bool readOnly) : FolderDriver(std::move(folder), readOnly) { LoadSchema(); }

  ~TextFolder() override {
    try {
      FlushAll();
    } catch (...) {
      // Close() reports a failure; here there is no one to report it to.
    }
  }

  bool IsValidTableName(std::string_view name) const override {
    // "[" and "]" would end the table's section of schema.ini.
    return IsTextFile(fs::path(std::string(name))) && IsNewTableFileName(name, "[]:");
  }

  std::vector<std::string> TableNames() override {
    return TableFileNames(folder_, [](std::string_view name) { return IsTextFile(fs::path(std::string(name))); });
  }

  TableDef Describe(std::string_view table) override {
    FlushAll();
    const Loaded t = Load(table);
    return t.def;
  }

  std::vector<Row> ReadRows(const TableDef& table) override {
    FlushAll();
    Loaded t = Load(table.name);
    std::vector<Row> rows;
    for (size_t r = t.firstRow; r < t.records.size(); ++r) {
      Row row;
      row.id = static_cast<int64_t>(rows.size());
      for (size_t c = 0; c < t.def.fields.size(); ++c) {
        const std::string raw = c < t.records[r].size() ? t.records[r][c] : std::string();
        row.values.push_back(Convert(raw, t.def.fields[c], t.spec.ansi));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void CreateTable(const TableDef& table) override {
    RequireWritable();
    if (!IsValidTableName(table.name)) Raise(kErrNameInvalid, table.name);
    if (base::FindIgnoringCase(folder_, table.name)) Raise(kErrTableExists, table.name);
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
    const fs::path file = folder_ / table.name;
    const fs::path ini = SchemaPath();
    std::string old;
    if (fs::exists(ini)) old = GuardFileIo(ini, [&] { return base::ReadWholeText(ini); });
    GuardFileIo(file, [&] {
      base::WriteFileAtomic(file, header + "\r\n");
      try {
        base::WriteFileAtomic(ini, WithoutSection(old, table.name) + section);
      } catch (...) {
        std::error_code ec;
        fs::remove(file, ec);
        throw;
      }
      return 0;
    });
    LoadSchema();
  }

  void DropTable(const TableDef& table) override {
    RequireWritable();
    const auto file = base::FindIgnoringCase(folder_, table.name);
    if (!file) Raise(kErrNotFound);
    pending_.erase(*file);
    const fs::path ini = SchemaPath();
    GuardFileIo(*file, [&] {
      if (fs::exists(ini)) base::WriteFileAtomic(ini, WithoutSection(base::ReadWholeText(ini), file->filename().string()));
      fs::remove(*file);
      return 0;
    });
    LoadSchema();
  }

  void SetProperty(const TableDef&, int, const Property&) override { Raise(kErrNotSupported); }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    RequireWritable();
    // The table being filled is looked up once, not in the folder at every row.
    if (lastName_ != NameKey(table.name) || !pending_.count(lastFile_)) {
      const auto found = base::FindIgnoringCase(folder_, table.name);
      if (!found) Raise(kErrNotFound);
      lastFile_ = *found;
      lastName_ = NameKey(table.name);
    }
    const fs::path* file = &lastFile_;
    static const TextTableSpec kPlain;
    const TextTableSpec* spec = &kPlain;
    if (auto it = specs_.find(NameKey(file->filename().string())); it != specs_.end()) spec = &it->second;
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) line += spec->delimiter;
      const Value& v = values[i];
      if (v.IsNullOrEmpty()) continue;
      const FieldType type = i < table.fields.size() ? table.fields[i].type : FieldType::kText;
      const bool quoted = type == FieldType::kText || type == FieldType::kMemo || type == FieldType::kBinary ||
                          type == FieldType::kLongBinary || v.GetKind() == Value::Kind::kText;
      const std::string text = v.ToText();
      const std::string bytes = spec->ansi && v.GetKind() != Value::Kind::kBytes ? base::AnsiCodec::FromUtf8(text) : text;
      line += quoted ? Quoted(bytes) : bytes;
    }
    std::string& lines = pending_[*file];
    lines += line + "\r\n";
    return rowsAdded_++;
  }

  void Update(const TableDef&, int64_t, const std::vector<Value>&) override { Raise(kErrNotSupported); }
  void Delete(const TableDef&, int64_t) override { Raise(kErrNotSupported); }

 private:
  fs::path SchemaPath() const {
    if (auto ini = base::FindIgnoringCase(folder_, "schema.ini")) return *ini;
    return folder_ / "schema.ini";
  }

  void LoadSchema() {
    specs_.clear();
    if (auto ini = base::FindIgnoringCase(folder_, "schema.ini")) {
      try {
        specs_ = ParseSchemaIni(base::ReadWholeText(*ini));
      } catch (const std::exception&) {
        Raise(kErrCannotOpen, ini->string());
      }
    }
  }

  // Writes the rows gathered for each file: the old content and the new
  // lines into a temporary, renamed into place when whole.
  void FlushAll() override {
    while (!pending_.empty()) {
      const auto it = pending_.begin();
      const fs::path file = it->first;
      const std::string lines = std::move(it->second);
      pending_.erase(it);
      GuardFileIo(file, [&] {
        std::string old = base::ReadWholeText(file);
        if (!old.empty() && old.back() != '\n') old += "\r\n";
        base::AtomicFile out(file);
        out.Write(old);
        out.Write(lines);
        out.Commit();
        return 0;
      });
    }
  }

  struct Loaded {
    TableDef def;
    TextTableSpec spec;
    std::vector<std::vector<std::string>> records;
    size_t firstRow = 0;
  };

  Loaded Load(std::string_view table) {
    const std::string name(table);
    if (!base::IsPlainFileName(name)) Raise(kErrNotFound);
    const auto file = base::FindIgnoringCase(folder_, name);
    if (!file || !IsTextFile(*file)) Raise(kErrNotFound);
    Loaded t;
    t.def.name = file->filename().string();
    if (auto it = specs_.find(NameKey(t.def.name)); it != specs_.end()) t.spec = it->second;
    std::string bytes;
    try {
      bytes = base::ReadWholeText(*file);
    } catch (const std::exception&) {
      Raise(kErrCannotOpen, file->string());
    }
    t.records = ParseDelimited(bytes, t.spec.delimiter);
    t.firstRow = t.spec.header && !t.records.empty() ? 1 : 0;
    if (!t.spec.columns.empty()) {
      t.def.fields = t.spec.columns;
      // schema.ini is a Windows-1252 file whatever its tables' character set.
      for (Field& f : t.def.fields) f.name = base::AnsiCodec::ToUtf8(std::string_view(f.name));
    } else if (!t.records.empty()) {
      size_t i = 0;
      for (const std::string& h : t.records[0]) {
        Field f;
        f.name = t.spec.header ? Text(h, t.spec.ansi) : "F" + std::to_string(i + 1);
        if (f.name.empty()) f.name = "F" + std::to_string(i + 1);
        f.type = FieldType::kText;
        f.size = 255;
        t.def.fields.push_back(std::move(f));
        ++i;
      }
    }
    return t;
  }

  static std::string Text(const std::string& raw, bool ansi) {
    return ansi ? base::AnsiCodec::ToUtf8(std::string_view(raw)) : raw;
  }

  static Value Convert(const std::string& raw, const Field& f, bool ansi) {
    if (raw.empty()) return Value::MakeNull();
    try {
      return Value(Text(raw, ansi)).CoerceTo(f.type);
    } catch (const com::ComError&) {
      return Value::MakeNull();
    }
  }

  std::map<std::string, TextTableSpec> specs_;
  std::map<fs::path, std::string> pending_;
  std::string lastName_;
  fs::path lastFile_;
  int64_t rowsAdded_ = 0;
};

}  // namespace

std::unique_ptr<Driver> OpenTextFolder(const fs::path& folder, bool readOnly) {
  return std::make_unique<TextFolder>(folder, readOnly);
}

}  // namespace fl::jet
