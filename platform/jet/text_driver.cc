#include "platform/jet/text_driver.h"

#include <algorithm>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/jet/csv.h"
#include "platform/jet/error.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

bool IsTextFile(const fs::path& p) {
  const std::string ext = base::ToLowerAscii(p.extension().string());
  return ext == ".csv" || ext == ".txt" || ext == ".tab" || ext == ".asc";
}

class TextFolder final : public Driver {
 public:
  explicit TextFolder(fs::path folder) : folder_(std::move(folder)) {
    if (auto ini = base::FindIgnoringCase(folder_, "schema.ini")) {
      try {
        specs_ = ParseSchemaIni(base::ReadWholeText(*ini));
      } catch (const std::exception&) {
        Raise(kErrCannotOpen, ini->string());
      }
    }
  }

  bool ReadOnly() const override { return true; }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      std::error_code fec;
      if (entry.is_regular_file(fec) && IsTextFile(entry.path())) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TableDef Describe(std::string_view table) override {
    const Loaded t = Load(table);
    return t.def;
  }

  std::vector<Row> ReadRows(const TableDef& table) override {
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

  void CreateTable(const TableDef&) override { Raise(kErrReadOnly); }
  void DropTable(const TableDef&) override { Raise(kErrReadOnly); }
  void SetProperty(const TableDef&, int, const Property&) override { Raise(kErrReadOnly); }
  int64_t Insert(const TableDef&, const std::vector<Value>&) override { Raise(kErrReadOnly); }
  void Update(const TableDef&, int64_t, const std::vector<Value>&) override { Raise(kErrReadOnly); }
  void Delete(const TableDef&, int64_t) override { Raise(kErrReadOnly); }
  void BeginTransaction() override {}
  void Commit() override {}
  void Rollback() override {}

 private:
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

  fs::path folder_;
  std::map<std::string, TextTableSpec> specs_;
};

}  // namespace

std::unique_ptr<Driver> OpenTextFolder(const fs::path& folder, bool readOnly) {
  (void)readOnly;
  return std::make_unique<TextFolder>(folder);
}

}  // namespace fl::jet
