// Internal to fl_registry: the process's connection to the store, prepared
// statements and the transaction runner that settings.cc and keys.cc use.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/clock.h"
#include "platform/registry/status.h"

namespace fl::registry::internal {

// A failure inside the library; Run() turns it into the caller's Status.
struct Failure {
  Status status;
};

class Connection {
 public:
  Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)), pid_(::getpid()) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }

  // The cached prepared statement for sql, which must be a string literal
  // (the cache is keyed by its address).
  sqlite3_stmt* Prepare(const char* sql);
  void Exec(const char* sql);
  // Throws the Failure for an SQLite result code.
  [[noreturn]] void Fail(int rc) const;

  // Leaves the connection open and untouched (a forked child must neither
  // use nor close its parent's connection).
  void Abandon() { abandoned_ = true; }

  fl::base::Duration busy_since{0};

 private:
  sqlite3* db_;
  std::string path_;
  pid_t pid_;
  bool abandoned_ = false;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// Builds the Status for an SQLite result code on the store at path.
Status StoreStatus(int rc, const std::string& path, const char* detail);

// A prepared statement in use; resets itself when it goes out of scope.
class Statement {
 public:
  Statement(Connection& c, const char* sql) : c_(c), s_(c.Prepare(sql)) {}
  ~Statement() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t number);
  Statement& BindBlob(int index, std::span<const uint8_t> bytes);
  Statement& BindNull(int index);

  // True when a row is ready, false when the statement is done.
  bool Step();
  // Steps to the end.
  void Run();

  int Type(int col) const { return sqlite3_column_type(s_, col); }
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  std::string Text(int col) const;
  std::vector<uint8_t> Blob(int col) const;

 private:
  Connection& c_;
  sqlite3_stmt* s_;
};

enum class Mode { kRead, kWrite };

// Runs body in one transaction on this process's connection (BEGIN
// IMMEDIATE for kWrite): committed when body returns an ok Status, rolled
// back otherwise. Store failures, and the Failure body throws, come back as
// the Status. Calls from several threads are serialised.
Status Run(Mode mode, const std::function<Status(Connection&)>& body);

// The process that opened this process's current connection (0: none).
// A forked child that has used the store must see its own pid here.
pid_t ConnectionOwner();

// Names may hold any text but NUL.
bool ValidName(std::string_view name);
Status InvalidName(std::string_view what);

}  // namespace fl::registry::internal
