/*
 * Opens SQLite connections with everything a file could run switched off, and wraps prepared
 * statements so that each failing SQLite result code becomes one of Jet's errors through
 * RaiseSqlite. A caller opens with OpenSqlite, builds a Statement on that connection, binds with
 * Bind or BindValue, calls Step until it returns false (or Run), then Reset before binding anew.
 * Values go in as the stored forms of the SQLite form of Access files and come back through Native
 * as the nearest Value kind.
 */
#include "platform/jet/sqlite_statement.h"

#include "platform/jet/error.h"

namespace fl::jet {

namespace fs = std::filesystem;

void RaiseSqlite(int rc, std::string_view name) {
  // Masking with 0xFF keeps the primary result code, so an extended code such as
  // SQLITE_BUSY_SNAPSHOT falls into the same case as SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: Raise(kErrTableInUse, name);
    case SQLITE_READONLY: Raise(kErrReadOnly);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: Raise(kErrUnrecognizedFormat, name);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: Raise(kErrCannotOpen, name);
    default: Raise(kErrDiskIo);
  }
}

sqlite3* OpenSqlite(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  // NOFOLLOW makes SQLite refuse a path that is a symbolic link; NOMUTEX drops SQLite's own
  // locking, so one connection must not be used from two threads at once.
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is released before raising;
    // closing a null handle does nothing.
    sqlite3_close_v2(db);
    // An empty path is SQLite's temporary database, so only a named file that is absent counts as
    // not found.
    if (rc == SQLITE_CANTOPEN && !file.empty() && !fs::exists(file)) Raise(kErrFileNotFound, file.string());
    Raise(kErrCannotOpen, file.string());
  }
  // Nothing stored in a file may run: no trusted schema, defensive mode.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  // With a timeout of zero a locked file fails at once with SQLITE_BUSY, which RaiseSqlite turns
  // into kErrTableInUse.
  sqlite3_busy_timeout(db, 0);
  return db;
}

Statement::Statement(sqlite3* db, const std::string& sql, std::string_view name) : name_(name) {
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) RaiseSqlite(rc, name_);
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  RaiseSqlite(rc, name_);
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
    // Currency is stored as its integer count of ten-thousandths: Currency{127500} goes in as
    // 127500.
    case K::kCurrency: return Bind(i, v.AsCurrency().tenThousandths);
    case K::kSingle: return Check(sqlite3_bind_double(stmt_, i, v.AsSingle()));
    case K::kDouble: return Check(sqlite3_bind_double(stmt_, i, v.AsDouble()));
    case K::kDate: return Bind(i, base::ToIsoText(v.AsDate()));
    case K::kText: {
      const std::string& t = v.AsText();
      return Check(sqlite3_bind_text64(stmt_, i, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8));
    }
    case K::kBytes: return BindBlob(i, v.AsBytes());
  }
  return *this;
}

Value Statement::Native(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL: return Value::MakeNull();
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(stmt_, col);
      // A value that fits 32 bits comes back as int32, a larger one as a double: 70000 stays
      // int32, 5000000000 becomes 5e9.
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
      return static_cast<double>(v);
    }
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_BLOB: {
      const std::span<const uint8_t> b = Blob(col);
      return Bytes(b.begin(), b.end());
    }
    default: return Text(col);
  }
}

}  // namespace fl::jet
