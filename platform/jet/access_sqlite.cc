/*
 * Stores Jet tables in a SQLite file and serves them through the Driver interface.
 * OpenAccessSqlite and CreateAccessSqlite make an AccessSqlite, which owns the connection.
 * Describe rebuilds a TableDef from the catalog tables. CreateTable, DropTable and SetProperty
 * keep the catalog in step with the data tables, inside a savepoint or the caller's transaction.
 * Rows go out through a Cursor that holds its own statement, and FromStored turns each stored
 * column back into the field's type. Rows come in through Insert, which keeps one prepared
 * statement per table in inserts_; any rollback empties that map. Every write method first checks
 * the read-only flag.
 */
#include "platform/jet/access_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <string>

#include "platform/base/recovery.h"
#include "platform/base/temporaries.h"
#include "platform/jet/error.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/jet_pages.h"
#include "platform/jet/names.h"
#include "platform/jet/sqlite_statement.h"
#include "platform/jet/streamed_rows.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

// Gives the column type that CREATE TABLE declares for a field, so SQLite's affinity stores values
// in the forms the reader expects. Boolean, Byte, Integer, Long and Currency all take the default,
// INTEGER. Dates are TEXT because they are kept as text.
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

// "YYYY-MM-DD HH:MM:SS" as this form stores a date; nothing for another
// form of it (which the general conversion then reads).
std::optional<base::CivilTime> StoredDate(const unsigned char* t, int n) {
  // Only the exact 19-byte layout is accepted: four year digits, then month, day, hour, minute and
  // second, with '-', '-', ' ', ':' and ':' at offsets 4, 7, 10, 13 and 16. A date-only string of
  // 10 bytes gives nothing here and falls through.
  if (t == nullptr || n != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  int parts[6];
  // These are the start offsets of the six numbers; the year is 4 digits wide and the rest are 2.
  static constexpr int kAt[6] = {0, 5, 8, 11, 14, 17};
  for (int k = 0; k < 6; ++k) {
    const int width = k == 0 ? 4 : 2;
    int v = 0;
    for (int i = 0; i < width; ++i) {
      const unsigned char c = t[kAt[k] + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    parts[k] = v;
  }
  const base::CivilTime time{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
  // A string in the right layout but with an impossible value, such as month 13, is also handed
  // back to the general conversion.
  if (!base::IsValid(time)) return std::nullopt;
  return time;
}

// The stored value of a field back into the field's type.
Value FromStored(const Statement& s, int col, FieldType type) {
  sqlite3_stmt* st = s.Handle();
  // Columns are typeless in SQLite, so the stored class is checked before any fast path is taken.
  // Every mismatch ends in the general CoerceTo at the end.
  const int stored = sqlite3_column_type(st, col);
  if (stored == SQLITE_NULL) return Value::MakeNull();
  switch (type) {
    // The integer is the amount in ten-thousandths, so a stored 127500 becomes a Currency of
    // 12.75.
    case FieldType::kCurrency: return Currency{s.Int(col)};
    // Any nonzero number reads as true, so a stored 2 gives true and 0 gives false.
    case FieldType::kBoolean: return s.Native(col).ToNumber() != 0.0;
    case FieldType::kLong:
      if (stored == SQLITE_INTEGER) {
        const int64_t v = s.Int(col);
        // An integer outside the 32-bit range, such as 3000000000, is not narrowed here. It breaks
        // out to the general conversion.
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      }
      break;
    case FieldType::kDouble:
      if (stored == SQLITE_FLOAT) return sqlite3_column_double(st, col);
      break;
    case FieldType::kText:
    case FieldType::kMemo:
      if (stored == SQLITE_TEXT) return s.Text(col);
      break;
    case FieldType::kDate:
      if (stored == SQLITE_TEXT) {
        if (auto t = StoredDate(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col))) return *t;
      }
      break;
    default: break;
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

// A table's rows in rowid order through one statement of its own.
class Cursor final : public RowCursor {
 public:
  // The column types are copied once, so Next does not need the TableDef, which may not outlive
  // the cursor.
  Cursor(sqlite3* db, const std::string& sql, const TableDef& table) : s_(db, sql, table.name) {
    for (const Field& f : table.fields) types_.push_back(f.type);
  }
  // This binds the OFFSET placeholder. A negative skip is treated as 0, and the first row returned
  // is row skip+1 in rowid order.
  void Start(int64_t skip) { s_.Bind(1, std::max<int64_t>(skip, 0)); }
  bool Next(Row& row) override {
    // Once stepping has ended, done_ keeps later calls from stepping the finished statement again.
    if (done_ || !s_.Step()) {
      done_ = true;
      return false;
    }
    row.id = s_.Int(0);
    row.values.resize(types_.size());
    // Column 0 is the rowid, so field i is read from column i+1.
    for (size_t i = 0; i < types_.size(); ++i) row.values[i] = FromStored(s_, static_cast<int>(i) + 1, types_[i]);
    return true;
  }

 private:
  Statement s_;
  std::vector<FieldType> types_;
  bool done_ = false;
};

class AccessSqlite final : public Driver {
 public:
  AccessSqlite(sqlite3* db, fs::path file, int generation, bool readOnly)
      : db_(db), file_(std::move(file)), generation_(generation), readOnly_(readOnly) {}
  ~AccessSqlite() override {
    // The cached insert statements are finalized before the close, so none of them keeps the
    // connection alive.
    inserts_.clear();
    // A transaction left open when the driver goes is rolled back, never committed.
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // A cursor still open keeps the connection until it goes.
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
    // Catalog rows are found by the name key, not by the exact name. Any spelling that maps to the
    // same key finds the same table.
    const std::string key = NameKey(table);
    {
      Statement s(db_, "SELECT name FROM \"jet.tables\" WHERE key = ?");
      s.Bind(1, key);
      // An unknown table raises kErrNotFound before any field is read.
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
        // A type number that is not a valid field type means the catalog is damaged. It is
        // reported as 3343 naming the file.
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
        // Field -1 holds the table's own properties. A field ordinal with no matching field row is
        // dropped.
        if (field < 0) {
          def.properties.push_back(std::move(p));
        } else if (field < static_cast<int64_t>(def.fields.size())) {
          def.fields[field].properties.push_back(std::move(p));
        }
      }
    }
    return def;
  }

  // ReadRows gathers every row through the same cursor path that OpenRows builds.
  std::vector<Row> ReadRows(const TableDef& table) override { return ReadAllRows(*this, table); }

  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override {
    std::string sql = "SELECT rowid";
    for (const Field& f : table.fields) sql += ", " + QuoteIdentifier(f.name);
    // In SQLite, LIMIT -1 means no limit, and it is needed because OFFSET is only accepted after a
    // LIMIT.
    sql += " FROM " + QuoteIdentifier(table.name) + " ORDER BY rowid LIMIT -1 OFFSET ?";
    auto cursor = std::make_unique<Cursor>(db_, sql, table);
    cursor->Start(skip);
    return cursor;
  }

  int64_t CountRows(const TableDef& table) override {
    Statement s(db_, "SELECT count(*) FROM " + QuoteIdentifier(table.name), table.name);
    // If the count query returns no row, the result is 0.
    return s.Step() ? s.Int(0) : 0;
  }

  void CreateTable(const TableDef& table) override {
    Writable();
    // The column limit is checked before the savepoint opens, so a table with too many fields
    // leaves nothing behind.
    if (table.fields.size() > kMaxJetColumns) Raise(kErrTooManyFields);
    const std::string key = NameKey(table.name);
    // If anything below raises, the data table and any catalog rows already written are undone
    // together.
    Savepoint scope = Scope();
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
      // One statement is reused for every field, so it is reset before each new set of bindings.
      f.Reset();
      f.Bind(1, key).Bind(2, static_cast<int64_t>(i)).Bind(3, fd.name);
      f.Bind(4, int64_t{static_cast<int16_t>(fd.type)}).Bind(5, int64_t{fd.size});
      f.Bind(6, int64_t{fd.required}).Bind(7, int64_t{fd.allowZeroLength}).Run();
      // Fields are numbered from 0, and each field's properties are stored under that number.
      for (const Property& p : fd.properties) PutProperty(key, static_cast<int>(i), p);
    }
    for (const Property& p : table.properties) PutProperty(key, -1, p);
    scope.Done();
  }

  void DropTable(const TableDef& table) override {
    Writable();
    // The cached insert statement is dropped before DROP TABLE, so no prepared statement on the
    // dropped table stays in inserts_.
    inserts_.erase(NameKey(table.name));
    const std::string key = NameKey(table.name);
    Savepoint scope = Scope();
    Statement(db_, "DROP TABLE " + QuoteIdentifier(table.name), table.name).Run();
    // Each string closes the quoted table name and supplies the key column. For example, the first
    // one builds DELETE FROM "jet.tables" WHERE key = ?.
    for (const char* t : {"jet.tables\" WHERE key", "jet.fields\" WHERE table_key",
                          "jet.properties\" WHERE table_key"}) {
      Statement s(db_, std::string("DELETE FROM \"") + t + " = ?");
      s.Bind(1, key).Run();
    }
    scope.Done();
  }

  void SetProperty(const TableDef& table, int field, const Property& property) override {
    Writable();
    // Because of INSERT OR REPLACE in PutProperty, setting a property whose name key already
    // exists on that field replaces it.
    PutProperty(NameKey(table.name), field, property);
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    Writable();
    const std::string key = NameKey(table.name);
    auto it = inserts_.find(key);
    // The INSERT statement is prepared once per table name key and reused for every later insert
    // into that table.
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
    // Values are bound in field order, as many as the caller passes.
    for (size_t i = 0; i < values.size(); ++i) s.BindValue(static_cast<int>(i) + 1, values[i]);
    s.Run();
    // Resetting after the run ends the statement's step while it waits in the cache for the next
    // insert.
    s.Reset();
    // This is the rowid of the row just inserted on this connection. It is the id that Update and
    // Delete take.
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
    // The rowid takes the placeholder after the last value.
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
    // IMMEDIATE takes the write lock at once, so a conflicting writer is met at the start of the
    // transaction, not at its first write. A second BeginTransaction while one is open does
    // nothing.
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
    // Cached insert statements are dropped on rollback, in the same way the savepoint's rollback
    // clears them.
    inserts_.clear();
    Exec("ROLLBACK");
    inTransaction_ = false;
  }

  void Exec(const char* sql) { ExecSqlite(db_, sql, file_.string()); }

 private:
  // Runs several statements as one: in the caller's transaction when there
  // is one, else in a savepoint of its own; the rows it noted as inserted
  // are forgotten when it is rolled back.
  Savepoint Scope() {
    return Savepoint(db_, "jet_step", file_.string(), [this] { inserts_.clear(); });
  }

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

}  // namespace

std::unique_ptr<Driver> OpenAccessSqlite(const fs::path& file, bool readOnly) {
  const FileKind kind = ClassifyFile(file);
  if (kind != FileKind::kOurJet3 && kind != FileKind::kOurJet4) {
    Raise(kErrUnrecognizedFormat, file.string());
  }
  sqlite3* db = OpenSqlite(file, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  // The driver owns the connection from here on, so a Raise in the check below closes it through
  // the driver's destructor. The generation is 3 only for kOurJet3; otherwise it is 4.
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
    // The first query counts runnable objects plus the three catalog table names. With no triggers
    // or views it must come to exactly 3, so a file missing any catalog table is refused.
    // "jet.database" is not checked.
    if (runnable != 0 || catalogAndRunnable != 3) Raise(kErrUnrecognizedFormat, file.string());
  } catch (const com::ComError&) {
    // Any SQLite failure while reading the schema is reported as an unrecognized format naming the
    // file.
    Raise(kErrUnrecognizedFormat, file.string());
  }
  return driver;
}

std::unique_ptr<Driver> CreateAccessSqlite(const fs::path& file, int generation, std::string_view locale) {
  fs::path folder = file.parent_path();
  // A bare file name refers to the current directory.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Raise(kErrBadPath, file.string());
  base::RecoverFolder(folder);
  const fs::path temp = base::TemporaryNameFor(file);
  // The file is built under a temporary name first, so the target path never shows a half-written
  // file.
  sqlite3* db = OpenSqlite(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
  try {
    const uint32_t marker = generation == 3 ? kMarkerJet3 : kMarkerJet4;
    // One transaction: the marker and the catalog reach the disk together.
    const std::string setup = "BEGIN; PRAGMA application_id = " + std::to_string(static_cast<int32_t>(marker)) +
                              "; PRAGMA user_version = " + std::to_string(kLayoutVersion) + ";" + kCatalog;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Raise(kErrDiskIo);
    {
      Statement s(db, "INSERT INTO \"jet.database\"(name, value) VALUES('locale', ?)");
      s.Bind(1, locale).Run();
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Raise(kErrDiskIo);
  } catch (...) {
    // On any failure the temporary file is closed and removed before the error goes on.
    sqlite3_close_v2(db);
    ::unlink(temp.c_str());
    throw;
  }
  sqlite3_close_v2(db);
  // Into place, never over a file that appeared meanwhile.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) Raise(kErrDatabaseExists);
    Raise(kErrDiskIo);
  }
  // The new file is reopened read-write through the normal path, which checks its marker and
  // catalog like any other file.
  return OpenAccessSqlite(file, false);
}

}  // namespace fl::jet
