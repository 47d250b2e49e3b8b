/*
 * Tests the store beneath the settings and key layers. It covers writers working at once from
 * forked children, separate processes and threads; damaged or foreign database files; a write lock
 * held past the time-out with a virtual default clock; file modes; and one store per root. Every
 * concurrent case writes kKeysPerWriter keys per writer into one section, and ExpectAllKeys then
 * checks both the total and every key/value pair. Separate programs are this same test binary
 * started again through /proc/self/exe with FL_REGISTRY_WRITER set. kWriterHook catches that
 * during static initialisation, so gtest never runs in them.
 */
#include "platform/registry/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/registry/keys.h"
#include "platform/registry/settings.h"
#include "platform/registry/store_internal.h"
#include "platform/registry/tests/registry_fixture.h"

namespace fl::registry {
namespace {

using testing::RegistryTest;

// With three writers, ExpectAllKeys expects 3 × 200 = 600 settings in Load/Keys.
constexpr int kKeysPerWriter = 200;

// Gives names such as "child1-7". They are unique across writers as long as the writer names
// differ.
std::string KeyName(const std::string& writer, int i) { return writer + "-" + std::to_string(i); }

// Writes kKeysPerWriter distinct settings, one transaction each; the number
// of failed writes.
int WriteKeys(const std::string& writer) {
  // The loop keeps writing after a failure, so the count covers all 200 writes. Each failure's
  // text goes to stderr for diagnosis.
  int failed = 0;
  for (int i = 0; i < kKeysPerWriter; ++i) {
    Status s = SaveSetting("Load", "Keys", KeyName(writer, i), "value of " + KeyName(writer, i));
    if (!s.ok()) {
      std::fprintf(stderr, "%s\n", s.text.c_str());
      ++failed;
    }
  }
  return failed;
}

// When this test program is started as a writer (FL_REGISTRY_WRITER holds
// the writer's name), it writes its keys and ends before any test runs.
const int kWriterHook = [] {
  // The lambda runs while this file's statics are initialised, before main and gtest. A writer
  // process therefore writes and leaves through _exit, which skips gtest and destructors: exit 0
  // if every write succeeded, 1 otherwise.
  const char* writer = std::getenv("FL_REGISTRY_WRITER");
  if (!writer) return 0;
  ::_exit(WriteKeys(writer) == 0 ? 0 : 1);
}();

void ExpectAllKeys(const std::vector<std::string>& writers) {
  // The size check catches lost or duplicated rows. The set check names any missing key. The value
  // check shows that no write landed under another key's name.
  auto all = GetAllSettings("Load", "Keys");
  ASSERT_TRUE(all.ok()) << all.status().text;
  EXPECT_EQ(all->size(), writers.size() * kKeysPerWriter);
  std::set<std::string> seen;
  for (const auto& [k, v] : *all) {
    EXPECT_EQ(v, "value of " + k);
    seen.insert(k);
  }
  for (const std::string& w : writers)
    for (int i = 0; i < kKeysPerWriter; ++i) EXPECT_EQ(seen.count(KeyName(w, i)), 1u) << KeyName(w, i);
}

// ReadFile and WriteFile work on raw bytes. The tests use them to damage the store file and to
// prove that a failed call left the damaged bytes exactly as they were.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class StoreTest : public RegistryTest {};

TEST_F(StoreTest, ForkedChildrenAndParentWriteAtOnceAndLoseNothing) {
  // The parent's connection is open before the fork; the children must not use it.
  ASSERT_TRUE(SaveSetting("Load", "Warm", "up", "1").ok());
  std::vector<pid_t> kids;
  for (const char* w : {"child1", "child2"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = WriteKeys(w);
      // The child wrote through a connection of its own.
      ::_exit(failed != 0 ? 1 : internal::ConnectionOwner() != ::getpid() ? 2 : 0);
    }
    kids.push_back(pid);
  }
  // The parent writes while both children write, then reaps them. A nonzero exit or -1 from
  // WaitProgram fails the case.
  EXPECT_EQ(WriteKeys("parent"), 0);
  for (pid_t pid : kids) EXPECT_EQ(testing::WaitProgram(pid), 0);
  ExpectAllKeys({"child1", "child2", "parent"});
  // The warm-up row must survive the concurrent writes next to the 600 new keys.
  EXPECT_EQ(GetSetting("Load", "Warm", "up"), "1");
}

TEST_F(StoreTest, SeparateProgramsWriteAtOnceAndLoseNothing) {
  std::vector<pid_t> kids;
  for (const char* w : {"programA", "programB"}) {
    // The children inherit FERROLINK_ROOT from this process's environment, so they write into this
    // case's store.
    pid_t pid = testing::StartProgram("/proc/self/exe", {}, {std::string("FL_REGISTRY_WRITER=") + w});
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  // Reads go on while the programs write.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(GetAllSettings("Load", "Keys").ok());
  for (pid_t pid : kids) EXPECT_EQ(testing::WaitProgram(pid), 0);
  ExpectAllKeys({"programA", "programB"});
}

// All three threads write through the one process and its store. failed[t] holds each thread's
// count of failed writes.
TEST_F(StoreTest, ThreadsOfOneProcessShareTheStore) {
  std::vector<std::thread> threads;
  std::vector<int> failed(3, 0);
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([t, &failed] { failed[static_cast<size_t>(t)] = WriteKeys("thread" + std::to_string(t)); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed, std::vector<int>(3, 0));
  ExpectAllKeys({"thread0", "thread1", "thread2"});
}

TEST_F(StoreTest, FileThatIsNotADatabaseGivesAClearErrorAndStaysAsItWas) {
  std::string garbage;
  // 200 copies of a 28-byte sentence make 5600 bytes of text where the database file should be.
  for (int i = 0; i < 200; ++i) garbage += "this is no database at all; ";
  WriteFile(StoreFile(), garbage);

  Status s = SaveSetting("SCorvalex", "Conduit", "Info1", "x");
  // Every entry point reports kRegistryCorrupt: settings, keys and CheckStore alike. The save's
  // text names the file path and "not a database". GetSetting falls back to its default, and the
  // file's bytes stay as they were.
  EXPECT_EQ(s.code, kRegistryCorrupt);
  EXPECT_NE(s.text.find(StoreFile().string()), std::string::npos) << s.text;
  EXPECT_NE(s.text.find("not a database"), std::string::npos) << s.text;
  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1", "dflt"), "dflt");
  EXPECT_EQ(ReadSetting("SCorvalex", "Conduit", "Info1").code(), kRegistryCorrupt);
  EXPECT_EQ(GetAllSettings("SCorvalex", "Conduit").code(), kRegistryCorrupt);
  EXPECT_EQ(Key::Open(Hive::kLocalMachine, "SOFTWARE").code(), kRegistryCorrupt);
  EXPECT_EQ(Key::Root(Hive::kLocalMachine).SubKeyNames().code(), kRegistryCorrupt);
  EXPECT_EQ(CheckStore().code, kRegistryCorrupt);
  EXPECT_EQ(ReadFile(StoreFile()), garbage);

  // Once the file is replaced, the store works again in this process.
  std::filesystem::remove(StoreFile());
  // After the file is removed, the next save creates a new store in the same process. The corrupt
  // state therefore does not stick to the process.
  ASSERT_TRUE(SaveSetting("SCorvalex", "Conduit", "Info1", "x").ok());
  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1"), "x");
}

TEST_F(StoreTest, DamagedStoreGivesAClearError) {
  // 400 values of 200 bytes give about 80 KB of data. The file is then surely over 16384 bytes, so
  // cutting it to 8192 drops most pages. CloseStore makes the next call open the cut file anew.
  for (int i = 0; i < 400; ++i)
    ASSERT_TRUE(SaveSetting("App", "Section", "Key" + std::to_string(i), std::string(200, 'v')).ok());
  CloseStore();
  std::string whole = ReadFile(StoreFile());
  ASSERT_GT(whole.size(), 16384u);

  // Cut off most of the pages.
  WriteFile(StoreFile(), whole.substr(0, 8192));
  auto cut = GetAllSettings("App", "Section");
  EXPECT_EQ(cut.code(), kRegistryCorrupt) << cut.status().text;
  EXPECT_EQ(GetSetting("App", "Section", "Key399", "dflt"), "dflt");
  // The store is closed between the two kinds of damage, so the header damage is met by a fresh
  // open.
  CloseStore();

  // Overwrite the file header.
  std::string bad = whole;
  // This overwrites the first 100 bytes, the SQLite file header, with 0xA5. A save must then fail
  // as corrupt and leave those bytes unchanged.
  for (size_t i = 0; i < 100; ++i) bad[i] = static_cast<char>(0xA5);
  WriteFile(StoreFile(), bad);
  EXPECT_EQ(SaveSetting("App", "Section", "Key0", "x").code, kRegistryCorrupt);
  EXPECT_EQ(ReadFile(StoreFile()), bad);
}

TEST_F(StoreTest, DatabaseOfAnotherProgramIsNotTaken) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &db), SQLITE_OK);
  // This builds a valid SQLite file holding one unrelated table. The store must refuse it as "not
  // a registry store" rather than add its own tables.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER, owner TEXT); INSERT INTO accounts VALUES(1, 'x');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  Status s = SaveSetting("A", "B", "C", "D");
  EXPECT_EQ(s.code, kRegistryCorrupt);
  EXPECT_NE(s.text.find("not a registry store"), std::string::npos) << s.text;

  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // sqlite_master still lists exactly one object, so the refused save created nothing in the other
  // database.
  EXPECT_EQ(sqlite3_column_int(q, 0), 1) << "the other program's database was changed";
  sqlite3_finalize(q);
  sqlite3_close(db);
}

TEST_F(StoreTest, StoreLockedPastTheTimeOutGivesTimeoutAndReadsGoOn) {
  ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "0").ok());
  // The virtual clock becomes the default clock for the rest of the case. TearDown sets it back to
  // nullptr.
  fl::base::VirtualClock clock;
  fl::base::SetDefaultClock(&clock);

  // Another program holds the write lock and does not let go.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock on a second connection and keeps it until the COMMIT
  // below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Writes through both the settings and the key layers report kTimeout, with "locked" in the
  // text. A read still returns the committed "0".
  Status s = SaveSetting("Ferrolink", "Debug", "Value", "5397");
  EXPECT_EQ(s.code, kTimeout);
  EXPECT_NE(s.text.find("locked"), std::string::npos) << s.text;
  EXPECT_EQ(Key::Create(Hive::kCurrentUser, "Software\\X").code(), kTimeout);
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value"), "0");

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // Once the other connection commits and closes, the same write succeeds.
  ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "5397").ok());
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value"), "5397");
}

// The store, its WAL and its shared-memory file are the user's alone, in a
// root the user made 0755, whatever the umask; a store others could read is
// narrowed when it is opened.
TEST_F(StoreTest, TheStoreIsTheUsersAloneWhateverTheUmaskAndTheRootsMode) {
  // The root is 0755. umask(0) returns the old mask, which is restored afterwards. Each round
  // deletes all four store files so they are created again under umask 0 and then 022. Every file
  // that exists must be 0600, and at least one must exist.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const mode_t old = ::umask(0);
  for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
    ::umask(mask);
    CloseStore();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(StoreFile().string() + suffix);
    ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "private").ok());
    int seen = 0;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      struct stat st {};
      if (::stat((StoreFile().string() + suffix).c_str(), &st) != 0) continue;
      ++seen;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix << " umask " << mask;
    }
    EXPECT_GE(seen, 1);
  }
  ::umask(old);
  CloseStore();
  // The closed store is widened to 0644. Reopening it through GetSetting must still read the value
  // and narrow the file back to 0600.
  ASSERT_EQ(::chmod(StoreFile().c_str(), 0644), 0);
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value"), "private");
  struct stat st {};
  ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, EachRootHasItsOwnStore) {
  // The store follows FERROLINK_ROOT at each call. Even a read under the other root creates that
  // root's registry.sqlite and finds no value there. Switching back finds "here" again.
  ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "here").ok());
  const base::ScopedTempDir otherDir("fl-registry-");
  const std::filesystem::path& other = otherDir.Path();
  ::setenv("FERROLINK_ROOT", other.c_str(), 1);
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value", "none"), "none");
  EXPECT_TRUE(std::filesystem::exists(other / "registry.sqlite"));
  ::setenv("FERROLINK_ROOT", root_.c_str(), 1);
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value", "none"), "here");
  // The store is closed before otherDir removes the other root at the end of the scope.
  CloseStore();
}

}  // namespace
}  // namespace fl::registry
