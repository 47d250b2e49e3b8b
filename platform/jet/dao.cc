#include "platform/jet/dao.h"

#include <cmath>

#include "platform/base/paths.h"
#include "platform/jet/access_mdb.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/error.h"
#include "platform/jet/excel_driver.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/names.h"
#include "platform/jet/text_driver.h"

namespace fl::jet {

namespace fs = std::filesystem;

struct DatabaseState {
  std::unique_ptr<Driver> driver;
  fs::path name;
  std::string connect;
  bool open = true;
};

namespace {

const fs::path kNoName;
const std::string kNoConnect;

// The size of a field of the given type as the engine keeps it; 3001 for a
// Text or Binary size outside 1..255.
void NormalizeField(Field& f) {
  if (!IsValidFieldType(static_cast<int32_t>(f.type))) Raise(kErrInvalidArgument);
  if (f.type == FieldType::kText || f.type == FieldType::kBinary) {
    if (f.size == 0) f.size = FixedSize(f.type);
    if (f.size < 1 || f.size > 255) Raise(kErrInvalidArgument);
  } else {
    f.size = FixedSize(f.type);
  }
}

size_t CountChars(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- Database

DatabaseState& Database::Live() const {
  if (!state_ || !state_->open) Raise(kErrObjectInvalid);
  return *state_;
}

bool Database::IsOpen() const { return state_ && state_->open; }

void Database::Close() {
  if (!state_ || !state_->open) return;
  state_->driver->Close();  // raises with the database still open
  state_->open = false;
  state_->driver.reset();
}

const fs::path& Database::Name() const { return state_ ? state_->name : kNoName; }
const std::string& Database::Connect() const { return state_ ? state_->connect : kNoConnect; }
int Database::Generation() const { return Live().driver->Generation(); }
bool Database::ReadOnly() const { return Live().driver->ReadOnly(); }

std::vector<std::string> Database::TableNames() const { return Live().driver->TableNames(); }

bool Database::HasTable(std::string_view name) const {
  for (const std::string& t : TableNames()) {
    if (SameName(t, name)) return true;
  }
  return false;
}

TableDef Database::GetTableDef(std::string_view name) const {
  DatabaseState& s = Live();
  for (const std::string& t : s.driver->TableNames()) {
    if (SameName(t, name)) return s.driver->Describe(t);
  }
  Raise(kErrNotFound);
}

void Database::AppendTableDef(const TableDef& table) {
  DatabaseState& s = Live();
  if (s.driver->ReadOnly()) s.driver->CreateTable(table);  // raises the driver's refusal
  if (!s.driver->IsValidTableName(table.name)) Raise(kErrNameInvalid, table.name);
  if (table.fields.empty()) Raise(kErrNoFields);
  TableDef def = table;
  for (size_t i = 0; i < def.fields.size(); ++i) {
    if (!IsValidName(def.fields[i].name)) Raise(kErrNameInvalid, def.fields[i].name);
    for (size_t j = 0; j < i; ++j) {
      if (SameName(def.fields[i].name, def.fields[j].name)) Raise(kErrFieldTwice);
    }
    NormalizeField(def.fields[i]);
  }
  if (HasTable(def.name)) Raise(kErrTableExists, def.name);
  s.driver->CreateTable(def);
}

void Database::DeleteTableDef(std::string_view name) {
  DatabaseState& s = Live();
  const TableDef def = GetTableDef(name);
  s.driver->DropTable(def);
}

void Database::Refresh() const { Live(); }

void Database::SetProperty(std::string_view table, std::string_view field, const Property& property) {
  DatabaseState& s = Live();
  const TableDef def = GetTableDef(table);
  int index = -1;
  if (!field.empty()) {
    index = def.FieldIndex(field);
    if (index < 0) Raise(kErrNotFound);
  }
  if (!IsValidName(property.name)) Raise(kErrNameInvalid, property.name);
  s.driver->SetProperty(def, index, property);
}

std::unique_ptr<Recordset> Database::OpenRecordset(std::string_view table, int32_t type) {
  DatabaseState& s = Live();
  if (type != 1 && type != 2 && type != 4) Raise(kErrInvalidArgument);
  TableDef def;
  try {
    def = GetTableDef(table);
  } catch (const com::ComError& e) {
    if (e.Number() == kErrNotFound) Raise(kErrNoTable, table);
    throw;
  }
  std::unique_ptr<Recordset> rs(new Recordset(state_, def));
  rs->rows_ = s.driver->ReadRows(rs->table_);
  rs->pos_ = rs->rows_.empty() ? -1 : 0;
  return rs;
}

void Database::BeginTrans() { Live().driver->BeginTransaction(); }
void Database::CommitTrans() { Live().driver->Commit(); }
void Database::Rollback() { Live().driver->Rollback(); }

// ---------------------------------------------------------------- Recordset

Recordset::Recordset(std::shared_ptr<DatabaseState> state, TableDef table)
    : state_(std::move(state)), table_(std::move(table)) {}

Recordset::~Recordset() = default;

DatabaseState& Recordset::Live() const {
  if (closed_ || !state_ || !state_->open) Raise(kErrObjectInvalid, "", "DAO.Recordset");
  return *state_;
}

const Field& Recordset::FieldAt(int index) const {
  if (index < 0 || index >= FieldCount()) Raise(kErrNotFound, "", "DAO.Fields");
  return table_.fields[index];
}

int Recordset::FieldIndex(std::string_view name) const {
  const int i = table_.FieldIndex(name);
  if (i < 0) Raise(kErrNotFound, "", "DAO.Fields");
  return i;
}

int32_t Recordset::RecordCount() const {
  Live();
  return static_cast<int32_t>(rows_.size());
}

bool Recordset::Bof() const {
  Live();
  return rows_.empty() || pos_ < 0;
}

bool Recordset::Eof() const {
  Live();
  return rows_.empty() || pos_ >= static_cast<int64_t>(rows_.size());
}

void Recordset::MoveFirst() {
  Live();
  mode_ = EditMode::kNone;
  if (rows_.empty()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  pos_ = 0;
}

void Recordset::MoveLast() {
  Live();
  mode_ = EditMode::kNone;
  if (rows_.empty()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  pos_ = static_cast<int64_t>(rows_.size()) - 1;
}

void Recordset::MoveNext() {
  if (Eof()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  mode_ = EditMode::kNone;
  ++pos_;
}

void Recordset::MovePrevious() {
  if (Bof()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  mode_ = EditMode::kNone;
  --pos_;
}

void Recordset::RequireCurrent() const {
  if (Bof() || Eof()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
}

Value Recordset::Get(int index) const {
  Live();
  FieldAt(index);
  if (mode_ != EditMode::kNone) return buffer_[index];
  RequireCurrent();
  return rows_[pos_].values[index];
}

void Recordset::AddNew() {
  DatabaseState& s = Live();
  if (s.driver->ReadOnly()) s.driver->Insert(table_, {});  // raises the driver's refusal
  buffer_.assign(table_.fields.size(), Value::MakeNull());
  // A Yes/No field holds no Null: a new row starts at No.
  for (size_t i = 0; i < table_.fields.size(); ++i) {
    if (table_.fields[i].type == FieldType::kBoolean) buffer_[i] = false;
  }
  mode_ = EditMode::kAdd;
}

void Recordset::Edit() {
  DatabaseState& s = Live();
  if (s.driver->ReadOnly()) s.driver->Update(table_, 0, {});
  RequireCurrent();
  buffer_ = rows_[pos_].values;
  mode_ = EditMode::kEdit;
}

void Recordset::Set(int index, const Value& value) {
  Live();
  const Field& f = FieldAt(index);
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Field");
  Value v = value.CoerceTo(f.type);
  if (f.type == FieldType::kBoolean && v.IsNull()) v = false;  // a Yes/No field holds no Null
  if (f.type == FieldType::kText && !v.IsNull() && CountChars(v.AsText()) > static_cast<size_t>(f.size)) {
    Raise(kErrFieldTooSmall, "", "DAO.Field");
  }
  if (f.type == FieldType::kBinary && !v.IsNull() && v.AsBytes().size() > static_cast<size_t>(f.size)) {
    Raise(kErrFieldTooSmall, "", "DAO.Field");
  }
  buffer_[index] = std::move(v);
}

void Recordset::Update() {
  DatabaseState& s = Live();
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Recordset");
  for (size_t i = 0; i < table_.fields.size(); ++i) {
    const Field& f = table_.fields[i];
    if (f.required && buffer_[i].IsNull()) Raise(kErrRequired, table_.name + "." + f.name, "DAO.Recordset");
  }
  if (mode_ == EditMode::kAdd) {
    const int64_t id = s.driver->Insert(table_, buffer_);
    rows_.push_back(Row{id, std::move(buffer_)});
    pos_ = static_cast<int64_t>(rows_.size()) - 1;
  } else {
    s.driver->Update(table_, rows_[pos_].id, buffer_);
    rows_[pos_].values = std::move(buffer_);
  }
  buffer_.clear();
  mode_ = EditMode::kNone;
}

void Recordset::CancelUpdate() {
  Live();
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Recordset");
  buffer_.clear();
  mode_ = EditMode::kNone;
}

void Recordset::Delete() {
  DatabaseState& s = Live();
  RequireCurrent();
  s.driver->Delete(table_, rows_[pos_].id);
  rows_.erase(rows_.begin() + pos_);
  mode_ = EditMode::kNone;
}

void Recordset::Close() { closed_ = true; }

// ---------------------------------------------------------------- Engine

Database Engine::OpenDatabase(const fs::path& name, bool exclusive, bool readOnly,
                              std::string_view connect) const {
  (void)exclusive;
  auto state = std::make_shared<DatabaseState>();
  state->connect = std::string(connect);
  if (connect.empty()) {
    const auto found = base::ResolveIgnoringCase(name);
    std::error_code ec;
    if (!found || !fs::is_regular_file(*found, ec)) Raise(kErrFileNotFound, name.string());
    state->name = *found;
    switch (ClassifyFile(*found)) {
      case FileKind::kOurJet3: state->driver = OpenAccessSqlite(*found, readOnly); break;
      case FileKind::kOurJet4:
        if (version_ == Version::kDao35) Raise(kErrUnrecognizedFormat, name.string());
        state->driver = OpenAccessSqlite(*found, readOnly);
        break;
      case FileKind::kRealJet3: state->driver = OpenAccessMdb(*found, 3); break;
      case FileKind::kRealJet4:
        if (version_ == Version::kDao35) Raise(kErrUnrecognizedFormat, name.string());
        state->driver = OpenAccessMdb(*found, 4);
        break;
      case FileKind::kOther: Raise(kErrUnrecognizedFormat, name.string());
    }
    return Database(state);
  }
  std::error_code ec;
  if (!fs::is_directory(name, ec)) Raise(kErrBadPath, name.string());
  state->name = name;
  const std::string kind = base::ToLowerAscii(connect.substr(0, connect.find(';')));
  if (kind == "text") {
    state->driver = OpenTextFolder(name, readOnly);
  } else if (kind.rfind("dbase ", 0) == 0) {
    state->driver = OpenDbaseFolder(name, readOnly);
  } else if (kind.rfind("excel ", 0) == 0) {
    state->driver = OpenExcelFolder(name, readOnly);
  } else {
    Raise(kErrNoIsam);
  }
  return Database(state);
}

Database Engine::CreateDatabase(const fs::path& name, std::string_view locale, int32_t options) const {
  int generation = version_ == Version::kDao35 ? 3 : 4;
  if (options & kDbVersion40) {
    if (version_ == Version::kDao35) Raise(kErrInvalidArgument);
    generation = 4;
  } else if (options & kDbVersion30) {
    generation = 3;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(name, ec)) || base::ResolveIgnoringCase(name)) {
    Raise(kErrDatabaseExists);
  }
  auto state = std::make_shared<DatabaseState>();
  state->name = name;
  state->driver = CreateAccessSqlite(name, generation, locale);
  return Database(state);
}

}  // namespace fl::jet
