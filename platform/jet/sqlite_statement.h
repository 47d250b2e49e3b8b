// SQLite as the Access drivers use it (access_sqlite.h, access_jet.h): a
// connection opened so that nothing stored in a file can run, and prepared
// statements whose failures raise Jet's errors. Identifiers are quoted by
// the caller (names.h) and values are always bound, never put in SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/jet/value.h"

namespace fl::jet {

// Jet's error for an SQLite result code: 3211 busy or locked, 3027 read
// only, 3343 not a database (naming `name`), 3051 cannot open, else 3043.
[[noreturn]] void RaiseSqlite(int rc, std::string_view name);

// Opens `file` with `flags` (SQLITE_OPEN_*), with defensive mode on and
// triggers, views and untrusted schema off. An empty `file` is a private
// temporary database, which SQLite deletes from the disk as it opens it.
// 3024 when the file does not exist, 3051 when it cannot be opened.
sqlite3* OpenSqlite(const std::filesystem::path& file, int flags);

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
  // Bytes that stay where they are until the statement has run.
  Statement& BindBlob(int i, std::span<const uint8_t> v) {
    return Check(sqlite3_bind_blob64(stmt_, i, v.empty() ? "" : static_cast<const void*>(v.data()), v.size(),
                                     SQLITE_STATIC));
  }
  // A value as its field's stored form in the SQLite form of Access files
  // (access_sqlite.h). Texts and bytes stay where they are until the
  // statement has run.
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
    return t == nullptr ? std::string() : std::string(t, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  std::span<const uint8_t> Blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return p == nullptr ? std::span<const uint8_t>() : std::span(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  Value Native(int col) const;
  sqlite3_stmt* Handle() const { return stmt_; }

 private:
  Statement& Check(int rc) {
    if (rc != SQLITE_OK) RaiseSqlite(rc, name_);
    return *this;
  }
  sqlite3_stmt* stmt_ = nullptr;
  std::string name_;
};

}  // namespace fl::jet
