// The shared block between real processes: peers run the real QletUt40.dll
// (or the library's internals) while this process uses its own attachment.
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

using testing::Peer;
using testing::QlutilTest;

class CrossProcessTest : public QlutilTest {};

// Two peers each queue 10000 type-1 commands, one with creator 1 and one with creator 2, while
// this process takes them. An empty result only means the ring is empty for now, so the loop
// yields and tries again until it has taken 20000. The map `next` holds the options value expected
// next from each creator, so a lost, repeated or reordered command fails at once.
TEST_F(CrossProcessTest, TwoProducersAndOneTakerMoveEveryCommandExactlyOnceInOrder) {
  constexpr int kPerProducer = 10000;
  Runtime::Current();  // attached before the producers start
  Peer a("dll"), b("dll");
  a.Send("produce 1 " + std::to_string(kPerProducer));
  b.Send("produce 2 " + std::to_string(kPerProducer));

  std::map<uint32_t, int32_t> next = {{1, 0}, {2, 0}};
  int taken = 0;
  while (taken < 2 * kPerProducer) {
    int32_t type = 0, options = 0;
    uint32_t creator = 0;
    char file[1040];
    if (QL_GetNextCommandEx(&type, file, sizeof file, &creator, nullptr, &options, nullptr, nullptr) == 0) {
      std::this_thread::yield();
      continue;
    }
    ++taken;
    ASSERT_EQ(type, 1);
    ASSERT_TRUE(creator == 1 || creator == 2) << creator;
    // Each producer's commands arrive whole, once, and in the order added.
    ASSERT_EQ(options, next[creator]) << "producer " << creator;
    // The file name carries the producer and its sequence number. For example, creator 2's command
    // with options 3 must read "P2:3", so a slot that mixes two adds fails here.
    ASSERT_EQ(std::string(file), "P" + std::to_string(creator) + ":" + std::to_string(options));
    ++next[creator];
  }
  EXPECT_EQ(a.ReadLine(), "done");
  EXPECT_EQ(b.ReadLine(), "done");
  EXPECT_EQ(next[1], kPerProducer);
  EXPECT_EQ(next[2], kPerProducer);
  int32_t type = 0;
  // Both producers have reported done and all 20000 commands were taken, so nothing may remain.
  // The call passes no buffer and only reports whether a command was taken.
  EXPECT_EQ(QL_GetNextCommand(&type, nullptr, 0), 0);
}

// This process fills all 512 slots with type-6 commands. The peer's add is refused while the ring
// is full and accepted as soon as one take frees a slot. The peer then drains the other 511 and
// finds its own command last, which shows that order holds across the wrap.
TEST_F(CrossProcessTest, RingFillsAt512AcrossProcessesAndWraps) {
  Peer p("dll");
  for (int i = 0; i < 512; ++i) QL_AddToCommandQueue(6, nullptr);
  EXPECT_EQ(p.Ask("add 1 /x/late.dud"), "0") << "full for the other process too";
  int32_t type = 0;
  ASSERT_EQ(QL_GetNextCommand(&type, nullptr, 0), 1);
  EXPECT_EQ(p.Ask("add 1 /x/late.dud"), "1");
  for (int i = 0; i < 511; ++i) ASSERT_EQ(p.Ask("take").substr(0, 3), "1 6");
  // 1279414604 is kCreatorLBQL in decimal, which the test expects for an add that names no
  // creator. "(null)" is the plug-in pointer, which comes back empty.
  EXPECT_EQ(p.Ask("take"), "1 1 /x/late.dud 1279414604 (null)");
  EXPECT_EQ(p.Ask("take"), "0");
}

// Only types 3, 4 and 8 keep their own copy of the plug-in name in the slot. The type-1 command
// therefore gives no pointer in this process, while the type-3 command gives the slot's copy.
TEST_F(CrossProcessTest, PluginPointerOfAnotherProcessIsNeverHandedOut) {
  Peer p("dll");
  ASSERT_EQ(p.Ask("add 1 /a/app.dud 1279414604 Their.dll"), "1");
  ASSERT_EQ(p.Ask("add 3 /a/tab.mdb 1279414604 Their.dll"), "1");
  int32_t type = 0;
  // A non-null value is set first, so a null afterwards can only have been written by the call.
  const char* plugin = reinterpret_cast<const char*>(1);
  ASSERT_EQ(QL_GetNextCommandEx(&type, nullptr, 0, nullptr, &plugin, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(plugin, nullptr);
  ASSERT_EQ(QL_GetNextCommandEx(&type, nullptr, 0, nullptr, &plugin, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(type, 3);
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(plugin, "Their.dll");
}

TEST_F(CrossProcessTest, SessionFieldsAreSeenByEveryProcess) {
  Peer conduit("dll"), designer("dll");
  ASSERT_EQ(conduit.Ask("set-session Jane_Doe 4660 1279414604 3 /t/cust.mdb"), "ok");
  EXPECT_EQ(designer.Ask("get-session"), "Jane_Doe 4660 1279414604 3 /t/cust.mdb");
  char user[64];
  // 8 is the length of "Jane_Doe".
  EXPECT_EQ(QL_GetUserName(user, sizeof user), 8);
  EXPECT_STREQ(user, "Jane_Doe");
  EXPECT_EQ(QL_GetCreatorId(), 1279414604u);

  QL_SetUserName("Bob");
  QL_SetCmdType(9);
  EXPECT_EQ(designer.Ask("get-session"), "Bob 4660 1279414604 9 /t/cust.mdb");
}

// Each process holds its own share of the wait counter. The holder dies holding two of the three,
// which leaves only the other peer's one.
TEST_F(CrossProcessTest, WaitFlagIsSharedAndADeadHolderReleasesItsShare) {
  Peer holder("dll"), other("dll");
  EXPECT_EQ(holder.Ask("inc"), "1");
  EXPECT_EQ(holder.Ask("inc"), "2");
  EXPECT_EQ(other.Ask("inc"), "3");
  EXPECT_EQ(QL_GetWaitFlag(), 3);

  holder.Kill(SIGKILL);  // dies holding two
  EXPECT_EQ(QL_GetWaitFlag(), 1) << "only the live listener still holds HotSync";
  EXPECT_EQ(other.Ask("dec"), "0");
  // Lowering a counter that is already at 0 leaves it at 0.
  EXPECT_EQ(QL_DecWaitFlag(), 0) << "never below 0";
  EXPECT_EQ(other.Ask("get-wait"), "0");

  // A share set by a process that then dies is released too.
  Peer setter("dll");
  EXPECT_EQ(setter.Ask("set-wait 5"), "5");
  setter.Kill(SIGKILL);
  EXPECT_EQ(QL_GetWaitFlag(), 0);
}

// Commands are sent without waiting for replies, so the four peers' changes interleave. Reading
// all 400 replies from each peer makes sure every command has run before the counter is checked.
TEST_F(CrossProcessTest, ManyProcessesRaisingAndLoweringLeaveZero) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<Peer>("dll"));
  for (int round = 0; round < 200; ++round) {
    for (auto& p : peers) p->Send("inc");
    for (auto& p : peers) p->Send("dec");
  }
  for (auto& p : peers)
    for (int i = 0; i < 400; ++i) ASSERT_FALSE(p->ReadLine().empty());
  EXPECT_EQ(QL_GetWaitFlag(), 0);
}

// The internals peer takes the robust mutex, writes into a slot, and is killed while still holding
// the lock. This process must still be able to lock, and it must see only the two published
// commands.
TEST_F(CrossProcessTest, ProcessKilledHoldingTheLockLeavesAUsableQueue) {
  ASSERT_EQ(QL_AddToCommandQueue(1, "/a/one.dud"), 1);
  ASSERT_EQ(QL_AddToCommandQueue(1, "/a/two.dud"), 1);
  Peer p("core");
  ASSERT_EQ(p.Ask("hold-mutex"), "locked");  // scribbles over the next slot
  p.Kill(SIGKILL);

  EXPECT_EQ(Runtime::Current().Queue().Count(), 2) << "the half-written slot was never published";
  ASSERT_EQ(QL_AddToCommandQueue(1, "/a/three.dud"), 1);
  for (const char* want : {"/a/one.dud", "/a/two.dud", "/a/three.dud"}) {
    int32_t type = 0;
    char file[300];
    ASSERT_EQ(QL_GetNextCommand(&type, file, sizeof file), 1);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(file, want);
  }
  int32_t type = 0;
  EXPECT_EQ(QL_GetNextCommand(&type, nullptr, 0), 0);
}

// The block outlives the conduit because the designer still holds it. Once the last holder is
// killed, the next peer to attach builds the block fresh and finds an empty ring and session.
TEST_F(CrossProcessTest, BlockLivesWhileAnyProcessHoldsItAndStartsFreshAfterwards) {
  // This process holds nothing; a peer queues and stays, another takes.
  Peer designer("dll");
  ASSERT_EQ(designer.Ask("add 1 /a/app.dud"), "1");
  ASSERT_EQ(designer.Ask("set-session Ann 7 1279414604 1 /a/app.dud"), "ok");
  {
    Peer conduit("dll");
    EXPECT_EQ(conduit.Ask("take"), "1 1 /a/app.dud 1279414604 (null)");
    conduit.Finish();
  }
  ASSERT_EQ(designer.Ask("add 1 /a/left.dud"), "1");
  designer.Kill(SIGKILL);  // the last holder crashes: its block is stale

  Peer fresh("dll");
  EXPECT_EQ(fresh.Ask("take"), "0");
  // The fields are printed as user, user id, creator, command type and file, so fresh zero fields
  // read as " 0 0 0 ".
  EXPECT_EQ(fresh.Ask("get-session"), " 0 0 0 ");
  EXPECT_EQ(fresh.Ask("get-wait"), "0");
}

}  // namespace
}  // namespace fl::qlutil
