// The root folder: where it is, which folders are made private, and which
// folders are refused.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/root.h"
#include "platform/base/testing/temp.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

// The owner handed to a file or link with lchown to make it another user's. Only uid 0 may do
// that, so the cases that need it are skipped otherwise.
constexpr uid_t kOtherUid = 4242;

// Returns the permission and special bits (setuid, setgid, sticky) of the path itself, not of a
// link's target, since lstat does not follow links. A failed lstat records a failure and yields 0
// from the zeroed stat.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Runs chmod after mkdir so the mode is exactly `mode` whatever the umask; mkdir alone could mask
// out bits such as 0755's group and other bits. An ASSERT here ends only this helper, not the
// calling test.
void MakeFolder(const fs::path& p, mode_t mode) {
  ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// The environment of one call: the three variables that name the root.
class RootTest : public ::testing::Test {
 protected:
  // Points FERROLINK_ROOT at `root`. emplace destroys the previous ScopedEnv before building the
  // new one, so each call replaces the last instead of stacking.
  void Use(const fs::path& root) { root_.emplace("FERROLINK_ROOT", root.string()); }

  ScopedTempDir dir_{"ferrolink-roottest-"};
  // Unsets FERROLINK_ROOT and XDG_DATA_HOME for each test, so the caller's environment cannot
  // choose the root.
  ScopedEnv noRoot_{"FERROLINK_ROOT", std::nullopt};
  // Declared after noRoot_ so it is destroyed first, and noRoot_ then restores the variable as it
  // was before the test.
  std::optional<ScopedEnv> root_;
  ScopedEnv xdg_{"XDG_DATA_HOME", std::nullopt};
};

// Each mode gets its own root. None of these modes lets the group or others write, so every root
// is accepted; 01755 must even keep its sticky bit.
TEST_F(RootTest, AnExistingRootKeepsItsModeAndOnlyCreatedFoldersArePrivate) {
  for (mode_t mode : {0755, 0750, 0711, 0700, 01755}) {
    SCOPED_TRACE(mode);
    const fs::path root = dir_.Path() / ("root" + std::to_string(mode));
    MakeFolder(root, mode);
    MakeFolder(root / "system", 0755);
    Use(root);
    EXPECT_EQ(RootFolder(), root);
    EXPECT_EQ(SystemFolder(), root / "system");
    EXPECT_EQ(RuntimeFolder(), root / "run");
    // These calls are made for their side effect: each creates its folder (tmp, hotsync, handheld)
    // under the root.
    TempFolder();
    HotSyncDataRoot();
    HandheldFolder();
    EXPECT_EQ(ModeOf(root), mode) << "the root keeps its mode";
    EXPECT_EQ(ModeOf(root / "system"), 0755u) << "an existing folder keeps its mode";
    for (const char* made : {"run", "tmp", "hotsync", "handheld"}) EXPECT_EQ(ModeOf(root / made), 0700u) << made;
  }
}

// The trailing slash given in FERROLINK_ROOT is absent from what RootFolder returns. Every folder
// created on the way, not only the root, must come out 0700.
TEST_F(RootTest, AMissingRootIsCreatedPrivateWithItsMissingParents) {
  const fs::path root = dir_.Path() / "a" / "b" / "ferrolink";
  Use(root.string() + "/");
  EXPECT_EQ(RootFolder(), root);
  for (const fs::path& p : {dir_.Path() / "a", dir_.Path() / "a" / "b", root}) EXPECT_EQ(ModeOf(p), 0700u) << p;
}

// With both variables unset by the fixture, HOME decides the root. Then XDG_DATA_HOME wins over
// HOME, and FERROLINK_ROOT wins over both. The changing results show that RootFolder reads the
// environment again on each call.
TEST_F(RootTest, TheRootFollowsFerrolinkRootThenXdgDataHomeThenHome) {
  ScopedEnv home("HOME", (dir_.Path() / "home").string());
  EXPECT_EQ(RootFolder(), dir_.Path() / "home" / ".local" / "share" / "ferrolink");
  EXPECT_EQ(ModeOf(dir_.Path() / "home" / ".local"), 0700u);
  {
    ScopedEnv xdg("XDG_DATA_HOME", (dir_.Path() / "data").string());
    EXPECT_EQ(RootFolder(), dir_.Path() / "data" / "ferrolink");
    Use(dir_.Path() / "mine");
    EXPECT_EQ(RootFolder(), dir_.Path() / "mine");
  }
}

// A folder that the root or one of its private folders must not be, made by
// `plant` inside a fresh root folder `root`.
struct Refusal {
  const char* what;
  bool needsUidZero;  // to hand a file to another user
  // Makes the bad folder or file inside the fresh 0700 root before `ask` runs.
  std::function<void(const fs::path& root)> plant;
  // The folder call that must throw RootError for this case.
  std::function<fs::path()> ask;
  const char* refused;  // the folder the error names, relative to the root ("" for the root)
};

TEST_F(RootTest, AFolderOfAnotherUserOrThatOthersMayWriteIsRefusedByName) {
  // Uses lchown rather than chown so that a link itself would change owner; here it is used on the
  // root and on the tmp folder.
  const auto chown = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kOtherUid, kOtherUid), 0) << p; };
  // The sticky bit does not save a root that everyone may write. A file standing where a folder
  // belongs, and a link to a folder others may write, are refused under the planted name, not the
  // link's target.
  const Refusal cases[] = {
      {"root writable by the group", false, [](const fs::path& r) { ASSERT_EQ(::chmod(r.c_str(), 0770), 0); },
       RootFolder, ""},
      {"root writable by everyone, as /tmp", false, [](const fs::path& r) { ASSERT_EQ(::chmod(r.c_str(), 01777), 0); },
       RootFolder, ""},
      {"root of another user", true, chown, RootFolder, ""},
      {"run folder writable by others", false, [](const fs::path& r) { MakeFolder(r / "run", 0702); },
       RuntimeFolder, "run"},
      {"system folder writable by the group", false, [](const fs::path& r) { MakeFolder(r / "system", 0775); },
       SystemFolder, "system"},
      {"tmp folder of another user", true,
       [&](const fs::path& r) {
         // Made private first, so that its owner is the only thing wrong with it.
         MakeFolder(r / "tmp", 0700);
         chown(r / "tmp");
       },
       TempFolder, "tmp"},
      {"handheld folder that is a file", false,
       [](const fs::path& r) { ASSERT_EQ(::close(::creat((r / "handheld").c_str(), 0600)), 0); }, HandheldFolder,
       "handheld"},
      {"hotsync folder linked to a folder that others may write", false,
       [](const fs::path& r) { ASSERT_EQ(::symlink("/tmp", (r / "hotsync").c_str()), 0); }, HotSyncDataRoot,
       "hotsync"},
  };
  const bool uidZero = ::geteuid() == 0;
  int i = 0;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUidZero && !uidZero) continue;  // only uid 0 can hand a folder to another user
    // Numbered roots keep each case's planted folder apart from the others'.
    const fs::path root = dir_.Path() / ("r" + std::to_string(i++));
    MakeFolder(root, 0700);
    c.plant(root);
    // An empty `refused` names the root itself; `*c.refused` tests for that empty string.
    const fs::path refused = *c.refused ? root / c.refused : root;
    // The mode is taken before the call to prove the refused folder is not changed to make it
    // acceptable.
    const mode_t before = ModeOf(refused);
    Use(root);
    try {
      c.ask();
      ADD_FAILURE() << "not refused";
    } catch (const RootError& e) {
      EXPECT_EQ(e.Folder(), refused);
      // rfind at position 0 checks that the message starts with the folder's path followed by ":
      // ", e.g. "<root>/run: ...".
      EXPECT_EQ(std::string(e.what()).rfind(refused.string() + ": ", 0), 0u) << e.what();
    }
    EXPECT_EQ(ModeOf(refused), before) << "a refused folder is left as it was";
  }
}

TEST_F(RootTest, ARootLinkIsFollowedOnlyWhenItIsNoOtherUsersLink) {
  const fs::path target = dir_.Path() / "target";
  MakeFolder(target, 0700);
  const fs::path link = dir_.Path() / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  Use(link);
  // The root is the link's path as given, not its resolved target, yet folders made under it land
  // in the target.
  EXPECT_EQ(RootFolder(), link) << "a link of this user leads to the root";
  RuntimeFolder();
  EXPECT_TRUE(fs::is_directory(target / "run"));

  if (::geteuid() != 0) GTEST_SKIP() << "only uid 0 can plant a link as another user";
  // Another user's link, even to a folder of ours, is never followed: that
  // user could point it elsewhere at any time.
  ASSERT_EQ(::lchown(link.c_str(), kOtherUid, kOtherUid), 0);
  try {
    RootFolder();
    ADD_FAILURE() << "another user's link was followed";
  } catch (const RootError& e) {
    EXPECT_EQ(e.Folder(), link);
    // The message must say the link belongs to another user, not merely that access failed.
    EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
  }
}

// Runs the probe program as user `uid` with only `env` as its environment;
// returns its exit status and what it printed.
std::pair<int, std::string> Probe(uid_t uid, const std::vector<std::string>& env) {
  int fds[2];
  // O_CLOEXEC on both ends keeps them out of the child. The dup2 action below copies the write end
  // to stdout, and that copy does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, "pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const std::string uidText = std::to_string(uid);
  // The probe's path comes from the FL_BASE_ROOT_PROBE macro. The const_casts only fit
  // posix_spawn's char* arrays.
  std::vector<char*> argv = {const_cast<char*>(FL_BASE_ROOT_PROBE), const_cast<char*>("--uid"),
                             const_cast<char*>(uidText.c_str()), nullptr};
  std::vector<char*> envp;
  std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0";  // leak checks need /proc, closed after setuid
  envp.push_back(noLeakCheck.data());
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[512];
  // The loop reaches end of file only once the child exits, because the parent's own write end was
  // closed just above. It is skipped when spawning failed.
  for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  // Checked only after both pipe ends are closed, so a failed spawn leaks no descriptor.
  if (rc != 0) return {-1, "cannot start the probe"};
  int status = 0;
  ::waitpid(pid, &status, 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Gives the exit code only for a normal exit. A child killed by a signal yields -1, as do pipe
  // and spawn failures.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(RootWithoutHome, TheHomeComesFromThePasswordEntryNeverFromTheTemporaryFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only uid 0 can run the probe as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || !nobody->pw_dir || !*nobody->pw_dir) GTEST_SKIP() << "no user \"nobody\" here";
  const std::string home = nobody->pw_dir;
  // "nobody"'s home usually does not exist and cannot be made: the error
  // names it, proof that the root was looked for there.
  auto [code, out] = Probe(nobody->pw_uid, {"PATH=/usr/bin:/bin"});
  // The probe's environment has no HOME. Either it printed "root <this path>", or it exited with 1
  // and an error starting with nobody's home; both show the home was taken from the password
  // entry.
  const std::string expected = (fs::path(home) / ".local" / "share" / "ferrolink").string();
  if (code == 0) {
    EXPECT_EQ(out, "root " + expected);
  } else {
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(out.rfind("error " + home, 0), 0u) << out;
  }
}

TEST(RootWithoutHome, AUserWithoutHomeIsToldToSetFerrolinkRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only uid 0 can run the probe as another user";
  // Takes the first uid from 54321 upward that has no password entry, so the probe runs as a user
  // with no home at all.
  uid_t unknown = 54321;
  while (::getpwuid(unknown)) ++unknown;
  auto [code, out] = Probe(unknown, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("no home folder"), std::string::npos) << out;
  EXPECT_NE(out.find("FERROLINK_ROOT"), std::string::npos) << out;

  // XDG_DATA_HOME (or FERROLINK_ROOT) still names a root without a home.
  ScopedTempDir dir;
  // The folder is handed to the unknown user so it passes the owner check when the probe, running
  // as that user, creates ferrolink in it.
  ASSERT_EQ(::chown(dir.Path().c_str(), unknown, unknown), 0);
  auto [code2, out2] = Probe(unknown, {"XDG_DATA_HOME=" + dir.Path().string()});
  EXPECT_EQ(code2, 0) << out2;
  EXPECT_EQ(out2, "root " + (dir.Path() / "ferrolink").string());
}

}  // namespace
}  // namespace fl::base
