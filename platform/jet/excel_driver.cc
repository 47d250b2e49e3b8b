#include "platform/jet/excel_driver.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/civil_time.h"
#include "platform/base/file_commit.h"
#include "platform/base/paths.h"
#include "platform/base/regular_file.h"
#include "platform/base/win_error.h"
#include "platform/jet/biff3.h"
#include "platform/jet/error.h"
#include "platform/jet/folder_files.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

bool IsSheetName(std::string_view name) { return base::HasExtension(name, ".xls"); }

// The table of a sheet: its column names and types and its rows of cells.
struct Table {
  TableDef def;
  std::vector<std::pair<uint32_t, std::vector<const biff::Cell*>>> rows;  // (sheet row, cells)
};

FieldType TypeOf(biff::Cell::Kind kind) {
  switch (kind) {
    case biff::Cell::Kind::kDate: return FieldType::kDate;
    case biff::Cell::Kind::kBool: return FieldType::kBoolean;
    case biff::Cell::Kind::kNumber: return FieldType::kDouble;
    case biff::Cell::Kind::kText:
    case biff::Cell::Kind::kBlank: break;
  }
  return FieldType::kText;
}

// A sheet counts its days from 1900-01-01 as day 1 and holds a day
// 1900-02-29 that never was, so its serials before 1900-03-01 are one less
// than the engine's (which count from 1899-12-30 as day 0).
constexpr double kSheetLeapDay = 60.0;

double SheetSerial(const base::CivilTime& t) {
  const double serial = base::ToDaySerial(t);
  return serial >= 2.0 && serial < kSheetLeapDay + 1.0 ? serial - 1.0 : serial;
}

base::CivilTime FromSheetSerial(double serial) {
  return base::FromDaySerial(serial >= 1.0 && serial < kSheetLeapDay ? serial + 1.0 : serial);
}

Value ValueOf(const biff::Cell& c) {
  switch (c.kind) {
    case biff::Cell::Kind::kText: return Value(c.text);
    case biff::Cell::Kind::kNumber: return Value(c.number);
    case biff::Cell::Kind::kDate: {
      // Jet's dates run from 100-01-01 to 9999-12-31.
      if (!(c.number >= -657434.0 && c.number < 2958466.0)) return Value(c.number);
      return Value(FromSheetSerial(c.number));
    }
    case biff::Cell::Kind::kBool: return Value(c.flag);
    case biff::Cell::Kind::kBlank: break;
  }
  return Value::MakeNull();
}

Table LayCells(const biff::Sheet& sheet, const std::string& name) {
  Table t;
  t.def.name = name;
  uint32_t columns = 0;
  for (const auto& [at, cell] : sheet) {
    if (at.first != 0) break;
    columns = at.second + 1;
  }
  for (uint32_t c = 0; c < columns; ++c) {
    Field f;
    const auto it = sheet.find({0, c});
    f.name = it == sheet.end() ? "" : ValueOf(it->second).ToText();
    if (f.name.empty()) f.name = "F" + std::to_string(c + 1);
    f.type = FieldType::kText;
    f.size = 255;
    f.allowZeroLength = true;
    t.def.fields.push_back(std::move(f));
  }
  std::vector<std::optional<FieldType>> seen(columns);
  std::vector<bool> mixed(columns, false);
  for (const auto& [at, cell] : sheet) {
    if (at.first == 0 || at.second >= columns) continue;
    if (t.rows.empty() || t.rows.back().first != at.first) {
      t.rows.emplace_back(at.first, std::vector<const biff::Cell*>(columns, nullptr));
    }
    t.rows.back().second[at.second] = &cell;
    // A blank cell keeps its row and says nothing of its column's type.
    if (cell.kind == biff::Cell::Kind::kBlank) continue;
    const FieldType type = TypeOf(cell.kind);
    if (seen[at.second] && *seen[at.second] != type) mixed[at.second] = true;
    seen[at.second] = type;
  }
  for (uint32_t c = 0; c < columns; ++c) {
    if (seen[c] && !mixed[c] && *seen[c] != FieldType::kText) {
      t.def.fields[c].type = *seen[c];
      t.def.fields[c].size = FixedSize(*seen[c]);
      t.def.fields[c].allowZeroLength = false;
    }
  }
  return t;
}

// The table of a sheet: the definition it was made with while its database
// is open (`created`), else the one its cells show.
Table Lay(const biff::Sheet& sheet, const std::string& name, const std::optional<TableDef>& created) {
  Table t = LayCells(sheet, name);
  if (created && created->fields.size() >= t.def.fields.size()) {
    t.def = *created;
    t.def.name = name;
    for (auto& [row, cells] : t.rows) cells.resize(t.def.fields.size(), nullptr);
  }
  return t;
}

// A cell as the value of its column: Null when it is none of its type.
Value CellValue(const biff::Cell* cell, FieldType type) {
  if (!cell) return Value::MakeNull();
  try {
    return ValueOf(*cell).CoerceTo(type);
  } catch (const com::ComError&) {
    return Value::MakeNull();
  }
}

// The rows of a sheet, handed out one at a time from its cells.
class SheetRows final : public RowCursor {
 public:
  SheetRows(biff::Sheet sheet, const std::string& name, const std::optional<TableDef>& created, int64_t skip)
      : sheet_(std::move(sheet)), table_(Lay(sheet_, name, created)),
        next_(static_cast<size_t>(std::clamp<int64_t>(skip, 0, static_cast<int64_t>(table_.rows.size())))) {}

  int64_t Count() const override { return static_cast<int64_t>(table_.rows.size() - next_); }

  bool Next(Row& row) override {
    if (next_ >= table_.rows.size()) return false;
    const auto& [sheetRow, cells] = table_.rows[next_++];
    row.id = sheetRow;
    row.values.resize(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) row.values[c] = CellValue(cells[c], table_.def.fields[c].type);
    return true;
  }

 private:
  biff::Sheet sheet_;  // the cells the table points into
  Table table_;
  size_t next_ = 0;
};

class ExcelFolder final : public AppendOnlyFolderDriver {
 public:
  ExcelFolder(fs::path folder, bool readOnly) : AppendOnlyFolderDriver(std::move(folder), readOnly) {}

  ~ExcelFolder() override { FlushQuietly(); }

  bool IsValidTableName(std::string_view name) const override {
    return IsSheetName(name) && IsNewTableFileName(name, ":");
  }

  std::vector<std::string> TableNames() override { return TableFileNames(folder_, IsSheetName); }

  TableDef Describe(std::string_view table) override {
    const fs::path file = Find(table);
    const biff::Sheet sheet = Load(file);
    return Lay(sheet, file.filename().string(), Created(file)).def;
  }

  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override {
    const fs::path file = Find(table.name);
    return std::make_unique<SheetRows>(Load(file), file.filename().string(), Created(file), skip);
  }

  void CreateTable(const TableDef& table) override {
    const fs::path file = NewTableFile(table, table.name, biff::kMaxColumns);
    biff::Sheet sheet;
    for (size_t c = 0; c < table.fields.size(); ++c) {
      biff::Cell cell;
      cell.text = table.fields[c].name;
      sheet[{0, static_cast<uint32_t>(c)}] = cell;
    }
    Guard(file, [&] {
      base::WriteFileAtomic(file, biff::EncodeSheet(sheet));
      return 0;
    });
    created_[file] = table;
  }

  void DropTable(const TableDef& table) override {
    RequireWritable();
    const fs::path file = Find(table.name);
    pending_.erase(file);
    lost_.erase(file);
    created_.erase(file);
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) RaiseBecause(kErrDiskIo, file.string() + ": " + ec.message());
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    RequireWritable();
    const fs::path file = Find(table.name);
    auto it = pending_.find(file);
    if (it == pending_.end()) it = pending_.emplace(file, Load(file)).first;
    biff::Sheet& sheet = it->second;
    const uint32_t row = sheet.empty() ? 1 : std::max<uint32_t>(1, sheet.rbegin()->first.first + 1);
    if (row >= biff::kMaxRows || values.size() > biff::kMaxColumns) Raise(kErrInvalidArgument);
    std::vector<std::pair<uint32_t, biff::Cell>> cells;
    size_t lost = 0;  // values with a character Windows-1252 cannot hold
    for (size_t c = 0; c < values.size(); ++c) {
      const Value& v = values[c];
      if (v.IsNullOrEmpty()) continue;
      biff::Cell cell;
      switch (v.GetKind()) {
        case Value::Kind::kBool:
          cell.kind = biff::Cell::Kind::kBool;
          cell.flag = v.AsBool();
          break;
        case Value::Kind::kDate:
          cell.kind = biff::Cell::Kind::kDate;
          cell.number = SheetSerial(v.AsDate());
          break;
        case Value::Kind::kText:
        case Value::Kind::kBytes: {
          cell.text = v.GetKind() == Value::Kind::kText ? v.AsText() : v.ToText();
          size_t replaced = 0;
          if (base::AnsiCodec::FromUtf8(cell.text, &replaced).size() > biff::kMaxTextBytes) Raise(kErrFieldTooSmall);
          lost += replaced != 0;
          break;
        }
        default:
          cell.kind = biff::Cell::Kind::kNumber;
          cell.number = v.ToNumber();
          break;
      }
      cells.emplace_back(static_cast<uint32_t>(c), std::move(cell));
    }
    // A row of nothing but Nulls is still a row: one blank cell keeps its
    // place, so the rows after it stay where they are.
    if (cells.empty() && !values.empty()) {
      biff::Cell blank;
      blank.kind = biff::Cell::Kind::kBlank;
      cells.emplace_back(0, std::move(blank));
    }
    for (auto& [c, cell] : cells) sheet[{row, c}] = std::move(cell);
    lost_[file] += lost;
    return row;
  }

 private:
  fs::path Find(std::string_view table) const { return FindTableFile(folder_, table, IsSheetName); }

  // The cells of a sheet: those gathered for writing, else the file's.
  biff::Sheet Load(const fs::path& file) {
    if (const auto it = pending_.find(file); it != pending_.end()) return it->second;
    return Guard(file, [&] { return biff::DecodeSheet(base::ReadRegularFile(file)); });
  }

  // GuardFileIo, with a sheet that cannot be read as 3274 naming the file.
  template <class F>
  static auto Guard(const fs::path& file, F&& f) -> decltype(f()) {
    try {
      return GuardFileIo(file, std::forward<F>(f));
    } catch (const biff::BiffError& e) {
      RaiseBecause(kErrBadExternalTable, file.string() + ": " + e.what());
    }
  }

  void FlushAll() override {
    FlushEach(pending_, [this](const fs::path& file, const biff::Sheet& sheet) {
      const auto lost = lost_.extract(file);
      Guard(file, [&] {
        base::WriteFileAtomic(file, biff::EncodeSheet(sheet));
        return 0;
      });
      if (lost) WarnReplaced(file.string(), lost.mapped());
    });
  }

  // The definition a sheet was made with while this database is open.
  std::optional<TableDef> Created(const fs::path& file) const {
    const auto it = created_.find(file);
    return it == created_.end() ? std::nullopt : std::optional<TableDef>(it->second);
  }

  std::map<fs::path, biff::Sheet> pending_;
  // Per file gathered in pending_: the values of its new rows that held a
  // character Windows-1252 cannot hold (written as "?").
  std::map<fs::path, size_t> lost_;
  std::map<fs::path, TableDef> created_;
};

}  // namespace

std::unique_ptr<Driver> OpenExcelFolder(const fs::path& folder, bool readOnly) {
  return std::make_unique<ExcelFolder>(folder, readOnly);
}

void ReplaceExcelTable(const fs::path& scratch, const fs::path& folder, std::string_view fileName) {
  const fs::path target = folder / std::string(fileName);
  GuardFileIo(target, [&] {
    const auto made = base::FindIgnoringCase(scratch, fileName);
    if (!made) RaiseBecause(kErrDiskIo, (scratch / std::string(fileName)).string() + ": the new table is missing");
    RequireRegularOrMissing(target);
    base::FileSet set(target);
    set.Move(*made, target);
    if (const auto other = base::FindIgnoringCase(folder, fileName); other && other->filename() != target.filename()) {
      RequireRegularOrMissing(*other);
      set.Remove(*other);
    }
    set.Commit();
    return 0;
  });
}

}  // namespace fl::jet
