// The `hotsync` program end to end: users and conduits from the command
// line, and whole HotSyncs with conduit programs and an in-process conduit
// class, on the real desktop of a root of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/handheld/device.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync_admin/registration.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync_admin/users.h"
#include "platform/registry/keys.h"
#include "platform/hotsync_admin/suite_user_directory.h"

// Passed to posix_spawn, so hotsync and its conduit programs inherit this process's environment,
// including every variable set through ScopedEnv.
extern char** environ;

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
using fl::handheld::Device;
using fl::handheld::FourCC;

// FL_BIN_DIR is supplied by the build: the folder holding hotsync, the helper conduit program and
// the test libraries.
const fs::path kBin = FL_BIN_DIR;

struct Outcome {
  // -1 stays when the spawn failed.
  int code = -1;
  std::string output;  // stdout and stderr
};

class HotSyncProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probeDir_ = root_.Path() / "probe";
    programs_ = root_.Path() / "programs";
    fs::create_directories(probeDir_);
    fs::create_directories(programs_);
    // Held in an optional so the ScopedEnv can be built after root_ gives the folder; it then
    // lives as long as the fixture.
    probeEnv_.emplace("FL_TEST_PROBE_DIR", probeDir_.string());
  }

  // Runs hotsync with the arguments and waits for it.
  Outcome Hotsync(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

  // Starts hotsync with its output in a file; with ownGroup in a process
  // group of its own, as a shell starts a command in a terminal.
  pid_t Spawn(const std::vector<std::string>& args, bool ownGroup = false) {
    std::vector<std::string> argv = {(kBin / "hotsync").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // cargv points into argv's strings, so argv must outlive the posix_spawn call.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const fs::path out = root_.Path() / "hotsync.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each spawn truncates the same file, so the output belongs to the most recent hotsync only,
    // and runs must not overlap.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // stderr is made a copy of stdout, so both streams land in one file in the order they were
    // written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
      // Group id 0 makes hotsync leader of a new group numbered by its own pid, so kill(-pid)
      // reaches that group and not the test.
      posix_spawnattr_setpgroup(&attr, 0);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attr, cargv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Outcome Wait(pid_t pid) {
    Outcome o;
    if (pid <= 0) return o;
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is shown as 128 plus the signal, as shells do: SIGTERM, 15, gives 143.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.output = fl::base::ReadWholeText(root_.Path() / "hotsync.out");
    return o;
  }

  // A conduit program under its own name, with a mode; its full path.
  fs::path Program(const std::string& name, const std::string& mode = "record") {
    const fs::path p = programs_ / name;
    // A symlink under a new name, so the probe's argv[0] file name, and with it its .mode and .out
    // files, is that name.
    fs::create_symlink(kBin / "hotsync_test_conduit", p);
    std::ofstream(probeDir_ / (name + ".mode")) << mode;
    return p;
  }

  void Register(const char* creator, const std::string& client) {
    ConduitInfo c;
    c.creator = CreatorValue(creator);
    // ComConduit.dll with a comClient is how these conduits are registered. The client is either a
    // program path or a ProgID.
    c.libraryFile = "ComConduit.dll";
    c.comClient = client;
    c.displayName = std::string("Test ") + creator;
    RegisterConduit(c);
  }

  // What a probe wrote; empty when it did not run.
  std::map<std::string, std::string> Probe(const std::string& name) {
    std::map<std::string, std::string> values;
    std::ifstream in(probeDir_ / (name + ".out"));
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      // Lines without '=' are skipped; a repeated key keeps its last value.
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

  // A PDB file of a one-record database.
  fs::path MakePdbFile(const std::string& file, const std::string& dbName) {
    const fs::path scratch = root_.Path() / "scratch";
    // The scratch device is created once and reused by later PDB files in the same test.
    if (!Device::IsDeviceFolder(scratch)) Device::Create(scratch);
    auto dev = Device::Open(scratch);
    fl::handheld::LocalID id = 0;
    EXPECT_EQ(dev->CreateDatabase(dbName, FourCC("TEST"), FourCC("DATA"), false, &id), 0);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(dev->ExportImage(id, bytes), 0);
    const fs::path path = root_.Path() / file;
    fl::base::WriteFileAtomic(path, bytes);
    return path;
  }

  void MakeUserAndDevice() {
    user_ = AddUser("Ann");
    deviceFolder_ = Device::FolderForName("dev");
    Device::Create(deviceFolder_);
  }

  fl::base::ScopedRoot root_;
  std::optional<fl::base::ScopedEnv> probeEnv_;
  fs::path probeDir_;
  fs::path programs_;
  HotSyncUser user_;
  fs::path deviceFolder_;
};

TEST_F(HotSyncProgramTest, AProgramConduitGetsTheUserThenItsQueuedFileIsInstalled) {
  MakeUserAndDevice();
  const fs::path transfer = MakePdbFile("Transfer.pdb", "Transfer DB");
  fl::base::ScopedEnv file("FL_TEST_PROBE_QUEUE_FILE", transfer.string());
  fl::base::ScopedEnv db("FL_TEST_PROBE_DBNAME", "Transfer DB");
  // The queue mode makes the probe queue Transfer.pdb during its session. FL_TEST_PROBE_DBNAME
  // lets it report whether that database is already on the device.
  Register("aaaa", Program("Agent.exe", "queue").string());

  // The user is named in another case than it was added with, and is still found.
  auto o = Hotsync({"sync", "--user", "ANN", "--device", "dev", "--sync-type", "1"});
  EXPECT_EQ(o.code, 0) << o.output;
  auto p = Probe("Agent.exe");
  EXPECT_EQ(p["session"], "1");
  EXPECT_EQ(p["user"], "Ann");
  EXPECT_EQ(p["userId"], std::to_string(user_.id));
  EXPECT_EQ(p["userFolder"], fs::absolute(UserFolderPath(user_)).string());
  EXPECT_EQ(p["deviceFolder"], fs::absolute(deviceFolder_).string());
  EXPECT_EQ(p["syncType"], "1");
  EXPECT_EQ(p["deviceOpened"], "1") << p["error"];  // the lock was handed over
  EXPECT_EQ(p["suiteUserId"], std::to_string(user_.id));
  EXPECT_EQ(p["suiteSyncUser"], "Ann");
  // The Suite sees the user folder relative to the data root, here just the user's name.
  EXPECT_EQ(p["suiteSyncFolder"], "Ann");
  EXPECT_EQ(p["dbOnDevice"], "0");  // installed only after the conduits
  EXPECT_EQ(p["queued"], "1");

  auto dev = Device::Open(deviceFolder_);
  EXPECT_NE(dev->FindDatabase("Transfer DB"), 0u);
  // The queue is emptied once its files are installed.
  EXPECT_TRUE(fl::syncsuite::QueuedFiles(user_.folder).empty());
  EXPECT_TRUE(fs::exists(transfer));  // the queue held a copy
  // hotsync removed its session file.
  EXPECT_FALSE(fs::exists(SessionFileFor(std::stoi(p["hotsyncPid"]))));
}

TEST_F(HotSyncProgramTest, AProgIdConduitIsCreatedInProcessAndBegins) {
  MakeUserAndDevice();
  fl::com::RegisterClass("FlTest.HotSyncConduit", kBin / "HotSyncTestClass.dll");
  Register("aaaa", "FlTest.HotSyncConduit");
  // Without --device, the only existing handheld is used.
  auto o = Hotsync({"sync", "--user", "Ann"});  // the only handheld
  EXPECT_EQ(o.code, 0) << o.output;
  EXPECT_NE(o.output.find("BeginProcess returned True"), std::string::npos) << o.output;
  auto p = Probe("class");
  EXPECT_EQ(p["session"], "1");
  EXPECT_EQ(p["user"], "Ann");
  EXPECT_EQ(p["deviceOpened"], "1") << p["error"];
  EXPECT_EQ(p["suiteUserId"], std::to_string(user_.id));
}

TEST_F(HotSyncProgramTest, FailingAndMissingConduitsAreReportedAndTheRunGoesOn) {
  MakeUserAndDevice();
  fl::com::RegisterClass("FlTest.HotSyncConduit", kBin / "HotSyncTestClass.dll");
  // Written before the run so the class probe fails with 3, which becomes COM error 77.
  std::ofstream(probeDir_ / "class.mode") << "fail";
  // Missing.exe is never created; only its path is registered.
  Register("aaaa", (programs_ / "Missing.exe").string());
  Register("bbbb", Program("Failing.exe", "fail").string());
  Register("cccc", "FlTest.HotSyncConduit");
  // An unregistered ProgID, expected in the output as error 429.
  Register("dddd", "No.Such.Class");
  Register("eeee", Program("Good.exe").string());
  const fs::path queued = fl::syncsuite::InstallQueueFolder(user_.folder);
  fs::create_directories(queued);
  // Placed straight into the queue folder. It must be installed despite the failed conduits before
  // it.
  fs::copy_file(MakePdbFile("Late.pdb", "Late DB"), queued / "Late.pdb");

  auto o = Hotsync({"sync", "--user", "Ann", "--device", deviceFolder_.string()});
  // Failures give 1 even though one conduit succeeded.
  EXPECT_EQ(o.code, 1) << o.output;
  for (const char* text : {"Missing.exe is missing", "exited with code 3", "error 77",
                           "error 429", "Conduit \"Test eeee\" ('eeee'): ok",
                           "HotSync completed with errors"}) {
    EXPECT_NE(o.output.find(text), std::string::npos) << text << "\n" << o.output;
  }
  EXPECT_EQ(Probe("Good.exe")["deviceOpened"], "1");
  EXPECT_NE(Device::Open(deviceFolder_)->FindDatabase("Late DB"), 0u);
}

// A conduit program is code: one in a folder others may write (even a
// sticky one, when the program is not this user's), or one others may
// write, is not started, and the report names the folder or file and why.
TEST_F(HotSyncProgramTest, AConduitProgramOthersCouldChangeIsNotStarted) {
  MakeUserAndDevice();
  const fs::path shared = root_.Path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const fs::path inShared = shared / "Shared.exe";
  const fs::path writable = programs_ / "Writable.exe";
  for (const fs::path& p : {inShared, writable}) {
    fs::copy_file(kBin / "hotsync_test_conduit", p);
    std::ofstream(probeDir_ / (p.filename().string() + ".mode")) << "record";
  }
  ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
  Register("aaaa", inShared.string());
  Register("bbbb", writable.string());
  std::vector<std::string> refusals = {shared.string() + ": writable by others",
                                       writable.string() + ": writable by others"};
  // chown to another uid needs root, so the sticky-folder case runs only as root.
  if (::geteuid() == 0) {
    // Another user's program in a sticky folder.
    const fs::path sticky = root_.Path() / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const fs::path theirs = sticky / "Theirs.exe";
    fs::copy_file(kBin / "hotsync_test_conduit", theirs);
    std::ofstream(probeDir_ / "Theirs.exe.mode") << "record";
    // Any uid other than the test's makes the file another user's.
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    Register("cccc", theirs.string());
    refusals.push_back(theirs.string() + ": belongs to another user (uid 4242)");
  }
  Register("dddd", Program("Good.exe").string());
  auto o = Hotsync({"sync", "--user", "Ann", "--device", deviceFolder_.string()});
  EXPECT_EQ(o.code, 1) << o.output;
  for (const std::string& text : refusals) EXPECT_NE(o.output.find(text), std::string::npos) << text << "\n" << o.output;
  // A refused program is never started, so its probe writes no .out file.
  for (const char* name : {"Shared.exe", "Writable.exe", "Theirs.exe"}) EXPECT_TRUE(Probe(name).empty()) << name;
  EXPECT_EQ(Probe("Good.exe")["deviceOpened"], "1");
}

// The same rule holds when a conduit program is registered: one the HotSync
// would refuse is refused with the reason, and nothing is registered.
TEST_F(HotSyncProgramTest, AConduitProgramTheHotSyncWouldRefuseIsNotRegistered) {
  const fs::path shared = root_.Path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const fs::path inShared = shared / "Shared.exe";
  const fs::path writable = programs_ / "Writable.exe";
  for (const fs::path& p : {inShared, writable}) fs::copy_file(kBin / "hotsync_test_conduit", p);
  ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
  struct Case {
    const char* creator;
    fs::path program;
    std::string reason;
  };
  std::vector<Case> cases = {{"aaaa", inShared, shared.string() + ": writable by others"},
                             {"bbbb", writable, writable.string() + ": writable by others"}};
  if (::geteuid() == 0) {
    const fs::path sticky = root_.Path() / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const fs::path theirs = sticky / "Theirs.exe";
    fs::copy_file(kBin / "hotsync_test_conduit", theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    cases.push_back({"cccc", theirs, theirs.string() + ": belongs to another user (uid 4242)"});
  }
  for (const Case& c : cases) {
    auto o = Hotsync({"conduits", "register", "--creator", c.creator, "--client", c.program.string()});
    EXPECT_EQ(o.code, 1) << o.output;
    EXPECT_NE(o.output.find(c.reason), std::string::npos) << c.reason << "\n" << o.output;
    EXPECT_FALSE(FindConduit(CreatorValue(c.creator)).has_value()) << c.creator;
  }
  // A client path ending in a slash is refused with exit code 1.
  EXPECT_EQ(Hotsync({"conduits", "register", "--creator", "dddd", "--client", "Agent.exe/"}).code, 1);
  // A symlink in the test's own programs folder is accepted.
  EXPECT_EQ(Hotsync({"conduits", "register", "--creator", "eeee", "--client", Program("Good.exe").string()}).code, 0);
  EXPECT_TRUE(FindConduit(CreatorValue("eeee")).has_value());
}

TEST_F(HotSyncProgramTest, ASignalCancelsAndTheCancelTextIsAChildOfTheProgressWindow) {
  MakeUserAndDevice();
  // Canceller signals hotsync during its own run; Later, registered after it, must never start.
  Register("aaaa", Program("Canceller.exe", "cancel-self").string());
  Register("bbbb", Program("Later.exe").string());
  auto o = Hotsync({"sync", "--user", "Ann"});
  // 3: cancelled, and nothing failed.
  EXPECT_EQ(o.code, 3) << o.output;
  auto p = Probe("Canceller.exe");
  ASSERT_NE(p["cancelWindowParent"], "none") << o.output;
  EXPECT_EQ(p["cancelWindowParent"], p["progressWindow"]);
  EXPECT_EQ(p["cancelParentParent"], "0");  // the progress window is top-level
  EXPECT_EQ(p["cancelWindowDepth"], "1");
  // No top-level window carries the cancel text; it sits only on the child.
  EXPECT_EQ(p["cancelTopLevelCount"], "0");
  EXPECT_EQ(p["cancelling"], "1");
  EXPECT_TRUE(Probe("Later.exe").empty());  // not started after the cancel
  EXPECT_NE(o.output.find("HotSync cancelled"), std::string::npos) << o.output;
}

// The terminal's Ctrl-C goes to the whole foreground process group: hotsync
// cancels the HotSync, and the conduit program, in a group of its own, is
// not killed but learns of the cancel.
TEST_F(HotSyncProgramTest, CtrlCInTheTerminalCancelsAndLeavesTheConduitRunning) {
  MakeUserAndDevice();
  Register("aaaa", Program("Waiter.exe", "wait-cancel").string());
  // Its own group, so kill(-hs) behaves like a terminal's Ctrl-C. Hotsync starts the conduit in a
  // group of its own, so the conduit is not signalled.
  const pid_t hs = Spawn({"sync", "--user", "Ann"}, true);
  ASSERT_GT(hs, 0);
  const fs::path running = probeDir_ / "Waiter.exe.running";
  // Waits up to 6000 × 10 ms, 60 s, so the signal arrives while the conduit is already waiting.
  for (int i = 0; i < 6000 && !fs::exists(running); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(running));
  ASSERT_EQ(::kill(-hs, SIGINT), 0);
  auto o = Wait(hs);
  EXPECT_EQ(o.code, 3) << o.output;
  auto p = Probe("Waiter.exe");
  EXPECT_EQ(p["cancelling"], "1") << o.output;
  // The conduit ended by itself after seeing the cancel, so it is still reported ok.
  EXPECT_NE(o.output.find("Conduit \"Test aaaa\" ('aaaa'): ok"), std::string::npos) << o.output;
}

TEST_F(HotSyncProgramTest, CancelAfterZeroSkipsTheConduits) {
  MakeUserAndDevice();
  Register("aaaa", Program("Good.exe").string());
  // "0" cancels before the first conduit, so none is started.
  auto o = Hotsync({"sync", "--user", "Ann", "--cancel-after", "0"});
  EXPECT_EQ(o.code, 3) << o.output;
  EXPECT_TRUE(Probe("Good.exe").empty());
  EXPECT_NE(o.output.find("not run: the HotSync was cancelled"), std::string::npos) << o.output;
}

TEST_F(HotSyncProgramTest, AHandheldFolderThatIsNoneIsNamedFirstInTheError) {
  MakeUserAndDevice();
  // A sibling of the device folder that was never created.
  const fs::path missing = deviceFolder_.parent_path() / "missing";
  auto o = Hotsync({"sync", "--user", "Ann", "--device", missing.string()});
  EXPECT_EQ(o.code, 1) << o.output;
  // The error names the folder right after the program name and ends the line.
  EXPECT_NE(o.output.find("hotsync: " + missing.string() + ": not a handheld folder\n"),
            std::string::npos)
      << o.output;
}

TEST_F(HotSyncProgramTest, UsersConduitsAndClassesFromTheCommandLine) {
  auto o = Hotsync({"users", "add", "Zoë", "--id", "5"});
  EXPECT_EQ(o.code, 0) << o.output;
  // User names compare without case, so "zoë" duplicates "Zoë" and is refused with 1.
  EXPECT_EQ(Hotsync({"users", "add", "zoë"}).code, 1);
  o = Hotsync({"users", "list"});
  EXPECT_NE(o.output.find("5\tZoë\t"), std::string::npos) << o.output;
  EXPECT_EQ(Hotsync({"users", "remove", "ZOë"}).code, 0);
  // A second remove finds no user and exits 1.
  EXPECT_EQ(Hotsync({"users", "remove", "Zoë"}).code, 1);

  o = Hotsync({"conduits", "register", "--creator", "memo", "--client", "/x/Agent.exe", "--name",
               "Memo", "--property", "5=3", "--property", "10=ten"});
  EXPECT_EQ(o.code, 0) << o.output;
  auto info = GetConduitInfo(CreatorValue("memo"));
  EXPECT_EQ(info.libraryFile, "ComConduit.dll");
  EXPECT_EQ(info.property5, 3);
  EXPECT_EQ(info.property10, "ten");
  o = Hotsync({"conduits", "list"});
  // The listing shows property5 but not property10.
  EXPECT_EQ(o.output, "creator\tlibrary\tclient\tname\tproperty5\n"
                      "memo\tComConduit.dll\t/x/Agent.exe\tMemo\t3\n");
  // A creator longer than four characters is refused.
  EXPECT_EQ(Hotsync({"conduits", "register", "--creator", "toolong", "--client", "x"}).code, 1);
  EXPECT_EQ(Hotsync({"conduits", "remove", "memo"}).code, 0);
  EXPECT_EQ(Hotsync({"conduits", "remove", "memo"}).code, 1);

  // A C conduit: its library by absolute path, configured through its entry.
  const std::string probe = std::string(FL_BIN_DIR) + "/HotSyncTestCConduit.dll";
  EXPECT_EQ(Hotsync({"conduits", "register", "--creator", "QLCn", "--library", probe}).code, 0);
  o = Hotsync({"conduits", "configure", "QLCn"});
  EXPECT_EQ(o.code, 0) << o.output;
  // The configure command prints the entry's result and both preference values the probe fills in.
  EXPECT_EQ(o.output, "ConfigureConduit returned 0; preferences 7 9\n");
  // A relative C library is a usage error, 2, while a relative class library below gives 1.
  EXPECT_EQ(Hotsync({"conduits", "register", "--creator", "QLCx", "--library", "relative.dll"}).code, 2);
  EXPECT_EQ(Hotsync({"conduits", "remove", "QLCn"}).code, 0);

  EXPECT_EQ(Hotsync({"classes", "register", "A.B", "/lib/a.dll"}).code, 0);
  EXPECT_EQ(Hotsync({"classes", "list"}).output, "A.B\t/lib/a.dll\tFlComCreateObject\n");
  EXPECT_EQ(Hotsync({"classes", "register", "A.B", "relative.dll"}).code, 1);

  // Missing arguments, a negative --cancel-after, unknown options and unknown commands all give 2.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {"users"}, {"users", "add"}, {"sync"}, {"sync", "--user"},
        {"sync", "--user", "Ann", "--cancel-after", "-1"}, {"sync", "--user", "Ann", "--bogus", "1"},
        {"frobnicate", "x"}}) {
    EXPECT_EQ(Hotsync(bad).code, 2) << (bad.empty() ? "" : bad[0]);
  }
  o = Hotsync({"sync", "--user", "Nobody"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.output.find("no HotSync user named \"Nobody\""), std::string::npos) << o.output;
}

TEST_F(HotSyncProgramTest, EveryCommandThatChangesOrRunsSomethingRegistersTheProgram) {
  using fl::registry::Hive;
  using fl::registry::Key;
  const std::string program = fs::canonical(kBin / "hotsync").string();
  // Yields HotSyncPath only when the version key and the manager key exist too. Otherwise it
  // yields "<incomplete>", which never equals the program path.
  auto registered = [] {
    auto core = Key::Open(Hive::kCurrentUser, std::string(kPalmDesktopUserKey) + "\\Core");
    std::string path = core ? core->QueryText("HotSyncPath").value_or("") : "";
    bool version = Key::Open(Hive::kLocalMachine,
                             std::string(kPalmDesktopMachineKey) + "\\" + kHotSyncVersionKey).ok();
    bool manager = Key::Open(Hive::kCurrentUser,
                             std::string(kPalmDesktopUserKey) + "\\" + kHotSyncManagerSubKey).ok();
    return version && manager ? path : std::string("<incomplete>");
  };
  // Deletes both trees before each command, so every command has to write them afresh.
  auto forget = [] {
    Key::Delete(Hive::kCurrentUser, kPalmDesktopUserKey);
    Key::Delete(Hive::kLocalMachine, kPalmDesktopMachineKey);
  };
  const std::vector<std::vector<std::string>> changing = {
      {"users", "add", "Ann"},
      {"users", "remove", "Ann"},
      {"conduits", "register", "--creator", "memo", "--client", "/x/Agent.exe"},
      {"conduits", "remove", "memo"},
      {"classes", "register", "A.B", "/lib/a.dll"},
      {"classes", "remove", "A.B"},
      {"sync", "--user", "Nobody"},  // fails after registering: no such user
  };
  for (const auto& command : changing) {
    forget();
    auto o = Hotsync(command);
    EXPECT_EQ(registered(), program) << command[0] << " " << command[1] << "\n" << o.output;
  }
  forget();
  for (const std::vector<std::string>& reading :
       {std::vector<std::string>{"users", "list"}, {"conduits", "list"}, {"classes", "list"}}) {
    EXPECT_EQ(Hotsync(reading).code, 0);
  }
  // With no command writing first, the user key must still be absent after the three listings.
  EXPECT_FALSE(Key::Open(Hive::kCurrentUser, kPalmDesktopUserKey).ok()) << "a listing writes nothing";
}

}  // namespace
}  // namespace fl::hotsync
