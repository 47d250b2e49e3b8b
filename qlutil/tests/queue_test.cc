// The command ring, the session fields and the wait counter inside one
// process (the exports as a caller sees them).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::QlutilTest;
namespace fs = std::filesystem;

// Calls the library's exports inside this process against a fresh runtime for each test, and
// checks their results together with the message-box texts that the fixture's sink captures. Take
// wraps the long take call and fills a Taken, whose fields start at sentinel values so a test can
// tell an output that was written from one left alone. The table tests call Restart between cases,
// so each case gets a new shared block and an empty box list. The shared-block tests also read the
// segment's state and file directly, and plant obstacles in the runtime folder before the library
// loads again.
struct Taken {
  int32_t result = 0;
  // No take in these tests writes -99, so the value shows that an output was left untouched.
  int32_t type = -99;
  std::string file;
  uint32_t creator = 0;
  // The address 1 is neither null nor a real text, so an untouched plugin output can be told apart
  // from both.
  const char* plugin = reinterpret_cast<const char*>(1);
  int32_t options = -99, major = -99, minor = -99;
};

// buf is filled with 'x' first, so a missing terminator would show up as trailing x's. The file
// text is copied only on a nonzero result, because an empty take leaves buf alone.
Taken Take() {
  Taken t;
  char buf[1040];
  std::memset(buf, 'x', sizeof buf);
  t.result = QL_GetNextCommandEx(&t.type, buf, sizeof buf, &t.creator, &t.plugin, &t.options, &t.major, &t.minor);
  if (t.result) t.file = buf;
  return t;
}

class QueueTest : public QlutilTest {};

TEST_F(QueueTest, FreshQueueIsEmptyAndGivesBackOneCommandOnce) {
  Taken empty = Take();
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.type, -99) << "an empty take writes no output";
  EXPECT_EQ(empty.options, -99);

  // The trailing 1, 3 and 5 go in as the three numbers of the Ex call and come back as options,
  // major and minor, in that order.
  ASSERT_EQ(QL_AddToCommandQueueEx(7, "/data/app.dud", 0x41424344, nullptr, 1, 3, 5), 1);
  Taken t = Take();
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.type, 7);
  EXPECT_EQ(t.file, "/data/app.dud");
  EXPECT_EQ(t.creator, 0x41424344u);
  EXPECT_EQ(t.options, 1);
  EXPECT_EQ(t.major, 3);
  EXPECT_EQ(t.minor, 5);
  // One take removes the command, so the ring is empty again afterwards.
  EXPECT_EQ(Take().result, 0);
  // An ordinary add and take show no message box.
  EXPECT_THAT(BoxTexts(), IsEmpty());
}

// The ring takes exactly 512 commands; add number 513 is refused with 0.
TEST_F(QueueTest, RingHolds512AndKeepsOrderAcrossTheWrap) {
  for (int i = 0; i < 512; ++i)
    ASSERT_EQ(QL_AddToCommandQueue(1, ("f" + std::to_string(i)).c_str()), 1) << i;
  EXPECT_EQ(QL_AddToCommandQueue(1, "overflow"), 0);
  EXPECT_THAT(BoxTexts(), IsEmpty()) << "a full ring shows no box";

  // Taking f0 frees exactly one slot, so after f512 the ring is full again and the second overflow
  // is refused.
  EXPECT_EQ(Take().file, "f0");
  ASSERT_EQ(QL_AddToCommandQueue(1, "f512"), 1);  // lands in slot 0: the ring has wrapped
  EXPECT_EQ(QL_AddToCommandQueue(1, "overflow"), 0);
  // The order survives the wrap: the takes yield f1 through f512, and f512 comes last from slot 0.
  for (int i = 1; i <= 512; ++i) {
    Taken t = Take();
    ASSERT_EQ(t.result, 1) << i;
    ASSERT_EQ(t.file, "f" + std::to_string(i));
  }
  EXPECT_EQ(Take().result, 0);

  // A drained ring starts again at slot 0.
  const SharedQueueState& s = Runtime::Current().Segment().State();
  // A readIndex of -1 marks the drained ring.
  EXPECT_EQ(s.readIndex, -1);
  // Type 6 needs no file. The add lands in slot 0, after which readIndex points at it and
  // writeIndex at slot 1, the next free slot.
  ASSERT_EQ(QL_AddToCommandQueue(6, nullptr), 1);
  EXPECT_EQ(s.readIndex, 0);
  EXPECT_EQ(s.writeIndex, 1);
}

// One row of the add-check table: the inputs, the expected return value and the exact box texts,
// in the order they are shown.
struct AddCase {
  const char* name;
  int32_t type;
  const char* file;
  uint32_t creator;
  int32_t result;
  std::vector<std::string> boxes;
};

TEST_F(QueueTest, AddChecksRefuseWithTheirBoxesAndChangeNothing) {
  const std::string k1010 = "Quillet DLL Error 1010: Unknown command type given to QL_AddToCommandQueue!";
  const std::string k1020 = "Quillet DLL Error 1020: Bad filename passed to QL_AddToCommandQueue!";
  const std::string k1040 = "Quillet DLL Error 1040: Bad Creator ID specified.";
  // 259 characters is the longest name accepted and 260 the shortest refused, as the two name rows
  // check.
  const std::string name259(259, 'n'), name260(260, 'n');
  // Types 0, -1, 10 and 11 are refused with 1010. Types 7 and 8 refuse creator 0, and only type 6
  // may leave out its file. A row with both a creator and a file problem shows the creator box
  // first, then the file box.
  const std::vector<AddCase> cases = {
      {"type 0", 0, "a.dud", 1, 0, {k1010}},
      {"type -1", -1, "a.dud", 1, 0, {k1010}},
      {"type 10", 10, "a.dud", 1, 0, {k1010}},
      {"type 11", 11, "a.dud", 1, 0, {k1010}},
      {"type 6 without file", 6, nullptr, 0, 1, {}},
      {"type 7 creator 0", 7, "a.dud", 0, 0, {k1040}},
      {"type 7 creator 0 no file", 7, nullptr, 0, 0, {k1040, k1020}},
      {"type 8 creator 0", 8, "t.mdb", 0, 0, {k1040}},
      {"type 1 no file", 1, nullptr, 1, 0, {k1020}},
      {"type 9 no file", 9, nullptr, 1, 0, {k1020}},
      {"name of 259", 1, name259.c_str(), 1, 1, {}},
      {"name of 260", 1, name260.c_str(), 1, 0, {k1020}},
      {"type 6 name of 260", 6, name260.c_str(), 1, 0, {k1020}},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();  // a fresh block for each case
    // Every case passes a null plug-in and zero trailing numbers, so only the type, file and
    // creator vary.
    EXPECT_EQ(QL_AddToCommandQueueEx(c.type, c.file, c.creator, nullptr, 0, 0, 0), c.result);
    EXPECT_EQ(BoxTexts(), c.boxes);
    // A take right after the add shows whether anything was queued: a refused add leaves the ring
    // empty, and an accepted one yields exactly that command.
    Taken t = Take();
    EXPECT_EQ(t.result, c.result) << "a refused command is not queued";
    // The file is compared only for accepted cases that have one; type 6 without a file has no
    // text to compare.
    if (c.result && c.file) {
      EXPECT_EQ(t.file, c.file);
    }
  }
}

TEST_F(QueueTest, PluginNameOfTableCommandsIsRefusedWhenTooLongAndIgnoredOtherwise) {
  const std::string plugin260(260, 'p');
  // For types 3 and 8, a 260-character plug-in text is refused with one box each, two boxes in
  // total.
  EXPECT_EQ(QL_AddToCommandQueueEx(3, "t.mdb", 1, plugin260.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(QL_AddToCommandQueueEx(8, "t.mdb", 1, plugin260.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(BoxTexts().size(), 2u);
  // Type 1 never copies the plug-in text, so its length does not matter.
  EXPECT_EQ(QL_AddToCommandQueueEx(1, "a.dud", 1, plugin260.c_str(), 0, 0, 0), 1);
  Taken t = Take();
  EXPECT_EQ(t.plugin, plugin260.c_str()) << "the adding process gets its own pointer back";
}

TEST_F(QueueTest, ShortFormStoresTheDefaultsAndExFormKeepsFullWidths) {
  // The short form takes only a type and a file, so every other field comes back as the default
  // that the library stores for it.
  ASSERT_EQ(QL_AddToCommandQueue(3, "/t/cust.mdb"), 1);
  Taken t = Take();
  EXPECT_EQ(t.creator, kCreatorLBQL);
  ASSERT_NE(t.plugin, nullptr);
  EXPECT_STREQ(t.plugin, "Qddi_PalmDB.dll");
  EXPECT_EQ(t.options, 0);
  EXPECT_EQ(t.major, 0);
  EXPECT_EQ(t.minor, 0);

  // An all-ones creator, and values above 16 bits (0x12345), above 255 (300) and below zero (-2),
  // show that no field is narrowed on its way through the slot.
  ASSERT_EQ(QL_AddToCommandQueueEx(8, "t.mdb", 0xFFFFFFFFu, nullptr, 0x12345, 300, -2), 1);
  t = Take();
  EXPECT_EQ(t.creator, 0xFFFFFFFFu);
  EXPECT_EQ(t.options, 0x12345);
  EXPECT_EQ(t.major, 300);
  EXPECT_EQ(t.minor, -2);
  ASSERT_NE(t.plugin, nullptr);
  EXPECT_STREQ(t.plugin, "") << "an absent plug-in text is stored as empty text";
}

TEST_F(QueueTest, TakenPluginTextOfTableCommandsIsAProcessCopyThatOutlivesSlotReuse) {
  std::string mine = "MyPlugin.dll";
  // For a table type the plug-in text is copied, so the taken pointer differs from the caller's
  // string.
  ASSERT_EQ(QL_AddToCommandQueueEx(4, "t.dbf", 1, mine.c_str(), 0, 0, 0), 1);
  Taken t = Take();
  ASSERT_NE(t.plugin, nullptr);
  EXPECT_NE(t.plugin, mine.c_str());
  EXPECT_STREQ(t.plugin, "MyPlugin.dll");
  // The drained ring reuses slot 0 for the next add.
  ASSERT_EQ(QL_AddToCommandQueueEx(3, "u.dbf", 1, "Other.dll", 0, 0, 0), 1);
  // Slot 0 now holds Other.dll, yet the pointer taken earlier still reads MyPlugin.dll, so the
  // copy does not live in the slot's memory.
  EXPECT_STREQ(t.plugin, "MyPlugin.dll");
}

TEST_F(QueueTest, TakeWithoutTypeOutputTakesNothing) {
  ASSERT_EQ(QL_AddToCommandQueue(1, "a.dud"), 1);
  char buf[64];
  // A null type pointer makes the take do nothing and return 0, and the command stays queued.
  EXPECT_EQ(QL_GetNextCommand(nullptr, buf, sizeof buf), 0);
  int32_t type = 0;
  // A null file buffer of size 0 is accepted, and the type is still written.
  EXPECT_EQ(QL_GetNextCommand(&type, nullptr, 0), 1) << "the command stayed queued";
  EXPECT_EQ(type, 1);
}

TEST_F(QueueTest, TakenFileFitsASmallBufferWithItsTerminator) {
  ASSERT_EQ(QL_AddToCommandQueue(1, "/long/path/app.dud"), 1);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  int32_t type = 0;
  ASSERT_EQ(QL_GetNextCommand(&type, buf, sizeof buf), 1);
  // The 8-byte buffer gets the first 7 characters and a terminator, so "/long/path/app.dud"
  // becomes "/long/p" with no 'x' left over.
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("/long/p\0", 8));
}

TEST_F(QueueTest, TextGettersReportFullLengthAndFillBufferBounded) {
  QL_SetUserName("Alice Walker");
  // A null buffer of size 0 still reports the full length, 12 for "Alice Walker", so a caller can
  // size its buffer first.
  EXPECT_EQ(QL_GetUserName(nullptr, 0), 12);
  char buf[100];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(QL_GetUserName(buf, 0), 12);
  EXPECT_EQ(buf[0], 'x') << "size 0 writes nothing";
  EXPECT_EQ(QL_GetUserName(buf, 5), 12);
  // Size 5 keeps 4 characters plus the terminator, leaves byte 5 as 'x', and the call still
  // returns 12.
  EXPECT_EQ(std::string(buf, 6), std::string("Alic\0x", 6));
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(QL_GetUserName(buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "Alice Walker");
  EXPECT_EQ(buf[99], '\0') << "the whole buffer is zero-filled";

  // The setters zero-fill and keep at most 259 characters.
  QL_SetCmdFilename(std::string(400, 'c').c_str());
  // 400 characters are cut to 259, which is the length then reported.
  EXPECT_EQ(QL_GetCmdFilename(nullptr, 0), 259);
  QL_SetCmdFilename("b.dud");
  char small[300];
  // The shorter text replaces the old one completely: the length 5 shows that none of the 259 c's
  // are left.
  EXPECT_EQ(QL_GetCmdFilename(small, sizeof small), 5);
  EXPECT_STREQ(small, "b.dud");
  // A null name is stored as empty text, so its length is 0.
  QL_SetUserName(nullptr);
  EXPECT_EQ(QL_GetUserName(nullptr, 0), 0);
}

TEST_F(QueueTest, IntegerSettersReturnWhatTheyStored) {
  EXPECT_EQ(QL_SetCmdType(4), 4);
  EXPECT_EQ(QL_GetCmdType(), 4);
  // The unsigned id keeps all 32 bits through the setter and the getter.
  EXPECT_EQ(QL_SetUserID(0xDEADBEEF), 0xDEADBEEFu);
  EXPECT_EQ(QL_GetUserID(), 0xDEADBEEFu);
  EXPECT_EQ(QL_SetCreatorId(kCreatorLBQL), kCreatorLBQL);
  EXPECT_EQ(QL_GetCreatorId(), kCreatorLBQL);
  EXPECT_EQ(QL_SetHotSyncUserId(77), 77u);
  // This value is read back through the runtime's queue object rather than through an export.
  EXPECT_EQ(Runtime::Current().Queue().GetHotSyncUserId(), 77u);
}

TEST_F(QueueTest, WaitFlagCountsAndNeverGoesBelowZero) {
  EXPECT_EQ(QL_GetWaitFlag(), 0);
  EXPECT_EQ(QL_IncWaitFlag(), 1);
  EXPECT_EQ(QL_IncWaitFlag(), 2);
  EXPECT_EQ(QL_DecWaitFlag(), 1);
  EXPECT_EQ(QL_GetWaitFlag(), 1);
  EXPECT_EQ(QL_DecWaitFlag(), 0);
  EXPECT_EQ(QL_DecWaitFlag(), 0) << "a surplus decrement leaves 0";
  EXPECT_EQ(QL_SetWaitFlag(3), 3);
  EXPECT_EQ(QL_GetWaitFlag(), 3);
  // A negative value is clamped to 0, and the clamped value is what the setter returns.
  EXPECT_EQ(QL_SetWaitFlag(-4), 0);
  EXPECT_EQ(QL_GetWaitFlag(), 0);
}

// The block must be a regular file of mode 0600 inside a 0700 folder two levels below the root
// folder, and it must be gone once the last user shuts down.
TEST_F(QueueTest, SharedBlockIsAPrivateFileOfTheRootThatTheLastOneOutRemoves) {
  Runtime& rt = Runtime::Current();
  ASSERT_TRUE(rt.Segment().IsShared());
  const fs::path block = rt.Segment().Path();
  EXPECT_EQ(block, SharedSegment::PathIn(base::RuntimeFolder()));
  EXPECT_EQ(block.parent_path().parent_path(), base::RootFolder());
  struct stat st {};
  ASSERT_EQ(::lstat(block.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(block.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // No other process uses the block in this test, so this Shutdown is the last one out.
  Runtime::Shutdown();
  EXPECT_NE(::lstat(block.c_str(), &st), 0) << "the last process out removes the block";
}

// Something in the runtime folder that keeps the block from being shared,
// planted before the library loads.
struct Unshareable {
  // what names the obstacle for the trace. plant creates the obstacle and lists the files whose
  // contents must not change.
  const char* what;
  bool needsUidZero;  // to hand a file to another user
  std::function<void(const fs::path& run, const fs::path& block, std::vector<fs::path>& untouched)> plant;
};

TEST_F(QueueTest, ABlockThatCannotBeSharedIsReportedAndRefusesEveryAdd) {
  std::vector<int> holders;  // descriptors that hold a block as a live process would
  const Unshareable cases[] = {
      {"a symbolic link in place of the block", false,
       [](const fs::path&, const fs::path& block, std::vector<fs::path>& untouched) {
         // The victim lies outside the runtime folder. Its content is recorded, so the test sees
         // whether the library wrote through the link.
         const fs::path victim = block.parent_path().parent_path() / "victim";
         std::ofstream(victim) << "keep";
         ASSERT_EQ(::symlink(victim.c_str(), block.c_str()), 0);
         untouched.push_back(victim);
       }},
      {"a runtime folder that others may write", false,
       [](const fs::path& run, const fs::path&, std::vector<fs::path>&) { ASSERT_EQ(::chmod(run.c_str(), 0777), 0); }},
      {"a block of another user", true,
       [](const fs::path&, const fs::path& block, std::vector<fs::path>& untouched) {
         std::ofstream(block) << "theirs";
         ASSERT_EQ(::chown(block.c_str(), 4242, 4242), 0);
         untouched.push_back(block);
       }},
      {"a block of another layout, held by a live process", false,
       [&](const fs::path&, const fs::path& block, std::vector<fs::path>& untouched) {
         std::ofstream(block) << "an older block";
         // O_CLOEXEC keeps the descriptor out of any child, and holders keeps it open until the
         // cleanup at the end of the case closes it.
         const int fd = ::open(block.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         holders.push_back(fd);
         ASSERT_EQ(::flock(fd, LOCK_SH), 0);
         untouched.push_back(block);
       }},
  };
  for (const Unshareable& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUidZero && ::geteuid() != 0) continue;  // only uid 0 can hand a file to another user
    Restart();
    const fs::path run = base::RuntimeFolder();
    const fs::path block = SharedSegment::PathIn(run);
    // The block left by the previous load is removed, so each plant starts with no block file.
    fs::remove(block);
    std::vector<fs::path> untouched;
    c.plant(run, block, untouched);
    std::vector<std::string> before;
    // Contents are captured after planting, so the later comparison checks only what the library
    // did.
    for (const fs::path& p : untouched) before.push_back(base::ReadWholeText(p));

    // Both the short add and a type-6 Ex add, which is normally accepted even without a file, must
    // be refused.
    EXPECT_EQ(QL_AddToCommandQueue(1, "/data/app.dud"), 0);
    EXPECT_EQ(QL_AddToCommandQueueEx(6, nullptr, kCreatorLBQL, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(BoxTexts().size(), 1u) << "the failure is shown once, when the library loads";
    EXPECT_THAT(BoxTexts()[0], ::testing::StartsWith("Quillet DLL Error 1060: Couldn't share the command queue "
                                                     "with the conduit!\n"));
    EXPECT_THAT(BoxTexts()[0], ::testing::HasSubstr(run.string())) << "the detail names what was refused";
    EXPECT_EQ(Take().result, 0);
    for (size_t i = 0; i < untouched.size(); ++i) EXPECT_EQ(base::ReadWholeText(untouched[i]), before[i]);

    Runtime::Shutdown();
    ::chmod(run.c_str(), 0700);
    for (int fd : holders) ::close(fd);
    holders.clear();
    fs::remove(block);
    fs::remove(run.parent_path() / "victim");
  }
  // With the obstacle gone, the next load shares the block again.
  Restart();
  EXPECT_EQ(QL_AddToCommandQueue(1, "/data/app.dud"), 1);
  EXPECT_THAT(BoxTexts(), IsEmpty());
}

}  // namespace
}  // namespace fl::qlutil
