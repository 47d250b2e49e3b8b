/*
 * Tests the conduit administration object against two backends. ConduitAdminTest runs it over real
 * conduit registrations inside a ScopedRoot, while FailingManagerTest swaps in FakeConduitManager,
 * which fails chosen operations on demand and logs each change it makes as text. Both fixtures
 * hand the admin a RecordingStarter, so programs it would launch are only recorded; one test
 * passes nullptr instead to reach the real, checked start. The free helpers read the
 * settings-store sections the admin writes and turn a thrown ComError into a comparable value.
 * StoreWriteLock makes store writes fail, so the tests can reach the paths where saving a value
 * fails.
 */
#include "platform/base/testing/temp.h"
// Conduit administration against HotSync Manager's real registrations in a
// root of the test's own, and against a failing conduit manager.
#include "synccontrol/conduit_admin.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/settings.h"
#include "platform/registry/store.h"
#include "platform/hotsync_admin/suite_error.h"
#include "synccontrol/tests/fake_conduit_manager.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
namespace hs = fl::hotsync;
using Op = FakeConduitManager::Op;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The magic number ChangeMainCreator demands as its second argument; a four-character creator with
// any other value raises "Wrong Creator String Magic Number".
constexpr int32_t kGuard = kChangeCreatorGuard;

// A snapshot of a ComError's number, source and description. The defaulted equality lets EXPECT_EQ
// compare a whole error in one step.
struct Raised {
  int32_t number = 0;
  std::string source, description;
  bool operator==(const Raised&) const = default;
};
// Lets gtest print a Raised in a failure message as the number, the source and the quoted
// description.
std::ostream& operator<<(std::ostream& os, const Raised& r) {
  return os << r.number << " " << r.source << ": \"" << r.description << "\"";
}

// Runs f and returns what it raised as ComError, or nullopt if it returned normally. An exception
// of any other type is not caught here, so it reaches gtest and fails the test.
template <class F>
std::optional<Raised> RaisedBy(F&& f) {
  try {
    f();
  } catch (const fl::com::ComError& e) {
    return Raised{e.Number(), e.Source(), e.Description()};
  }
  return std::nullopt;
}

// A failed read is itself a test failure and yields nullopt, the same as a missing key. Callers
// can therefore compare against nullopt to mean "absent".
std::optional<std::string> Setting(std::string_view app, std::string_view section,
                                   std::string_view key) {
  auto r = fl::registry::ReadSetting(app, section, key);
  EXPECT_TRUE(r.ok()) << r.status().text;
  return r.ok() ? *r : std::nullopt;
}
// The Mains section holds the recorded agent creator under CRIDV9Exe and the remembered backup
// conduit under BackCnduit.
std::optional<std::string> Mains(std::string_view key) {
  return Setting("SCorvalex", "Mains", key);
}
// The Disable section holds the saved records of disabled conduits, one key per property.
std::optional<std::string> Disabled(std::string_view key) {
  return Setting("SCorvalex", "Disable", key);
}
// StrtPrc keys are the conduit name followed by the parent text, e.g. "Orders|HOST45292.5".
std::optional<std::string> StartEntry(std::string_view key) {
  return Setting("Ferrolink", "StrtPrc", key);
}
// Counts every key in the Disable section; a failed read counts as 0.
std::size_t DisableRecords() {
  auto all = fl::registry::GetAllSettings("SCorvalex", "Disable");
  return all.ok() ? all->size() : 0;
}

// Builds a registration with ComConduit.dll as its library, the given client and display name.
// Every other property stays at its default, so comparing with Registered checks that nothing else
// was set.
ConduitRecord Conduit(const char* creator, std::string client, std::string name = "") {
  ConduitRecord r;
  r.creator = hs::CreatorValue(creator);
  r.libraryFile = "ComConduit.dll";
  r.comClient = std::move(client);
  r.displayName = std::move(name);
  return r;
}

// Ends with a separator so that program names can be appended directly.
std::string SystemDir() { return fl::base::SystemFolder().string() + "/"; }

// The registration ChangeMainCreator is expected to leave: the agent program in the system folder,
// with property 5 set to 0.
ConduitRecord AgentConduit(const char* creator) {
  ConduitRecord r = Conduit(creator, SystemDir() + "FerrolinkExe.exe", "Ferrolink Activex");
  r.property5 = 0;
  return r;
}
// The settings conduit as ChangeMainCreator writes it under P0BA, with property 5 set to 3.
ConduitRecord SettingsConduit() {
  ConduitRecord r = Conduit("P0BA", "FerrolinkPrefs.CNotify", "Ferrolink Settings");
  r.property5 = 3;
  return r;
}

// Conduit administration over HotSync Manager's registrations.
class ConduitAdminTest : public ::testing::Test {
 protected:
  // Goes through the real manager, so the registration lands in the test's own root.
  void Register(const ConduitRecord& r) { manager_->Register(r); }
  // The registered creators as text, in the order ListConduitCreators returns them.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int32_t c : hs::ListConduitCreators()) out.push_back(hs::CreatorText(c));
    return out;
  }
  // nullopt when FindConduit misses. Otherwise it returns the full record through Info, so a test
  // can compare every field at once.
  std::optional<ConduitRecord> Registered(const char* creator) {
    if (!hs::FindConduit(hs::CreatorValue(creator))) return std::nullopt;
    return manager_->Info(hs::CreatorValue(creator));
  }

  // Declared first, so the root is in place before the members below are constructed and is torn
  // down after them.
  fl::base::ScopedRoot root_;
  // The real manager is wrapped by admin_, which needs it built first; that holds because members
  // initialise in declaration order.
  std::unique_ptr<ConduitManager> manager_ = MakeHotSyncConduitManager();
  RecordingStarter starter_;
  // Built from manager_ and starter_, both declared above it.
  ConduitAdmin admin_{manager_.get(), &starter_};
};

// Conduit administration over a conduit manager that fails on demand.
class FailingManagerTest : public ::testing::Test {
 protected:
  // Declared first, so the root exists while fake_ and admin_ live.
  fl::base::ScopedRoot root_;
  // Tests set its failing, conduits and backup fields directly and read back the changes it
  // logged.
  FakeConduitManager fake_;
  RecordingStarter starter_;
  // Reaches the fake only through the ConduitManager interface, the same interface as the real
  // manager.
  ConduitAdmin admin_{&fake_, &starter_};
};

// Holds the settings store's write lock as another program would, so that
// every write times out (on a virtual clock) while reads go on.
class StoreWriteLock {
 public:
  // Saving a setting first makes sure the store file exists before SQLite opens it. The virtual
  // clock becomes the default, so a writer's wait for the lock times out without real waiting.
  // BEGIN IMMEDIATE then takes the write lock: other connections can still read but cannot write
  // until COMMIT.
  StoreWriteLock() {
    EXPECT_TRUE(fl::registry::SaveSetting("Test", "Store", "Made", "1").ok());
    fl::base::SetDefaultClock(&clock_);
    EXPECT_EQ(sqlite3_open(fl::base::RegistryStorePath().c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Works in reverse order: the commit releases the lock, the connection closes, and the default
  // clock is reset.
  ~StoreWriteLock() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    fl::base::SetDefaultClock(nullptr);
  }

 private:
  // Owned here and installed as the default clock until the destructor removes it, so it must
  // outlive that use.
  fl::base::VirtualClock clock_;
  sqlite3* db_ = nullptr;
};

// ---- Z_ChangeMainCreatorForConduit ------------------------------------------

TEST_F(ConduitAdminTest, ChangeCreatorRefusesABadCreatorOrGuardAndChangesNothing) {
  // A registration that a refused call must leave in place.
  Register(Conduit("aaaa", "Corvalex.CNotify"));
  // Each case must raise -789 from "Change Creator" with the given description.
  const struct {
    std::string creator;
    int32_t guard;
    const char* description;
  } cases[] = {
      {"abc", kGuard, "Wrong Creator String"},
      {"abcde", kGuard, "Wrong Creator String"},
      {"", kGuard, "Wrong Creator String"},
      {"ab\xE2\x82\xAC", kGuard, "Wrong Creator String"},  // "ab€": three characters
      {"abc", 1, "Wrong Creator String"},                   // the length is checked first
      {"memo", kGuard + 1, "Wrong Creator String Magic Number"},
      {"memo", 0, "Wrong Creator String Magic Number"},
  };
  // Each call passes "0" as the previously recorded creator.
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedBy([&] { admin_.ChangeMainCreator(c.creator, c.guard, "0"); }),
              (Raised{-789, "Change Creator", c.description}))
        << c.creator;
  }
  // After every refusal no registration changed, nothing was started, no creator was recorded and
  // no apply was requested.
  EXPECT_THAT(Listed(), ElementsAre("aaaa"));
  EXPECT_TRUE(starter_.started.empty());
  EXPECT_EQ(Mains("CRIDV9Exe"), std::nullopt);
  EXPECT_EQ(hs::GetControlCounts().applied, 0u);
}

// The old class under any letter case, and the agent program under any folder, separator or case,
// are removed; other conduits stay.
TEST_F(ConduitAdminTest, ChangeCreatorLeavesOneAgentConduitAndTheSettingsConduit) {
  Register(Conduit("aaaa", "Corvalex.CNotify"));                  // the old class
  Register(Conduit("bbbb", "/old/system/FerrolinkExe.exe"));      // an old install
  Register(Conduit("cccc", "C:\\Palm\\FERROLINKEXE.EXE"));        // any separator, any case
  Register(Conduit("dddd", "corvalex.cnotify"));
  Register(Conduit("keep", "Other.CNotify", "Keep me"));
  Register(Conduit("P0BA", "Old.Settings", "Old settings"));
  ConduitRecord memo = Conduit("memo", "/opt/memo/MemoConduit", "Memo Pad");
  // A property the agent registration lacks, so the check on memo below shows the old registration
  // was replaced whole, not merged.
  memo.property2 = "own";
  Register(memo);

  // The return value is the creator now recorded.
  EXPECT_EQ(admin_.ChangeMainCreator("memo", kGuard, "0"), "memo");

  // aaaa, bbbb, cccc and dddd are gone, P0BA holds the new settings registration, and keep is
  // untouched.
  EXPECT_THAT(Listed(), ElementsAre("P0BA", "keep", "memo"));
  EXPECT_EQ(Registered("P0BA"), SettingsConduit());
  EXPECT_EQ(Registered("memo"), AgentConduit("memo"));
  EXPECT_EQ(Registered("keep"), Conduit("keep", "Other.CNotify", "Keep me"));
  // The settings program is started exactly once, from the system folder, with /REGSERVER.
  EXPECT_THAT(starter_.started,
              ElementsAre(ElementsAre(SystemDir() + "Brannoc.exe", "/REGSERVER")));
  // One call requests exactly one apply.
  EXPECT_EQ(hs::GetControlCounts().applied, 1u);
  EXPECT_EQ(Mains("CRIDV9Exe"), "memo");
  // The static accessor reads the same entry that Mains("CRIDV9Exe") reads.
  EXPECT_EQ(ConduitAdmin::RecordedCreator(), "memo");

  // A new creator moves the agent: the registration under "memo" goes.
  EXPECT_EQ(admin_.ChangeMainCreator("\xC3\xBF" "abc", kGuard, "memo"), "\xC3\xBF" "abc");
  EXPECT_THAT(Listed(), ElementsAre("P0BA", "keep", "\xC3\xBF" "abc"));
  EXPECT_EQ(Registered("\xC3\xBF" "abc"), AgentConduit("\xC3\xBF" "abc"));
  EXPECT_EQ(Mains("CRIDV9Exe"), "\xC3\xBF" "abc");
  // Each successful change requests one more apply.
  EXPECT_EQ(hs::GetControlCounts().applied, 2u);
}

// A settings program that the rule of code refuses (writable by others, or
// another user's) is not run, and the refusal is said on standard error;
// the agent is still registered.
TEST(ChangeCreatorRefusal, ARefusedSettingsProgramIsSaidAndTheAgentStillRegistered) {
  // Not a fixture test, so it makes its own root; the system folder below lies inside it.
  fl::base::ScopedRoot root;
  const fs::path brannoc = fl::base::SystemFolder() / "Brannoc.exe";
  const fs::path ran = root.Path() / "brannoc-ran";
  {
    // The script would create `ran` if it ever ran.
    std::ofstream out(brannoc.string());
    out << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
  }
  // 0757 gives the owner read, write and execute, the group read and execute, and others read,
  // write and execute.
  ASSERT_EQ(::chmod(brannoc.c_str(), 0757), 0);  // writable by others
  auto manager = MakeHotSyncConduitManager();
  ConduitAdmin admin(manager.get(), nullptr);  // the real, checked start

  ::testing::internal::CaptureStderr();
  // The refusal does not stop the call: it still returns the new creator.
  EXPECT_EQ(admin.ChangeMainCreator("memo", kGuard, "0"), "memo");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, HasSubstr(brannoc.string()));
  EXPECT_THAT(said, HasSubstr("writable by others"));
  EXPECT_FALSE(fs::exists(ran));  // refused before anything of it ran
  // The agent registration is made even though the settings program never ran.
  EXPECT_TRUE(hs::FindConduit(hs::CreatorValue("memo")).has_value());
}

// The creator has four characters, yet it has no creator value, so registering it fails.
TEST_F(ConduitAdminTest, ChangeCreatorThatCannotBeRegisteredRecordsNothing) {
  // Four characters, but not of the code page: no creator value exists.
  fl::registry::SaveSetting("SCorvalex", "Mains", "CRIDV9Exe", "calc");
  // The third argument, "calc", comes back because nothing new was recorded.
  EXPECT_EQ(admin_.ChangeMainCreator("\xE2\x98\x83\xE2\x98\x83\xE2\x98\x83\xE2\x98\x83", kGuard,
                                     "calc"),
            "calc");
  EXPECT_EQ(Mains("CRIDV9Exe"), "calc");
  EXPECT_THAT(Listed(), ElementsAre("P0BA"));  // the steps before still ran
  // The settings program was still started once.
  EXPECT_EQ(starter_.started.size(), 1u);
}

// Each case gives the failing operations, whether the new creator ends up recorded, and the change
// log expected. Failed operations are absent from the log. With no failures, the stale class
// registration aaaa is removed, each of P0BA and calc is removed and then registered, and the call
// ends with an apply.
TEST_F(FailingManagerTest, ChangeCreatorGoesOnPastFailuresAndRecordsOnlyARegistration) {
  fake_.Add(Conduit("aaaa", "Corvalex.CNotify"));
  const struct {
    std::set<Op> failing;
    bool recorded;
    std::vector<std::string> changes;
  } cases[] = {
      {{}, true, {"remove aaaa", "remove P0BA", "register P0BA", "remove calc", "register calc",
                  "apply"}},
      {{Op::kCreators}, true, {"remove P0BA", "register P0BA", "remove calc", "register calc",
                               "apply"}},
      {{Op::kInfo, Op::kRemove}, true, {"register P0BA", "register calc", "apply"}},
      {{Op::kRegister}, false, {"remove aaaa", "remove P0BA", "remove calc", "apply"}},
      {{Op::kCreators, Op::kRemove, Op::kRegister, Op::kApply}, false, {}},
  };
  // Every case starts from the same state: aaaa registered, an empty log and starter, and no
  // recorded creator.
  for (const auto& c : cases) {
    fake_.conduits.clear();
    fake_.Add(Conduit("aaaa", "Corvalex.CNotify"));
    fake_.changes.clear();
    fake_.failing = c.failing;
    starter_.started.clear();
    fl::registry::DeleteSetting("SCorvalex", "Mains", "CRIDV9Exe");
    starter_.fail = true;  // a missing settings program changes nothing either

    // When the agent registration fails, the previous creator "was" comes back and nothing is
    // written.
    EXPECT_EQ(admin_.ChangeMainCreator("calc", kGuard, "was"), c.recorded ? "calc" : "was");
    EXPECT_EQ(fake_.changes, c.changes);
    // The start of the settings program is attempted exactly once per call, even though it fails.
    EXPECT_EQ(starter_.started.size(), 1u);
    // The recorded entry is written only when the agent registration succeeded, whatever else
    // failed.
    EXPECT_EQ(Mains("CRIDV9Exe"), c.recorded ? std::optional<std::string>("calc") : std::nullopt);
  }
}

// With the creator conversion failing, no conduit is removed or registered; only the apply is
// requested, and "0" comes back unchanged.
TEST_F(FailingManagerTest, ChangeCreatorWithoutTheUtilityObjectRegistersNoAgent) {
  syncsuite::Faults().FailAlways(syncsuite::Call::kUtilityCreatorValue);
  EXPECT_EQ(admin_.ChangeMainCreator("calc", kGuard, "0"), "0");
  // The injected fault is cleared right after the call, before the assertions.
  syncsuite::Faults().Clear();
  EXPECT_EQ(fake_.changes, std::vector<std::string>{"apply"});
  EXPECT_EQ(Mains("CRIDV9Exe"), std::nullopt);
}

// ---- IsAgentConduitRegistered -------------------------------------------------

TEST_F(ConduitAdminTest, AgentRegistrationIsRecognisedByItsProgramAndAStaleOneRemoved) {
  // Each case gives the client text (empty means the agent registration as this control makes it),
  // the expected answer, and whether the registration survives the call. A path to the agent
  // program counts under any folder or case. A bare program name does not count. Registrations of
  // the old class, with any prefix, suffix or case, are removed as stale.
  const struct {
    const char* client;
    bool registered;
    bool kept;
  } cases[] = {
      {"", true, true},  // the agent as this control registers it
      {"C:\\Windows\\System32\\ferrolinkexe.EXE", true, true},
      {"/elsewhere/FerrolinkExe.exe", true, true},
      {"FerrolinkExe.exe", false, true},  // no folder: not the agent program
      {"Corvalex.CNotify", false, false},
      {"My.Corvalex.CNOTIFY.2", false, false},
      {"Other.CNotify", false, true},
  };
  // Each case registers over the previous memo registration.
  for (const auto& c : cases) {
    ConduitRecord r = *c.client ? Conduit("memo", c.client) : AgentConduit("memo");
    Register(r);
    EXPECT_EQ(admin_.IsAgentConduitRegistered("memo"), c.registered) << c.client;
    EXPECT_EQ(Registered("memo").has_value(), c.kept) << c.client;
  }
  // With the registration gone, the answer is false.
  hs::RemoveConduit(hs::CreatorValue("memo"));
  EXPECT_FALSE(admin_.IsAgentConduitRegistered("memo"));  // nothing registered
  // Neither the "0" used as "no creator" elsewhere nor any creator that is not four characters is
  // recognised.
  for (const char* bad : {"0", "", "abc", "abcde"}) {
    EXPECT_FALSE(admin_.IsAgentConduitRegistered(bad)) << bad;
  }
}

// Any failure turns the answer false instead of raising an error.
TEST_F(FailingManagerTest, AgentRegistrationIsFalseOnAnyFailure) {
  fake_.Add(AgentConduit("memo"));
  EXPECT_TRUE(admin_.IsAgentConduitRegistered("memo"));
  fake_.failing = {Op::kInfo};
  EXPECT_FALSE(admin_.IsAgentConduitRegistered("memo"));
  fake_.failing = {};
  // An injected failure of the creator conversion.
  syncsuite::Faults().FailNth(syncsuite::Call::kUtilityCreatorValue);
  EXPECT_FALSE(admin_.IsAgentConduitRegistered("memo"));
  syncsuite::Faults().Clear();
  // A stale class registration whose removal fails: the answer is still false.
  fake_.Add(Conduit("memo", "Corvalex.CNotify"));
  fake_.failing = {Op::kRemove};
  EXPECT_FALSE(admin_.IsAgentConduitRegistered("memo"));
  // The failed removal left no entry in the log.
  EXPECT_TRUE(fake_.changes.empty());
}

// ---- the start-program entry ----------------------------------------------------

TEST_F(ConduitAdminTest, StartProgramEntryFollowsTheConduitName) {
  // Keys are formed as the name followed by this parent text.
  const std::string parent = "|HOST45292.5";
  // No name: nothing to read, and a path cannot be set.
  EXPECT_EQ(admin_.AutoStartExeName("", parent), "");
  // Setting a path with no name raises -2789 from "Ferrolink".
  EXPECT_EQ(RaisedBy([&] { admin_.SetAutoStartExeName("", parent, "/opt/host"); }),
            (Raised{-2789, "Ferrolink", "Set The Property 'AutoStartConduitName' First "}));
  // The refused call wrote nothing.
  EXPECT_TRUE(fl::registry::GetAllSettings("Ferrolink", "StrtPrc")->empty());

  // "|" would split the key: it becomes a blank.
  std::string name = admin_.RenameAutoStartConduit("", parent, "  My|Sync|  ");
  // The name is trimmed before bars are replaced: "  My|Sync|  " trims to "My|Sync|", which
  // becomes "My Sync ", keeping one trailing blank.
  EXPECT_EQ(name, "My Sync ");
  EXPECT_EQ(admin_.AutoStartExeName(name, parent), "");
  // The path is trimmed before it is stored.
  admin_.SetAutoStartExeName(name, parent, "  /opt/host/run  ");
  // The key joins the name and the parent: "My Sync " followed by "|HOST45292.5".
  EXPECT_EQ(StartEntry("My Sync |HOST45292.5"), "/opt/host/run");
  EXPECT_EQ(admin_.AutoStartExeName(name, parent), "/opt/host/run");
  // Another control's entry has another parent.
  EXPECT_EQ(admin_.AutoStartExeName(name, "|HOST45292.6"), "");

  // A rename moves the entry; a change of letter case only keeps it.
  name = admin_.RenameAutoStartConduit(name, parent, "Orders");
  // The entry under the old key is gone.
  EXPECT_EQ(StartEntry("My Sync |HOST45292.5"), std::nullopt);
  EXPECT_EQ(StartEntry("Orders|HOST45292.5"), "/opt/host/run");
  name = admin_.RenameAutoStartConduit(name, parent, "ORDERS");
  EXPECT_EQ(name, "ORDERS");
  // The entry written under "Orders" is still found under "ORDERS".
  EXPECT_EQ(admin_.AutoStartExeName(name, parent), "/opt/host/run");

  // An empty path removes the entry.
  admin_.SetAutoStartExeName(name, parent, "   ");
  // The stored key still reads "Orders", the spelling it was written under.
  EXPECT_EQ(StartEntry("Orders|HOST45292.5"), std::nullopt);
  EXPECT_EQ(admin_.AutoStartExeName(name, parent), "");

  // Renaming a name without an entry writes nothing; "0" reads as empty.
  name = admin_.RenameAutoStartConduit(name, parent, "Other");
  EXPECT_TRUE(fl::registry::GetAllSettings("Ferrolink", "StrtPrc")->empty());
  // An entry written by hand holding "0".
  fl::registry::SaveSetting("Ferrolink", "StrtPrc", "Other" + parent, "0");
  EXPECT_EQ(admin_.AutoStartExeName(name, parent), "");
}

// Blanking a name with an entry removes the entry instead of leaving it unreachable.
TEST_F(ConduitAdminTest, StartProgramEntryGoesWithAnEmptiedName) {
  const std::string parent = "|HOST45292.5";
  // The name is given directly here, without renaming first.
  admin_.SetAutoStartExeName("Orders", parent, "/opt/host/run");
  // A blank new name comes back as "".
  EXPECT_EQ(admin_.RenameAutoStartConduit("Orders", parent, "  "), "");
  // Neither under the old key nor under the parent alone, where nothing
  // could read or remove it again.
  EXPECT_TRUE(fl::registry::GetAllSettings("Ferrolink", "StrtPrc")->empty());
}

// ---- the backup conduit ----------------------------------------------------------

TEST_F(ConduitAdminTest, BackupConduitIsSwitchedOffAndBackOnce) {
  // The dummy is recognised by its program in the system folder.
  const std::string dummy = SystemDir() + "DummyBackup.exe";
  // State 0 asks whether the dummy is in place; at first it is not.
  EXPECT_FALSE(admin_.SetBackupConduitState(0));

  // State 2 puts the dummy in place and remembers the backup conduit it replaced.
  EXPECT_FALSE(admin_.SetBackupConduitState(2));
  EXPECT_EQ(hs::GetBackupConduit(), dummy);
  EXPECT_EQ(Mains("BackCnduit"), "bakcn20.dll");
  // One switch asks for one restart of the conduit manager.
  EXPECT_TRUE(admin_.SetBackupConduitState(0));
  EXPECT_EQ(hs::GetControlCounts().restarts, 1u);

  // With the dummy already in place, the remembered value is not overwritten by the dummy's own
  // path.
  admin_.SetBackupConduitState(2);  // already in place: nothing happens
  EXPECT_EQ(hs::GetControlCounts().restarts, 1u);
  EXPECT_EQ(Mains("BackCnduit"), "bakcn20.dll");

  // State 1 puts the remembered conduit back and asks for a restart with flags 0.
  admin_.SetBackupConduitState(1);
  EXPECT_EQ(hs::GetBackupConduit(), "bakcn20.dll");
  EXPECT_EQ(hs::GetControlCounts().restarts, 2u);
  EXPECT_EQ(hs::GetControlCounts().lastRestartFlags, 0);
  // Called here while the dummy is not in place.
  admin_.SetBackupConduitState(5);  // not in place: nothing happens
  EXPECT_EQ(hs::GetControlCounts().restarts, 2u);

  // The conduit the dummy replaced comes back.
  hs::SetBackupConduit("MyBackup.dll");
  admin_.SetBackupConduitState(2);
  EXPECT_EQ(Mains("BackCnduit"), "MyBackup.dll");
  // -1 restores here, just as 1 does.
  admin_.SetBackupConduitState(-1);
  EXPECT_EQ(hs::GetBackupConduit(), "MyBackup.dll");
}

// A missing, empty or blank remembered value each restores the default, bakcn20.dll.
TEST_F(ConduitAdminTest, BackupRestoreWithoutARememberedConduitTakesTheDefault) {
  for (const std::optional<std::string>& remembered : {std::optional<std::string>(),
                                                      std::optional<std::string>(""),
                                                      std::optional<std::string>("  ")}) {
    if (remembered) {
      fl::registry::SaveSetting("SCorvalex", "Mains", "BackCnduit", *remembered);
    } else {
      fl::registry::DeleteSetting("SCorvalex", "Mains", "BackCnduit");
    }
    // A dummy in another folder and in other letter case still counts as the dummy.
    hs::SetBackupConduit("/somewhere/dummybackup.EXE");
    EXPECT_TRUE(admin_.SetBackupConduitState(0));
    admin_.SetBackupConduitState(1);
    EXPECT_EQ(hs::GetBackupConduit(), "bakcn20.dll");
  }
}

TEST_F(FailingManagerTest, BackupConduitIsNeverReplacedByTheDummyUnlessItIsRemembered) {
  // An unreadable or empty backup conduit: nothing to remember.
  fake_.failing = {Op::kBackup};
  EXPECT_FALSE(admin_.SetBackupConduitState(0));
  EXPECT_FALSE(admin_.SetBackupConduitState(2));
  fake_.failing = {};
  // An empty backup conduit is not remembered and not replaced.
  fake_.backup = "";
  EXPECT_FALSE(admin_.SetBackupConduitState(2));
  EXPECT_TRUE(fake_.changes.empty());
  EXPECT_EQ(Mains("BackCnduit"), std::nullopt);

  // The settings store cannot remember it.
  fake_.backup = "MyBackup.dll";
  {
    // With the store locked, nothing can be remembered, so the dummy is not switched in.
    StoreWriteLock lock;
    admin_.SetBackupConduitState(2);
  }
  EXPECT_TRUE(fake_.changes.empty());
  EXPECT_EQ(fake_.backup, "MyBackup.dll");

  // A failed switch still asks for the restart; nothing throws.
  fake_.failing = {Op::kSetBackup, Op::kRestart};
  // A failed switch and a failed restart both return false without raising an error.
  EXPECT_FALSE(admin_.SetBackupConduitState(2));
  fake_.failing = {Op::kSetBackup};
  EXPECT_FALSE(admin_.SetBackupConduitState(2));
  // Only the restart of the second call is logged: failed operations are not, and it carries flags
  // 0.
  EXPECT_EQ(fake_.changes, std::vector<std::string>{"restart 0"});
}

// ---- the index-based HS_ methods ----------------------------------------------------

TEST_F(ConduitAdminTest, IndexQueriesReadTheCachedList) {
  // A library file of its own, so the file-name query is seen to read the library property.
  ConduitRecord date = Conduit("date", "Date.CNotify", "Date Book");
  date.libraryFile = "DateConduit.dll";
  Register(date);
  Register(Conduit("addr", "/opt/addr", "Address"));
  Register(SettingsConduit());

  // No list cached yet: the first query counts first.
  EXPECT_EQ(admin_.HS_ConduitGetCreator(0), "P0BA");
  // The list is ordered as the creators are listed: P0BA, addr, date.
  EXPECT_EQ(admin_.HS_ConduitGetCount(), 3);
  // Indexes from the count upward give empty texts rather than an error.
  const struct {
    int32_t index;
    const char *creator, *name, *file;
  } cases[] = {
      {0, "P0BA", "Ferrolink Settings", "ComConduit.dll"},
      {1, "addr", "Address", "ComConduit.dll"},
      {2, "date", "Date Book", "DateConduit.dll"},
      {3, "", "", ""},  // the count itself is past the end
      {1000, "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admin_.HS_ConduitGetCreator(c.index), c.creator) << c.index;
    EXPECT_EQ(admin_.HS_ConduitGetDispLayName(c.index), c.name) << c.index;
    EXPECT_EQ(admin_.HS_ConduitGetFileName(c.index), c.file) << c.index;
  }
  // A negative index raises error 9 from "Ferrolink" for all three queries.
  const Raised subscript{9, "Ferrolink", "Subscript out of range"};
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetCreator(-1); }), subscript);
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetDispLayName(-1); }), subscript);
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetFileName(INT32_MIN); }), subscript);

  // A conduit registered since is seen after the next count.
  Register(Conduit("zzzz", "Z.CNotify", "Zed"));
  // The cached list still holds three entries until the count refreshes it.
  EXPECT_EQ(admin_.HS_ConduitGetCreator(3), "");
  EXPECT_EQ(admin_.HS_ConduitGetCount(), 4);
  EXPECT_EQ(admin_.HS_ConduitGetCreator(3), "zzzz");
  // A listed conduit removed since is the conduit manager's error.
  hs::RemoveConduit(hs::CreatorValue("zzzz"));
  // The fourth entry is still listed after its removal, so the manager's not-registered error
  // reaches the caller unchanged.
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetDispLayName(3); })->number,
            hs::kErrConduitNotRegistered);
}

// Even with no conduits, index 0 gives "" while -1 raises error 9.
TEST_F(ConduitAdminTest, IndexQueriesOfNoConduits) {
  EXPECT_EQ(admin_.HS_ConduitGetCount(), 0);
  EXPECT_EQ(admin_.HS_ConduitGetCreator(0), "");
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetCreator(-1); })->number, 9);
}

// Manager failures reach the caller as the fake's own error, with its number, source and
// description.
TEST_F(FailingManagerTest, ConduitManagerFailuresOfTheQueriesReachTheHost) {
  fake_.Add(Conduit("date", "Date.CNotify", "Date Book"));
  const Raised failed{FakeConduitManager::kFailure, "fake", "the conduit manager failed"};
  fake_.failing = {Op::kCreators};
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetCount(); }), failed);
  // No list is cached yet, so the file-name query lists creators first and fails with that
  // listing.
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetFileName(0); }), failed);
  fake_.failing = {Op::kInfo};
  // The creator query also fails when Info fails.
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetCreator(0); }), failed);
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetDispLayName(0); }), failed);
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetFileName(0); }), failed);
  // A failed creator-to-text conversion breaks only the creator query; the display-name query
  // still answers.
  fake_.failing = {Op::kCreatorText};
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitGetCreator(0); }), failed);
  EXPECT_EQ(admin_.HS_ConduitGetDispLayName(0), "Date Book");

  // Apply and restart answer 0 whatever happens.
  fake_.failing = {Op::kApply, Op::kRestart};
  EXPECT_EQ(admin_.HS_ConduitApply(), 0);
  EXPECT_EQ(admin_.HS_RestartHotSyncMgr(), 0);
  fake_.failing = {};
  EXPECT_EQ(admin_.HS_ConduitApply(), 0);
  EXPECT_EQ(admin_.HS_RestartHotSyncMgr(7), 0);
  // Only the successful calls are logged; the restart carries the flags passed in, 7.
  EXPECT_EQ(fake_.changes, (std::vector<std::string>{"apply", "restart 7"}));
}

// The real manager's counters show one apply and two restarts, the last with flags 7.
TEST_F(ConduitAdminTest, ApplyAndRestartReachHotSyncManager) {
  EXPECT_EQ(admin_.HS_ConduitApply(), 0);
  EXPECT_EQ(admin_.HS_RestartHotSyncMgr(), 0);
  EXPECT_EQ(admin_.HS_RestartHotSyncMgr(7), 0);
  const auto counts = hs::GetControlCounts();
  EXPECT_EQ(counts.applied, 1u);
  EXPECT_EQ(counts.restarts, 2u);
  EXPECT_EQ(counts.lastRestartFlags, 7);
}

// ---- HS_ConduitDisable and HS_ConduitEnable -------------------------------------------

ConduitRecord EveryPropertyDistinct(const char* creator) {
  // Every property differs, so any mix-up of properties while saving or restoring shows up as a
  // mismatch.
  ConduitRecord r;
  r.creator = hs::CreatorValue(creator);
  r.property2 = "two";
  r.property3 = "three";
  r.libraryFile = "MemoConduit.dll";
  r.property5 = -5;
  r.displayName = "Memo Pad";
  r.comClient = "/opt/memo/conduit";
  r.property8 = "eight";
  r.property9 = "nine|9";
  r.property10 = "ten";
  return r;
}

TEST_F(ConduitAdminTest, DisableSavesTheRegistrationAndEnableRestoresIt) {
  const ConduitRecord memo = EveryPropertyDistinct("memo");
  Register(memo);
  Register(Conduit("date", "Date.CNotify"));

  // 1 means disabled: the registration is removed and its record saved.
  EXPECT_EQ(admin_.HS_ConduitDisable("memo"), 1);
  EXPECT_THAT(Listed(), ElementsAre("date"));
  // Each key is "A", then the creator, then a digit, and D marks the record as disabled with "-1".
  // The trailing comments give the property each digit holds; for example, Amemo3 holds property
  // 10, "ten".
  const struct {
    const char* key;
    std::string value;
  } saved[] = {
      {"AmemoD", "-1"},
      {"Amemo0", "/opt/memo/conduit"},                      // 7
      {"Amemo1", std::to_string(hs::CreatorValue("memo"))},  // 1
      {"Amemo2", "two"},                                    // 2
      {"Amemo3", "ten"},                                    // 10
      {"Amemo4", "Memo Pad"},                               // 6
      {"Amemo5", "MemoConduit.dll"},                        // 4
      {"Amemo6", "three"},                                  // 3
      {"Amemo7", "eight"},                                  // 8
      {"Amemo8", "nine|9"},                                 // 9
      {"Amemo9", "-5"},                                     // 5
  };
  for (const auto& s : saved) EXPECT_EQ(Disabled(s.key), s.value) << s.key;
  // Eleven keys: the D flag plus ten property digits.
  EXPECT_EQ(DisableRecords(), 11u);
  // The count sees only the remaining date conduit.
  EXPECT_EQ(admin_.HS_ConduitGetCount(), 1);

  // Enabling restores the registration exactly and sets D to "0".
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 1);
  EXPECT_EQ(Registered("memo"), memo);
  EXPECT_EQ(Disabled("AmemoD"), "0");
  EXPECT_EQ(Disabled("Amemo4"), "Memo Pad");  // the saved values stay
  // A second enable answers 0, because D is no longer "-1".
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 0);
}

TEST_F(ConduitAdminTest, DisableAndEnableRefuseWhatTheyCannotDo) {
  Register(SettingsConduit());
  Register(Conduit("memo", "Memo.CNotify"));
  // The settings conduit is refused and answers 0.
  EXPECT_EQ(admin_.HS_ConduitDisable("P0BA"), 0);  // the settings conduit stays
  EXPECT_EQ(admin_.HS_ConduitDisable("none"), 0);
  EXPECT_EQ(admin_.HS_ConduitEnable("none"), 0);
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 0);  // never disabled
  EXPECT_THAT(Listed(), ElementsAre("P0BA", "memo"));
  // None of these calls saved a record.
  EXPECT_EQ(DisableRecords(), 0u);
  // A creator that is not four characters is the conduit manager's error.
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitDisable("abc"); })->number, hs::kErrBadCreator);
  // A hand-written disabled record under "abc", so that enable gets as far as converting the
  // creator.
  fl::registry::SaveSetting("SCorvalex", "Disable", "AabcD", "-1");
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitEnable("abc"); })->number, hs::kErrBadCreator);
  EXPECT_THAT(Listed(), ElementsAre("P0BA", "memo"));
}

TEST_F(ConduitAdminTest, CreatorsThatDifferInCaseKeepTheirOwnRecords) {
  // The record key is built without regard to letter case, so "abcd" and "ABCD" share "AabcdD".
  const ConduitRecord lower = EveryPropertyDistinct("abcd");
  ConduitRecord upper = Conduit("ABCD", "Upper.CNotify", "Upper");
  Register(lower);
  Register(upper);
  EXPECT_EQ(admin_.HS_ConduitDisable("abcd"), 1);
  // "ABCD" shares the record "AabcdD": its registration is kept, not saved
  // over the disabled one.
  EXPECT_EQ(admin_.HS_ConduitDisable("ABCD"), 0);
  // The refused disable left the upper-case registration in place.
  EXPECT_EQ(Registered("ABCD"), upper);
  // The shared record belongs to "abcd", so enabling "ABCD" is refused.
  EXPECT_EQ(admin_.HS_ConduitEnable("ABCD"), 0);
  EXPECT_EQ(Registered("ABCD"), upper);
  EXPECT_EQ(admin_.HS_ConduitEnable("abcd"), 1);
  EXPECT_EQ(Registered("abcd"), lower);
  // Once enabled again, the other creator may use the record.
  EXPECT_EQ(admin_.HS_ConduitDisable("ABCD"), 1);
  EXPECT_EQ(admin_.HS_ConduitEnable("ABCD"), 1);
  EXPECT_EQ(Registered("ABCD"), upper);
}

TEST_F(ConduitAdminTest, EnableTakesWhatTheRecordHolds) {
  // A record written by hand: missing digits read as empty texts, a digit
  // "9" that is no number leaves property 5 at 0.
  fl::registry::SaveSetting("SCorvalex", "Disable", "AmemoD", "-1");
  fl::registry::SaveSetting("SCorvalex", "Disable", "Amemo0", "Memo.CNotify");
  fl::registry::SaveSetting("SCorvalex", "Disable", "Amemo9", "three");
  // Only the client from digit 0 is set; every other text is empty and property 5 stays 0.
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 1);
  ConduitRecord expected;
  expected.creator = hs::CreatorValue("memo");
  expected.comClient = "Memo.CNotify";
  EXPECT_EQ(Registered("memo"), expected);

  fl::registry::SaveSetting("SCorvalex", "Disable", "AmemoD", "-1");
  // Surrounding blanks do not stop " 42 " from reading as 42.
  fl::registry::SaveSetting("SCorvalex", "Disable", "Amemo9", " 42 ");
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 1);
  EXPECT_EQ(Registered("memo")->property5, 42);
}

TEST_F(FailingManagerTest, DisableKeepsTheRegistrationWhenItsRecordCannotBeSaved) {
  fake_.Add(EveryPropertyDistinct("memo"));
  {
    // With the store locked the record cannot be saved, so disable answers 0 and keeps the
    // registration.
    StoreWriteLock lock;
    EXPECT_EQ(admin_.HS_ConduitDisable("memo"), 0);
  }
  EXPECT_EQ(fake_.conduits.size(), 1u);
  EXPECT_EQ(Disabled("AmemoD"), std::nullopt);

  // A registration that cannot be removed is not reported as disabled.
  fake_.failing = {Op::kRemove};
  EXPECT_EQ(admin_.HS_ConduitDisable("memo"), 0);
  EXPECT_EQ(Disabled("AmemoD"), std::nullopt);
  // An enabled record left from before; a failed disable leaves its D value at "0".
  fl::registry::SaveSetting("SCorvalex", "Disable", "AmemoD", "0");
  EXPECT_EQ(admin_.HS_ConduitDisable("memo"), 0);
  EXPECT_EQ(Disabled("AmemoD"), "0");
  EXPECT_EQ(fake_.conduits.size(), 1u);
}

TEST_F(FailingManagerTest, FailuresOfDisableAndEnable) {
  fake_.Add(EveryPropertyDistinct("memo"));
  const Raised failed{FakeConduitManager::kFailure, "fake", "the conduit manager failed"};
  // A failure of the creator conversion, the listing or Info each raises the fake's error from
  // disable.
  for (Op op : {Op::kCreatorValue, Op::kCreators, Op::kInfo}) {
    fake_.failing = {op};
    EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitDisable("memo"); }), failed);
  }
  fake_.failing = {};
  // Without failures, the same registration is disabled.
  ASSERT_EQ(admin_.HS_ConduitDisable("memo"), 1);

  fake_.failing = {Op::kCreatorValue};
  EXPECT_EQ(RaisedBy([&] { admin_.HS_ConduitEnable("memo"); }), failed);
  // A failed registration answers 0 and keeps D at "-1", so a later enable can retry.
  fake_.failing = {Op::kRegister};
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 0);
  EXPECT_EQ(Disabled("AmemoD"), "-1");
  fake_.failing = {};
  EXPECT_EQ(admin_.HS_ConduitEnable("memo"), 1);
  // The retried enable restores every property.
  EXPECT_EQ(fake_.conduits.begin()->second, EveryPropertyDistinct("memo"));
}

// ---- the detached start ---------------------------------------------------------

TEST(DetachedStarterTest, StartsAProgramOnItsOwnAndDoesNotWaitForIt) {
  // The script waits for `go`, so Start is seen to return before the program does anything. It
  // then takes field 6 of /proc/$$/stat, the session id, and the targets of fds 0 and 1. It writes
  // to a temporary file and renames it, so the test never reads half-written output.
  fl::base::ScopedTempDir dir;
  const fs::path go = dir.Path() / "go", out = dir.Path() / "out";
  const std::string script =
      "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; "
      "set -- $(cat /proc/$$/stat); "
      "echo $$ $6 $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) > '" + out.string() +
      ".tmp'; mv '" + out.string() + ".tmp' '" + out.string() + "'";
  auto starter = MakeDetachedStarter();
  starter->Start({"/bin/sh", "-c", script});  // returns while the program waits
  EXPECT_THROW(starter->Start({"sh", "-c", "true"}), std::exception);  // never searched on PATH
  // A path that does not exist throws at start.
  EXPECT_THROW(starter->Start({dir.Path().string() + "/missing"}), std::exception);

  std::ofstream(go.string()).put('x');
  // Waits up to 2000 × 5 ms, that is 10 seconds, for the output.
  for (int i = 0; i < 2000 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(out));
  int pid = 0, session = 0;
  std::string in, stdOut;
  std::ifstream(out.string()) >> pid >> session >> in >> stdOut;
  EXPECT_NE(session, ::getsid(0));
  // A session id equal to the pid means the program leads a session of its own, unlike the test's.
  EXPECT_EQ(session, pid);  // a session of its own
  // Standard input and output both point to /dev/null.
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(stdOut, "/dev/null");
  // Reaped once it ends: no zombie stays behind.
  for (int i = 0; i < 2000 && fs::exists("/proc/" + std::to_string(pid)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Checked after up to 10 seconds of polling.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace fl::synccontrol::testing

namespace fl::synccontrol {
// gtest uses this function to print a ConduitRecord in failure messages, showing the creator as
// text and each property by number. It sits in ConduitRecord's namespace so that
// argument-dependent lookup finds it.
void PrintTo(const ConduitRecord& r, std::ostream* os) {
  *os << "{" << fl::hotsync::CreatorText(r.creator) << " 2=\"" << r.property2 << "\" 3=\""
      << r.property3 << "\" 4=\"" << r.libraryFile << "\" 5=" << r.property5 << " 6=\""
      << r.displayName << "\" 7=\"" << r.comClient << "\" 8=\"" << r.property8 << "\" 9=\""
      << r.property9 << "\" 10=\"" << r.property10 << "\"}";
}
}  // namespace fl::synccontrol
