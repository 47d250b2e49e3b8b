#include "platform/registry/store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/registry/store_internal.h"

namespace fl::registry {
namespace internal {
namespace {

// Marks the file as ours ("FLRG") and the layout of its tables.
constexpr int32_t kApplicationId = 0x464C5247;
constexpr int32_t kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(
  id INTEGER PRIMARY KEY,
  app TEXT NOT NULL COLLATE NOCASE,
  section TEXT NOT NULL COLLATE NOCASE,
  name TEXT NOT NULL COLLATE NOCASE,
  value TEXT NOT NULL,
  UNIQUE(app, section, name));
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  hive INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS reg_values(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key_id INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  kind INTEGER NOT NULL,
  data,
  UNIQUE(key_id, name));
INSERT OR IGNORE INTO keys(id, parent, hive, name) VALUES (1, NULL, 0, ''), (2, NULL, 1, '');
)sql";

// The process's connection. A forked child finds its parent's connection
// here (pid differs), moves it to abandoned and opens its own.
std::mutex g_mu;
Connection* g_conn = nullptr;
std::vector<Connection*>* g_abandoned = nullptr;
std::once_flag g_atfork_once;

void LockBeforeFork() { g_mu.lock(); }
void UnlockAfterFork() { g_mu.unlock(); }

void CloseCurrent();
void AbandonIfInherited();

// At exit the process closes its own connection, which folds the WAL back
// into the store file; a forked child leaves its parent's alone.
void CloseAtExit() {
  std::lock_guard<std::mutex> lock(g_mu);
  AbandonIfInherited();
  CloseCurrent();
}

// Waits on the default clock while another process holds the store locked,
// up to kBusyTimeout, with short growing pauses.
int BusyHandler(void* arg, int count) {
  auto* c = static_cast<Connection*>(arg);
  fl::base::Clock& clock = fl::base::DefaultClock();
  if (count == 0) c->busy_since = clock.Monotonic();
  if (clock.Monotonic() - c->busy_since >= kBusyTimeout) return 0;
  static constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kLast = static_cast<int>(sizeof(kPausesMs) / sizeof(kPausesMs[0])) - 1;
  clock.SleepFor(std::chrono::milliseconds(kPausesMs[count < kLast ? count : kLast]));
  return 1;
}

// Errors after which the connection is of no further use: the next call
// opens the store again (the file may have been repaired or replaced).
bool ClosesConnection(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_SCHEMA:
      return true;
    default:
      return false;
  }
}

void CloseCurrent() {
  delete g_conn;
  g_conn = nullptr;
}

// A connection inherited through fork belongs to the parent: the child
// neither uses nor closes it, and keeps it reachable so that nothing of it
// is freed or reported as lost.
void AbandonIfInherited() {
  if (!g_conn || g_conn->pid() == ::getpid()) return;
  g_conn->Abandon();
  if (!g_abandoned) g_abandoned = new std::vector<Connection*>;
  g_abandoned->push_back(g_conn);
  g_conn = nullptr;
}

int32_t PragmaInt(Connection& c, const char* sql) {
  Statement s(c, sql);
  if (!s.Step()) return 0;
  return static_cast<int32_t>(s.Int(0));
}

Failure NotOurs(const std::string& path, const std::string& why) {
  return Failure{Status::Error(kRegistryCorrupt, "the registry store " + path + " " + why)};
}

// Checks that the file is a registry store of a layout we know, and lays out
// an empty file.
void PrepareSchema(Connection& c) {
  int32_t app = PragmaInt(c, "PRAGMA application_id");
  int32_t version = PragmaInt(c, "PRAGMA user_version");
  if (app == kApplicationId && version == kSchemaVersion) return;
  c.Exec("BEGIN IMMEDIATE");
  try {
    app = PragmaInt(c, "PRAGMA application_id");
    version = PragmaInt(c, "PRAGMA user_version");
    if (app == 0) {
      Statement tables(c, "SELECT count(*) FROM sqlite_master");
      int64_t n = tables.Step() ? tables.Int(0) : 0;
      if (n != 0) throw NotOurs(c.path(), "is a database of another program, not a registry store");
      c.Exec(kSchema);
      c.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
      c.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    } else if (app != kApplicationId) {
      throw NotOurs(c.path(), "is a database of another program, not a registry store");
    } else if (version != kSchemaVersion) {
      throw NotOurs(c.path(), "has a layout this program does not know (version " +
                                  std::to_string(version) + ")");
    }
    c.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Makes the store's file the user's alone (0600) before SQLite opens it: a
// new one is created so, whatever the umask, and one of the user's that
// others may read is narrowed, as are its journal, WAL and shared-memory
// files. SQLite gives the files it creates beside the store the store's own
// mode. A failure is left to the open that follows to report.
void MakeStorePrivate(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (*suffix == 0 ? O_CREAT : 0);
    const int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0177) != 0) {
      ::fchmod(fd, 0600);
    }
    ::close(fd);
  }
}

Connection* OpenStore() {
  std::string path;
  try {
    path = fl::base::RegistryStorePath().string();
  } catch (const std::exception& e) {
    throw Failure{Status::Error(kRegistryIoFailed,
                                std::string("the registry store cannot be placed: ") + e.what())};
  }
  AbandonIfInherited();
  if (g_conn && g_conn->path() != path) CloseCurrent();
  if (g_conn) return g_conn;

  MakeStorePrivate(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    int err = db ? sqlite3_system_errno(db) : 0;
    Status s = StoreStatus(rc, path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (err == EACCES || err == EPERM) s.code = kAccessDenied;
    sqlite3_close(db);
    throw Failure{s};
  }
  auto conn = std::make_unique<Connection>(db, path);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, BusyHandler, conn.get());
  // WAL lets readers go on while one process writes; a file system that
  // cannot hold a WAL index keeps the rollback journal, which is as safe.
  {
    Statement wal(*conn, "PRAGMA journal_mode=WAL");
    while (wal.Step()) {
    }
  }
  conn->Exec("PRAGMA synchronous=NORMAL");
  PrepareSchema(*conn);
  g_conn = conn.release();
  return g_conn;
}

}  // namespace

Connection::~Connection() {
  if (abandoned_) return;
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

sqlite3_stmt* Connection::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  cache_.emplace(sql, stmt);
  return stmt;
}

void Connection::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

void Connection::Fail(int rc) const {
  throw Failure{StoreStatus(rc, path_, sqlite3_errmsg(db_))};
}

Status StoreStatus(int rc, const std::string& path, const char* detail) {
  uint32_t code = kRegistryIoFailed;
  std::string what;
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      code = kTimeout;
      what = "stayed locked by another process for more than " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kBusyTimeout).count()) +
             " seconds";
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      code = kRegistryCorrupt;
      what = "is corrupt or not a database";
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      code = kAccessDenied;
      what = "cannot be written (access denied)";
      break;
    case SQLITE_FULL:
      code = kDiskFull;
      what = "cannot grow: the disk is full";
      break;
    case SQLITE_NOMEM:
      code = kNotEnoughMemory;
      what = "ran out of memory";
      break;
    case SQLITE_TOOBIG:
      code = kInvalidParameter;
      what = "cannot hold a text or value this long";
      break;
    case SQLITE_CANTOPEN:
      what = "cannot be opened";
      break;
    case SQLITE_IOERR:
      what = "cannot be read or written";
      break;
    default:
      what = "failed";
      break;
  }
  std::string text = "the registry store " + path + " " + what;
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return Status::Error(code, std::move(text));
}

Statement& Statement::Bind(int index, std::string_view text) {
  // An empty view may carry a null pointer, which SQLite would store as NULL.
  int rc = text.size() > static_cast<size_t>(INT32_MAX)
               ? SQLITE_TOOBIG
               : sqlite3_bind_text(s_, index, text.empty() ? "" : text.data(),
                                   static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) c_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, int64_t number) {
  int rc = sqlite3_bind_int64(s_, index, number);
  if (rc != SQLITE_OK) c_.Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const uint8_t> bytes) {
  int rc = bytes.size() > static_cast<size_t>(INT32_MAX)
               ? SQLITE_TOOBIG
               : sqlite3_bind_blob(s_, index, bytes.empty() ? static_cast<const void*>("") : bytes.data(),
                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) c_.Fail(rc);
  return *this;
}

Statement& Statement::BindNull(int index) {
  int rc = sqlite3_bind_null(s_, index);
  if (rc != SQLITE_OK) c_.Fail(rc);
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  c_.Fail(rc);
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  if (!p || n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::vector<uint8_t> Statement::Blob(int col) const {
  const void* p = sqlite3_column_blob(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  if (!p || n <= 0) return {};
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

Status Run(Mode mode, const std::function<Status(Connection&)>& body) {
  std::call_once(g_atfork_once, [] {
    pthread_atfork(LockBeforeFork, UnlockAfterFork, UnlockAfterFork);
    std::atexit(CloseAtExit);
  });
  std::lock_guard<std::mutex> lock(g_mu);
  Connection* c = nullptr;
  try {
    c = OpenStore();
    c->Exec(mode == Mode::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
    Status s = body(*c);
    c->Exec(s.ok() ? "COMMIT" : "ROLLBACK");
    return s;
  } catch (const Failure& f) {
    if (c) {
      bool unusable = f.status.code == kRegistryCorrupt || f.status.code == kRegistryIoFailed ||
                      ClosesConnection(sqlite3_extended_errcode(c->db()));
      if (!sqlite3_get_autocommit(c->db())) sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
      if (unusable && c == g_conn) CloseCurrent();
    }
    return f.status;
  } catch (const std::bad_alloc&) {
    if (c && !sqlite3_get_autocommit(c->db()))
      sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return Status::Error(kNotEnoughMemory, "the registry store ran out of memory");
  } catch (const std::exception& e) {
    if (c && !sqlite3_get_autocommit(c->db()))
      sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return Status::Error(kRegistryIoFailed, std::string("the registry store failed: ") + e.what());
  }
}

pid_t ConnectionOwner() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_conn ? g_conn->pid() : 0;
}

bool ValidName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

Status InvalidName(std::string_view what) {
  return Status::Error(kInvalidParameter, std::string(what) + " holds a NUL character");
}

}  // namespace internal

std::filesystem::path StorePath() { return fl::base::RegistryStorePath(); }

Status CheckStore() {
  return internal::Run(internal::Mode::kRead, [](internal::Connection&) { return Status::Ok(); });
}

void CloseStore() {
  std::lock_guard<std::mutex> lock(internal::g_mu);
  internal::AbandonIfInherited();
  internal::CloseCurrent();
}

}  // namespace fl::registry
