#include "platform/jet/access_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>

#include "platform/jet/error.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, std::string_view name = "");
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) { return Check(sqlite3_bind_int64(stmt_, i, v)); }
  Statement& Bind(int i, std::string_view v) {
    return Check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  Statement& BindValue(int i, const Value& v);
  // True while a row is ready.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return t == nullptr ? std::string() : std::string(t, sqlite3_column_bytes(stmt_, col));
  }
  Value Native(int col) const;

 private:
  Statement& Check(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string name_;
};

[[noreturn]] void RaiseSqlite(sqlite3* db, int rc, std::string_view name) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: Raise(kErrTableInUse, name);
    case SQLITE_READONLY: Raise(kErrReadOnly);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: Raise(kErrUnrecognizedFormat, name);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: Raise(kErrCannotOpen, name);
    default:
      (void)db;
      Raise(kErrDiskIo);
  }
}

Statement::Statement(sqlite3* db, const std::string& sql, std::string_view name)
    : db_(db), name_(name) {
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) RaiseSqlite(db, rc, name_);
}

Statement& Statement::Check(int rc) {
  if (rc != SQLITE_OK) RaiseSqlite(db_, rc, name_);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  RaiseSqlite(db_, rc, name_);
}

Statement& Statement::BindValue(int i, const Value& v) {
  using K = Value::Kind;
  switch (v.GetKind()) {
    case K::kEmpty:
    case K::kNull: return Check(sqlite3_bind_null(stmt_, i));
    case K::kBool: return Bind(i, int64_t{v.AsBool() ? 1 : 0});
    case K::kByte: return Bind(i, int64_t{v.AsByte()});
    case K::kInt16: return Bind(i, int64_t{v.AsInt16()});
    case K::kInt32: return Bind(i, int64_t{v.AsInt32()});
    case K::kCurrency: return Bind(i, v.AsCurrency().tenThousandths);
    case K::kSingle: return Check(sqlite3_bind_double(stmt_, i, v.AsSingle()));
    case K::kDouble: return Check(sqlite3_bind_double(stmt_, i, v.AsDouble()));
    case K::kDate: return Bind(i, base::ToIsoText(v.AsDate()));
    case K::kText: return Bind(i, v.AsText());
    case K::kBytes: {
      const Bytes& b = v.AsBytes();
      return Check(sqlite3_bind_blob64(stmt_, i, b.data(), b.size(), SQLITE_TRANSIENT));
    }
  }
  return *this;
}

Value Statement::Native(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL: return Value::MakeNull();
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(stmt_, col);
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      return static_cast<double>(v);
    }
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
      return Bytes(p, p + sqlite3_column_bytes(stmt_, col));
    }
    default: return Text(col);
  }
}

const char* DeclaredType(FieldType type) {
  switch (type) {
    case FieldType::kSingle:
    case FieldType::kDouble: return "REAL";
    case FieldType::kDate:
    case FieldType::kText:
    case FieldType::kMemo: return "TEXT";
    case FieldType::kBinary:
    case FieldType::kLongBinary: return "BLOB";
    default: return "INTEGER";
  }
}

// The stored value of a field back into the field's type.
Value FromStored(const Statement& s, int col, FieldType type) {
  if (type == FieldType::kCurrency && !s.Native(col).IsNull()) {
    return Currency{s.Int(col)};
  }
  if (type == FieldType::kBoolean) {
    Value v = s.Native(col);
    return v.IsNull() ? v : Value(v.ToNumber() != 0.0);
  }
  return s.Native(col).CoerceTo(type);
}

const char* kCatalog =
    "CREATE TABLE \"jet.tables\"(key TEXT PRIMARY KEY, name TEXT NOT NULL, ordinal INTEGER NOT NULL);"
    "CREATE TABLE \"jet.fields\"(table_key TEXT NOT NULL, ordinal INTEGER NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, size INTEGER NOT NULL, required INTEGER NOT NULL,"
    " allow_zero_length INTEGER NOT NULL, PRIMARY KEY(table_key, ordinal));"
    "CREATE TABLE \"jet.properties\"(table_key TEXT NOT NULL, field INTEGER NOT NULL,"
    " name_key TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, value,"
    " PRIMARY KEY(table_key, field, name_key));"
    "CREATE TABLE \"jet.database\"(name TEXT PRIMARY KEY, value TEXT);";

class AccessSqlite final : public Driver {
 public:
  AccessSqlite(sqlite3* db, fs::path file, int generation, bool readOnly)
      : db_(db), file_(std::move(file)), generation_(generation), readOnly_(readOnly) {}
  ~AccessSqlite() override {
    inserts_.clear();
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  bool ReadOnly() const override { return readOnly_; }
  int Generation() const override { return generation_; }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    Statement s(db_, "SELECT name FROM \"jet.tables\" ORDER BY ordinal");
    while (s.Step()) names.push_back(s.Text(0));
    return names;
  }

  TableDef Describe(std::string_view table) override {
    TableDef def;
    const std::string key = NameKey(table);
    {
      Statement s(db_, "SELECT name FROM \"jet.tables\" WHERE key = ?");
      s.Bind(1, key);
      if (!s.Step()) Raise(kErrNotFound);
      def.name = s.Text(0);
    }
    {
      Statement s(db_,
                  "SELECT name, type, size, required, allow_zero_length FROM \"jet.fields\""
                  " WHERE table_key = ? ORDER BY ordinal");
      s.Bind(1, key);
      while (s.Step()) {
        Field f;
        f.name = s.Text(0);
        const int64_t type = s.Int(1);
        if (!IsValidFieldType(static_cast<int32_t>(type))) Raise(kErrUnrecognizedFormat, file_.string());
        f.type = static_cast<FieldType>(type);
        f.size = static_cast<int32_t>(s.Int(2));
        f.required = s.Int(3) != 0;
        f.allowZeroLength = s.Int(4) != 0;
        def.fields.push_back(std::move(f));
      }
    }
    {
      Statement s(db_,
                  "SELECT field, name, type, value FROM \"jet.properties\" WHERE table_key = ?"
                  " ORDER BY field, rowid");
      s.Bind(1, key);
      while (s.Step()) {
        const int64_t field = s.Int(0);
        Property p{s.Text(1), static_cast<int16_t>(s.Int(2)), s.Native(3)};
        if (field < 0) {
          def.properties.push_back(std::move(p));
        } else if (field < static_cast<int64_t>(def.fields.size())) {
          def.fields[field].properties.push_back(std::move(p));
        }
      }
    }
    return def;
  }

  std::vector<Row> ReadRows(const TableDef& table) override {
    std::string sql = "SELECT rowid";
    for (const Field& f : table.fields) sql += ", " + QuoteIdentifier(f.name);
    sql += " FROM " + QuoteIdentifier(table.name) + " ORDER BY rowid";
    Statement s(db_, sql, table.name);
    std::vector<Row> rows;
    while (s.Step()) {
      Row r;
      r.id = s.Int(0);
      r.values.reserve(table.fields.size());
      for (size_t i = 0; i < table.fields.size(); ++i) {
        r.values.push_back(FromStored(s, static_cast<int>(i) + 1, table.fields[i].type));
      }
      rows.push_back(std::move(r));
    }
    return rows;
  }

  void CreateTable(const TableDef& table) override {
    Writable();
    const std::string key = NameKey(table.name);
    Scope scope(*this);
    std::string sql = "CREATE TABLE " + QuoteIdentifier(table.name) + "(";
    for (size_t i = 0; i < table.fields.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += QuoteIdentifier(table.fields[i].name) + " " + DeclaredType(table.fields[i].type);
    }
    sql += ")";
    Statement(db_, sql, table.name).Run();
    {
      Statement s(db_,
                  "INSERT INTO \"jet.tables\"(key, name, ordinal)"
                  " VALUES(?, ?, (SELECT coalesce(max(ordinal), 0) + 1 FROM \"jet.tables\"))");
      s.Bind(1, key).Bind(2, table.name).Run();
    }
    Statement f(db_,
                "INSERT INTO \"jet.fields\"(table_key, ordinal, name, type, size, required,"
                " allow_zero_length) VALUES(?, ?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < table.fields.size(); ++i) {
      const Field& fd = table.fields[i];
      f.Reset();
      f.Bind(1, key).Bind(2, static_cast<int64_t>(i)).Bind(3, fd.name);
      f.Bind(4, int64_t{static_cast<int16_t>(fd.type)}).Bind(5, int64_t{fd.size});
      f.Bind(6, int64_t{fd.required}).Bind(7, int64_t{fd.allowZeroLength}).Run();
      for (const Property& p : fd.properties) PutProperty(key, static_cast<int>(i), p);
    }
    for (const Property& p : table.properties) PutProperty(key, -1, p);
    scope.Done();
  }

  void DropTable(const TableDef& table) override {
    Writable();
    inserts_.erase(NameKey(table.name));
    const std::string key = NameKey(table.name);
    Scope scope(*this);
    Statement(db_, "DROP TABLE " + QuoteIdentifier(table.name), table.name).Run();
    for (const char* t : {"jet.tables\" WHERE key", "jet.fields\" WHERE table_key",
                          "jet.properties\" WHERE table_key"}) {
      Statement s(db_, std::string("DELETE FROM \"") + t + " = ?");
      s.Bind(1, key).Run();
    }
    scope.Done();
  }

  void SetProperty(const TableDef& table, int field, const Property& property) override {
    Writable();
    PutProperty(NameKey(table.name), field, property);
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    Writable();
    const std::string key = NameKey(table.name);
    auto it = inserts_.find(key);
    if (it == inserts_.end()) {
      std::string sql = "INSERT INTO " + QuoteIdentifier(table.name) + "(";
      std::string marks;
      for (size_t i = 0; i < table.fields.size(); ++i) {
        sql += (i ? ", " : "") + QuoteIdentifier(table.fields[i].name);
        marks += i ? ", ?" : "?";
      }
      sql += ") VALUES(" + marks + ")";
      it = inserts_.emplace(key, std::make_unique<Statement>(db_, sql, table.name)).first;
    }
    Statement& s = *it->second;
    s.Reset();
    for (size_t i = 0; i < values.size(); ++i) s.BindValue(static_cast<int>(i) + 1, values[i]);
    s.Run();
    return sqlite3_last_insert_rowid(db_);
  }

  void Update(const TableDef& table, int64_t id, const std::vector<Value>& values) override {
    Writable();
    std::string sql = "UPDATE " + QuoteIdentifier(table.name) + " SET ";
    for (size_t i = 0; i < table.fields.size(); ++i) {
      sql += (i ? ", " : "") + QuoteIdentifier(table.fields[i].name) + " = ?";
    }
    sql += " WHERE rowid = ?";
    Statement s(db_, sql, table.name);
    for (size_t i = 0; i < values.size(); ++i) s.BindValue(static_cast<int>(i) + 1, values[i]);
    s.Bind(static_cast<int>(values.size()) + 1, id).Run();
  }

  void Delete(const TableDef& table, int64_t id) override {
    Writable();
    Statement s(db_, "DELETE FROM " + QuoteIdentifier(table.name) + " WHERE rowid = ?", table.name);
    s.Bind(1, id).Run();
  }

  void BeginTransaction() override {
    Writable();
    if (inTransaction_) return;
    Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
  }
  void Commit() override {
    if (!inTransaction_) return;
    Exec("COMMIT");
    inTransaction_ = false;
  }
  void Rollback() override {
    if (!inTransaction_) return;
    inserts_.clear();
    Exec("ROLLBACK");
    inTransaction_ = false;
  }

  void Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSqlite(db_, rc, file_.string());
  }

 private:
  // Runs several statements as one: in the caller's transaction when there
  // is one, else in a savepoint of its own.
  class Scope {
   public:
    explicit Scope(AccessSqlite& d) : d_(d) { d_.Exec("SAVEPOINT jet_step"); }
    ~Scope() {
      if (!done_) {
        sqlite3_exec(d_.db_, "ROLLBACK TO jet_step; RELEASE jet_step", nullptr, nullptr, nullptr);
        d_.inserts_.clear();
      }
    }
    void Done() {
      d_.Exec("RELEASE jet_step");
      done_ = true;
    }

   private:
    AccessSqlite& d_;
    bool done_ = false;
  };

  void Writable() const {
    if (readOnly_) Raise(kErrReadOnly);
  }
  void PutProperty(const std::string& key, int field, const Property& p) {
    Statement s(db_,
                "INSERT OR REPLACE INTO \"jet.properties\"(table_key, field, name_key, name, type,"
                " value) VALUES(?, ?, ?, ?, ?, ?)");
    s.Bind(1, key).Bind(2, int64_t{field}).Bind(3, NameKey(p.name)).Bind(4, p.name);
    s.Bind(5, int64_t{p.type}).BindValue(6, p.value).Run();
  }

  sqlite3* db_;
  fs::path file_;
  int generation_;
  bool readOnly_;
  bool inTransaction_ = false;
  std::map<std::string, std::unique_ptr<Statement>> inserts_;
};

sqlite3* OpenConnection(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    if (rc == SQLITE_CANTOPEN && !fs::exists(file)) Raise(kErrFileNotFound, file.string());
    Raise(kErrCannotOpen, file.string());
  }
  // Nothing stored in a file may run: no trusted schema, defensive mode.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_busy_timeout(db, 0);
  return db;
}

}  // namespace

std::unique_ptr<Driver> OpenAccessSqlite(const fs::path& file, bool readOnly) {
  const FileKind kind = ClassifyFile(file);
  if (kind != FileKind::kOurJet3 && kind != FileKind::kOurJet4) {
    Raise(kErrUnrecognizedFormat, file.string());
  }
  sqlite3* db = OpenConnection(file, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  auto driver = std::make_unique<AccessSqlite>(db, file, kind == FileKind::kOurJet3 ? 3 : 4, readOnly);
  // The catalog must be there and nothing that could run.
  try {
    Statement s(db,
                "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')"
                " OR name IN ('jet.tables', 'jet.fields', 'jet.properties')");
    int64_t catalogAndRunnable = 0;
    if (s.Step()) catalogAndRunnable = s.Int(0);
    Statement r(db, "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')");
    int64_t runnable = 0;
    if (r.Step()) runnable = r.Int(0);
    if (runnable != 0 || catalogAndRunnable != 3) Raise(kErrUnrecognizedFormat, file.string());
  } catch (const com::ComError&) {
    Raise(kErrUnrecognizedFormat, file.string());
  }
  return driver;
}

std::unique_ptr<Driver> CreateAccessSqlite(const fs::path& file, int generation,
                                           std::string_view locale, bool scratch) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Raise(kErrBadPath, file.string());
  std::random_device rd;
  const fs::path temp =
      folder / ("." + file.filename().string() + ".tmp-" + std::to_string(rd() % 1000000));
  sqlite3* db = OpenConnection(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
  bool ok = false;
  try {
    const uint32_t marker = generation == 3 ? kMarkerJet3 : kMarkerJet4;
    const std::string setup = "PRAGMA application_id = " + std::to_string(static_cast<int32_t>(marker)) +
                              "; PRAGMA user_version = " + std::to_string(kLayoutVersion) + ";" +
                              "BEGIN;" + kCatalog;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Raise(kErrDiskIo);
    {
      Statement s(db, "INSERT INTO \"jet.database\"(name, value) VALUES('locale', ?)");
      s.Bind(1, locale).Run();
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Raise(kErrDiskIo);
    ok = true;
  } catch (...) {
    sqlite3_close_v2(db);
    ::unlink(temp.c_str());
    throw;
  }
  (void)ok;
  sqlite3_close_v2(db);
  // Into place, never over a file that appeared meanwhile.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) Raise(kErrDatabaseExists);
    Raise(kErrDiskIo);
  }
  std::unique_ptr<Driver> driver = OpenAccessSqlite(file, false);
  if (scratch) static_cast<AccessSqlite&>(*driver).Exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
  return driver;
}

}  // namespace fl::jet
