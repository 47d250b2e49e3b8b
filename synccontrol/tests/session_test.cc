// The session engine against a scripted agent on simulated processes: every
// protocol step, the command results, the guards of the step machine, the
// refusals and the control's life cycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/registry/settings.h"
#include "synccontrol/logo.h"
#include "synccontrol/tests/fake_agent.h"
#include "synccontrol/tests/fake_conduit_manager.h"
#include "synccontrol/tests/fake_converters.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using AgentRun = std::function<std::string(const std::string&)>;

// Agent reply for a command that succeeds. GETTIME must be answered with GETTDONE carrying a date
// text; every other verb gets a plain DONE with code 0 and an empty text.
std::string CompletedOk(const std::string& command) {
  return base::SplitFields(command)[0] == "GETTIME" ? "GETTDONE|0|1/2/2026 12:00:00 PM|" : "DONE|0||";
}

// Counts elements equal to the whole of s, not elements that merely contain it. Used for Confirm
// and ENDBRUTA messages and for the host's End line.
int Count(const std::vector<std::string>& v, std::string_view s) {
  return static_cast<int>(std::count(v.begin(), v.end(), std::string(s)));
}

// Fixture running one simulated world with a host process and an agent process. The lambdas of
// both hand their results back through the fields below, and the test body reads those fields only
// after world_.Run() has returned.
class SessionTest : public ::testing::Test {
 protected:
  // The host process: places a control, lets `setup` configure it, then pumps
  // until the agent is done (or `destroyWhen` asks to destroy the control).
  void StartHost(FerrolinkOptions options = {}, std::function<void(Ferrolink&)> setup = {}) {
    // options and setup are captured by value and the lambda is mutable, because it runs later
    // inside the spawned process, after StartHost has returned.
    world_.Spawn("host", [this, options, setup](desktop::SimProcess& p) mutable {
      hostProcess_ = &p;
      options.desktop = &p;
      options.events = &host_;
      // The control is owned by this process's local so that destroyNow_ and the mid-session path
      // can reset it. control_ is the raw pointer the host callbacks use.
      auto control = std::make_unique<Ferrolink>(options);
      control_ = control.get();
      // Captures the local unique_ptr by reference, so it works only while this lambda is still
      // running. Clearing control_ as well keeps later callbacks from reaching a freed control.
      destroyNow_ = [this, &control] {
        control.reset();
        control_ = nullptr;
      };
      if (setup) setup(*control);
      // The pump stops when the agent is done, or when destroyWhen_ returns true. If
      // hostWaitsForEnd_ is set, the agent being done is not enough: the host must also have had
      // HSyncEnd. The three virtual hours only bound a test that hangs.
      p.PumpUntil([this] {
        return (agentDone_ && (!hostWaitsForEnd_ || host_.ended)) ||
               (destroyWhen_ && destroyWhen_());
      },
                  std::chrono::hours(3));
      // Reached when destroyWhen_ stopped the pump before the agent finished. The control is
      // destroyed mid-session, and pumping goes on so the agent can receive what the destruction
      // sends and run to its end.
      if (!agentDone_ && control) {
        control.reset();  // destroyed from the pump, mid-session
        control_ = nullptr;
        p.PumpUntil([this] { return agentDone_; }, std::chrono::hours(1));
      }
      // Recorded only if the control still exists: session state, last error and its text, the
      // leftover queue, and what a method returns after the session. The refusal tests expect that
      // method to return 1.
      if (control) {
        afterSessionActive_ = control->SessionActive();
        afterLastError_ = control->LastError();
        afterLastErrorText_ = control->LastErrorText();
        afterQueue_ = control->QueuedCommands();
        afterMethodResult_ = control->C_GetPalmInfo();
      }
      control.reset();
      control_ = nullptr;
    });
  }

  // The agent process: one whole HotSync with the first control found.
  void StartAgent(AgentRun run, std::string folder = {}, bool* cancel = nullptr) {
    // Discovers a control, sends PRIO, then CONNECT as Ann (user 7) into folder, or into the
    // default user folder when folder is empty. The command cycle runs only if the answer begins
    // with CONNECT|OK|, ignoring case, and run answers each command.
    world_.Spawn("agent", [this, run, folder, cancel](desktop::SimProcess& p) {
      agentProcess_ = &p;
      FakeAgent agent(p);
      const auto controls = agent.DiscoverAtLeast(1);
      if (!controls.empty()) {
        agent.Prio(controls[0]);
        connectAnswer_ = agent.Connect(controls[0], "Ann", 7,
                                       folder.empty() ? UserFolder() : folder);
        if (base::StartsWithIgnoringCase(connectAnswer_, "CONNECT|OK|")) {
          agent.Cycle(controls[0], run, cancel);
        }
      }
      // Copied out after the agent's work so the test body can read them once the world has
      // stopped.
      agentReceived_ = agent.received;
      agentCommands_ = agent.commands;
      agentDone_ = true;
    });
  }

  // A whole HotSync: the host, and an agent that succeeds with every
  // command, run until both are done.
  void RunSession(FerrolinkOptions options = {}) {
    StartHost(options);
    StartAgent(CompletedOk);
    world_.Run();
  }

  // How a scripted agent greets the first control it finds before its
  // script runs: not at all, with PRIO, or with PRIO and CONNECT as Ann
  // (user 7).
  enum class Greeting { kNone, kPrio, kConnect };
  using AgentScript = std::function<void(FakeAgent&, desktop::Hwnd, desktop::SimProcess&)>;

  // The agent process: greets the first control, runs `script` with it and
  // keeps what it received and the commands it ran.
  void SpawnAgent(Greeting greeting, AgentScript script) {
    // Unlike StartAgent, this expects a control to be found (at(0)) and does not check the CONNECT
    // answer before the script runs.
    world_.Spawn("agent", [this, greeting, script](desktop::SimProcess& p) {
      FakeAgent agent(p);
      const desktop::Hwnd c = agent.DiscoverAtLeast(1).at(0);
      if (greeting != Greeting::kNone) agent.Prio(c);
      if (greeting == Greeting::kConnect) agent.Connect(c, "Ann", 7, UserFolder());
      script(agent, c, p);
      agentReceived_ = agent.received;
      agentCommands_ = agent.commands;
      agentDone_ = true;
    });
  }

  // rfind at position 0 is a prefix test. The Completed lines are kept in the order the host
  // logged them.
  std::vector<std::string> CompletedEvents() const {
    std::vector<std::string> out;
    for (const auto& line : host_.log) {
      if (line.rfind("Completed", 0) == 0) out.push_back(line);
    }
    return out;
  }

  TempRoot root_;
  base::VirtualClock clock_;
  RecordingHost host_;
  Ferrolink* control_ = nullptr;
  bool agentDone_ = false;
  // When set, the host keeps pumping after the agent is done until HSyncEnd arrives. Tests whose
  // agent vanishes need this, because the end is only noticed later.
  bool hostWaitsForEnd_ = false;
  // Polled by the host's pump on every round; returning true destroys the control mid-session.
  std::function<bool()> destroyWhen_;
  std::function<void()> destroyNow_;  // destroys the control (host thread only)
  std::string connectAnswer_;
  std::vector<std::string> agentReceived_;
  std::vector<std::string> agentCommands_;
  desktop::SimProcess* hostProcess_ = nullptr;
  desktop::SimProcess* agentProcess_ = nullptr;
  std::vector<std::string> afterQueue_;
  int32_t afterMethodResult_ = -1;
  // These start values differ from what a finished session gives, so a test can tell whether the
  // host recorded anything.
  bool afterSessionActive_ = true;
  int32_t afterLastError_ = -1;
  std::string afterLastErrorText_;
  // Declared after clock_, which it is built with. Being last, it is destroyed before the fields
  // its processes' lambdas write to.
  desktop::SimWorld world_{clock_};
};

// ---- The steps of one session ------------------------------------------------

TEST_F(SessionTest, WholeSessionRunsEveryStepInOrder) {
  // Three commands are queued at the first request and sent one per ASKFOR in queue order. The
  // second request finds the queue empty.
  host_.onWants = [this](int n) {
    if (n != 1) return;
    EXPECT_EQ(control_->C_GetPalmDateTime(), 0);
    EXPECT_EQ(control_->C_GetPalmInfo(), 0);
    EXPECT_EQ(control_->C_DeleteFile("Old.pdb"), 0);
  };
  StartHost();
  // The agent fails only KILLPDB, with code 5 and its text. Every other command goes through
  // CompletedOk.
  StartAgent([](const std::string& c) {
    return base::SplitFields(c)[0] == "KILLPDB" ? std::string("DONE|5|No such database|") : CompletedOk(c);
  });
  world_.Run();
  // The data root, with a separator added, is the prefix of the user folder and of the generated
  // PALMINFO file.
  const std::string root = base::HotSyncDataRoot().string() + "/";
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_THAT(host_.log,
              ElementsAre("Start Ann 7 " + root + "Ann/ 0", "Wants", "Executing Get HH Date Time 1",
                          "Completed 12|Get Palm Date Time|1/2/2026 12:00:00 PM|0|",
                          "Executing Get HH Info 1",
                          "Completed 6|GET PALM INFO|" + root + "TavGenPI.TXT|0|",
                          "Executing Delete File From HH 2",
                          "Completed 1|Old.pdb||5|No such database", "Wants", "End"));
  EXPECT_THAT(agentCommands_,
              ElementsAre("GETTIME|1|0", "PALMINFO|2|" + root + "TavGenPI.TXT|1|",
                          "KILLPDB|3|Old|Old.pdb|", "END|OK|"));
  // Three Confirms, one for each completion, including the failed delete.
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 3);
  // A failing DONE does not touch LastError; END clears it and the user.
  EXPECT_EQ(afterLastError_, 0);
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, PrioIsAnsweredWithTheMailboxAndPriority) {
  int32_t digit = -1;
  desktop::Hwnd found = 0;
  // SetPriority(7) on the control is answered in the PRIO reply with the digit 2.
  StartHost({}, [](Ferrolink& c) { c.SetPriority(7); });
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    found = agent.DiscoverAtLeast(1).at(0);
    digit = agent.Prio(found);
    agentReceived_ = agent.received;
    agentDone_ = true;
  });
  world_.Run();
  EXPECT_EQ(digit, 2);
  ASSERT_EQ(agentReceived_.size(), 1u);
  EXPECT_EQ(agentReceived_[0], "PRIO|" + std::to_string(found) + "|2|");
  // PRIO is answered without any event on the host.
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(SessionTest, MailboxStaysDiscoverableAfterMessages) {
  std::size_t before = 0, after = 0;
  StartHost();
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    before = agent.DiscoverAtLeast(1).size();
    agent.Prio(agent.Discover().at(0));
    // After PRIO there is still exactly one mailbox to discover.
    after = agent.Discover().size();
    agentDone_ = true;
  });
  world_.Run();
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 1u);
}

TEST_F(SessionTest, StayConnectedAnswersStartPUntilEndSync) {
  host_.onWants = [this](int n) {
    // The third Wants ends the stay-connected loop. The first two requests found nothing queued
    // and got STARTP|OK|.
    if (n == 3) control_->C_EndSync();
  };
  StartHost({}, [](Ferrolink& c) { c.SetStayConnected(true); });
  StartAgent(CompletedOk);
  world_.Run();
  // The END_IT sequence is 1, because no other command was queued in this session.
  EXPECT_THAT(agentCommands_, ElementsAre("STARTP|OK|", "STARTP|OK|", "END_IT|1|"));
  EXPECT_EQ(host_.wants, 3);
  EXPECT_TRUE(host_.ended);
}

TEST_F(SessionTest, CommandQueuedInCompletionGoesNextWithoutWantsCommand) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  host_.onCompleted = [this](int32_t type) {
    // A command queued from inside the completion is the next one sent, so no Wants event is
    // needed for it.
    if (type == CT_GetPalmInfo) control_->C_Wait(0);
  };
  RunSession();
  EXPECT_EQ(host_.wants, 2);  // the first, and the last before END|OK|
  ASSERT_EQ(agentCommands_.size(), 3u);
  EXPECT_EQ(agentCommands_[1], "WAIT|2|2|");
  // The WAIT completes as type 10, with its argument as the result text.
  EXPECT_THAT(CompletedEvents().at(1), "Completed 10|WAIT|2|0|");
}

TEST_F(SessionTest, CancelledHotSyncEndsWithLastErrorNine) {
  bool cancel = false;
  host_.onWants = [&](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  // Any completion sets the flag, so the cancel follows the first command.
  host_.onCompleted = [&](int32_t) { cancel = true; };
  StartHost();
  StartAgent(CompletedOk, {}, &cancel);
  world_.Run();
  EXPECT_EQ(host_.log.back(), "End");
  EXPECT_EQ(afterLastError_, 9);
  // After ENDCANCEL the control keeps error 9 and the text Hotsync Cancelled once the session is
  // over.
  EXPECT_EQ(afterLastErrorText_, "Hotsync Cancelled");
}

TEST_F(SessionTest, StopWatchRoundsHalvesToEven) {
  std::vector<int32_t> watches;
  host_.onWants = [this](int n) {
    if (n == 1) {
      control_->C_GetPalmInfo();
      control_->C_GetPalmInfo();
    }
  };
  // StopWatch, read in each completion, gives the duration of that step rounded to whole seconds.
  host_.onCompleted = [&](int32_t) { watches.push_back(control_->StopWatch()); };
  StartHost();
  int calls = 0;
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    // The step answers 40 ms after DONE: 2.46 s + 40 ms = 2.5 s, 3.46 s + 40 ms = 3.5 s.
    agent.Cycle(c, [&](const std::string& cmd) {
      p.Sleep(milliseconds(++calls == 1 ? 2460 : 3460));
      return CompletedOk(cmd);
    });
  });
  world_.Run();
  // 2.5 goes to 2 and 3.5 to 4: halves round to even.
  EXPECT_THAT(watches, ElementsAre(2, 4));
}

// ---- Results of completed commands ---------------------------------------------

TEST_F(SessionTest, ResultsOfEveryVerbWithAndWithoutAgentError) {
  struct Row {
    std::string command;
    std::string reply;
    std::string completed;
  };
  // The three files stand for the work copies of sends marked XD, af and 00. Each holds one byte
  // because only existence is checked.
  const std::string work = base::TempFolder().string();
  fs::create_directories(work);
  const std::string copyXd = work + "/5Orders.pdb";
  const std::string copyAf = work + "/6Items.pdb";
  const std::string copy00 = work + "/7Memo.pdb";
  for (const auto& f : {copyXd, copyAf, copy00}) std::ofstream(f) << "x";
  // Each row is a command text, the agent's reply and the expected Completed line: type number,
  // name fields, error code, error text. The second SET_TIME row's DONE|3|bad| gives error 3 and
  // text bad with an empty result. The PDBINFO, PALMDIR and PALMINFO flag set to 1 returns the
  // file path, and 0 returns STR. For TO_PALM the last field picks the type: XD 17, af 15, 00 8,
  // QL 13, unknown ZZ 17.
  const std::vector<Row> rows = {
      {"GETTIME|1|0", "DONE|0||", "Completed 12|GET Palm Date Time||0|"},
      {"SET_TIME|2|757382400|", "DONE|0||", "Completed 11|Set Palm Date Time||0|"},
      {"SET_TIME|2|757382400|", "DONE|3|bad|", "Completed 11|Set Palm Date Time||3|bad"},
      {"KILLPDB|3|Memo|Memo.pdb|", "DONE|0||", "Completed 1|Memo.pdb||0|"},
      {"FROM_PALM|4|Memo|/x/Memo.pdb|0|||", "DONE|0||",
       "Completed 3|/x/Memo.pdb|/x/Memo.pdb|0|"},
      {"FROM_PALM|4|Memo|/x/Memo.pdb|0|||", "DONE|9|gone|", "Completed 3|/x/Memo.pdb||9|gone"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|1|Memo.pdb|", "DONE|0||",
       "Completed 4|Memo.pdb|/r/TavGenFI.TXT|0|"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|0|Memo.pdb|", "DONE|0||", "Completed 4|Memo.pdb|STR|0|"},
      {"PDBINFO|5|Memo|/r/TavGenFI.TXT|1|Memo.pdb|", "DONE|2|e|", "Completed 4|Memo.pdb||2|e"},
      {"PALMDIR|6|/r/TavGenDR.TXT|0|1|", "DONE|0||",
       "Completed 5|GET PALM DIRECTORY|/r/TavGenDR.TXT|0|"},
      {"PALMDIR|6|/r/TavGenDR.TXT|0|0|", "DONE|0||", "Completed 5|GET PALM DIRECTORY|STR|0|"},
      {"PALMINFO|7|/r/TavGenPI.TXT|1|", "DONE|0||",
       "Completed 6|GET PALM INFO|/r/TavGenPI.TXT|0|"},
      {"PALMINFO|7|/r/TavGenPI.TXT|0|", "DONE|0||", "Completed 6|GET PALM INFO|STR|0|"},
      {"WAIT|8|5|", "DONE|0||", "Completed 10|WAIT|5|0|"},
      {"WAIT|8|5|", "DONE|1|x|", "Completed 10|WAIT||1|x"},
      {"TO_PALM|9|" + copyXd + "|1|1|Orders.mdb|1|XD|", "DONE|0||",
       "Completed 17|Orders.mdb|Orders.mdb|0|"},
      {"TO_PALM|9|" + copyAf + "|1|1|Items|1|af|", "DONE|4|full|", "Completed 15|Items||4|full"},
      {"TO_PALM|9|" + copy00 + "|1|1|Memo.pdb|1|00|", "DONE|0||",
       "Completed 8|Memo.pdb|Memo.pdb|0|"},
      {"TO_PALM|9|/nowhere/1T.pdb|1|1|T.pdb|1|QL|", "DONE|0||", "Completed 13|T.pdb|T.pdb|0|"},
      {"TO_PALM|9|/nowhere/1T.pdb|1|1|T.pdb|1|ZZ|", "DONE|0||", "Completed 17|T.pdb|T.pdb|0|"},
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|125|", "DONE|0||",
       "Completed 18|/x/T.mdb||3|Marbolinth Converter Error"},
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|127|", "DONE|8|e|", "Completed 14|/x/T.mdb||8|e"},
      // A conversion type of no converter: a plain fetch, nothing converted.
      {"FROM_PALM|4|T|/x/T.pdb|2|/x/T.mdb|0|", "DONE|0||", "Completed 3|/x/T.mdb||0|"},
      {"FROBNICATE|10|", "DONE|0||", "Completed -1|UnKnown||0|"},
  };
  // Every row is queued at the first request, so the rows go out in table order, one per ASKFOR.
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) control_->QueueCommandText(row.command);
  };
  StartHost();
  std::size_t index = 0;
  // The agent ignores the command text and replies with the next row. Replies line up with
  // commands only because the control sends the queue in order.
  StartAgent([&](const std::string&) { return rows[index++].reply; });
  world_.Run();
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(row.completed);
  // An unknown verb completes as type -1 with name UnKnown. A FROM_PALM with conversion 125
  // completes with error 3 even though the agent succeeded, because no converters were given here.
  EXPECT_EQ(CompletedEvents(), expected);
  // The work copies of "XD", "QL" and "AF" sends are gone, also after an
  // agent error; a "00" copy stays.
  EXPECT_FALSE(fs::exists(copyXd));
  EXPECT_FALSE(fs::exists(copyAf));
  EXPECT_TRUE(fs::exists(copy00));
}

// A fetched database becomes a desktop table through the converter of its
// type; a fetch the agent failed is never converted.
TEST_F(SessionTest, FetchedDatabasesAreConvertedByType) {
  struct Row {
    int32_t type;
    std::string reply;
    int16_t code;
    bool throws;
    std::string call;  // "" when no converter runs
    bool limit;
    std::string completed;
  };
  // Types 123, 125 and 127 run the AppForge, Marbolinth and Quillet converters on the fetched file
  // and its target. A non-zero converter code becomes the completion's error, with that
  // converter's text; Quillet's 466, for example, gives 466|QL Converter Error. A Marbolinth throw
  // gives 7. When the agent fails, no converter runs and the agent's code and text pass through.
  const std::vector<Row> rows = {
      {123, "DONE|0||", 0, false, "AppForgePdbToTable /w/T.pdb|/d/T.mdb|0", false,
       "Completed 16|/d/T.mdb|/d/T.mdb|0|"},
      {123, "DONE|0||", 4, false, "AppForgePdbToTable /w/T.pdb|/d/T.mdb|0", false,
       "Completed 16|/d/T.mdb||4|AppForge Converter Error"},
      {125, "DONE|0||", 0, false, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb|/d/T.mdb|0|"},
      {125, "DONE|0||", 1, false, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb||1|Marbolinth Converter Error"},
      {125, "DONE|0||", 0, true, "MarbolinthPdbToTable /w/T.pdb|/d/T.mdb|0", true,
       "Completed 18|/d/T.mdb||7|Marbolinth Converter Error"},
      {127, "DONE|0||", 0, false, "QuilletPdbToTable /w/T.pdb|/d/T.mdb", false,
       "Completed 14|/d/T.mdb|/d/T.mdb|0|"},
      {127, "DONE|0||", 466, false, "QuilletPdbToTable /w/T.pdb|/d/T.mdb", false,
       "Completed 14|/d/T.mdb||466|QL Converter Error"},
      {123, "DONE|9|lost|", 0, false, "", false, "Completed 16|/d/T.mdb||9|lost"},
      {125, "DONE|9|lost|", 0, false, "", false, "Completed 18|/d/T.mdb||9|lost"},
      {127, "DONE|9|lost|", 0, false, "", false, "Completed 14|/d/T.mdb||9|lost"},
  };
  FakeConverters fake;
  std::size_t index = 0;
  std::vector<std::vector<std::string>> calls;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) {
      control_->QueueCommandText("FROM_PALM|4|T|/w/T.pdb|2|/d/T.mdb|" + std::to_string(row.type) + "|");
    }
  };
  // Each completion snapshots and empties the fake's call list, so calls[i] holds exactly the
  // converter calls made for row i.
  host_.onCompleted = [&](int32_t) {
    calls.push_back(fake.calls);
    fake.calls.clear();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  StartHost(options);
  // The reply step sets the fake's code and throw flag before returning DONE, so the converter run
  // that follows this DONE uses this row's values.
  StartAgent([&](const std::string&) {
    const Row& row = rows[index++];
    fake.code = row.code;
    fake.throws = row.throws;
    fake.limitDuringCall.clear();
    return row.reply;
  });
  world_.Run();
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(row.completed);
  EXPECT_EQ(CompletedEvents(), expected);
  ASSERT_EQ(calls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (rows[i].call.empty()) {
      EXPECT_TRUE(calls[i].empty());
    } else {
      EXPECT_THAT(calls[i], ElementsAre(rows[i].call));
    }
  }
  EXPECT_FALSE(fake.limit);
}

// The code-page byte goes into a fetched dBase file only: never into an
// Access file, never with code page 0, and a missing file is not made.
TEST_F(SessionTest, FetchedDbaseFilesGetTheCodePageByte) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  // A 40-byte zeroed header means byte 29 exists and starts at 0, so any other value there was
  // written by the control.
  const std::string header(40, '\0');
  for (const char* name : {"A.DBF", "B.mdb", "C.dbf"}) std::ofstream(dir / name, std::ios::binary) << header;
  // Only 10 bytes and so no byte 29: this file must not be written to or grown.
  std::ofstream(dir / "Short.dbf", std::ios::binary) << std::string(10, '\0');
  struct Row {
    int16_t codePage;
    std::string target;
  };
  // A.DBF checks an upper-case extension, B.mdb an Access file, C.dbf code page 0, Gone.dbf a
  // missing file and Short.dbf a file too short for the byte.
  const std::vector<Row> rows = {{3, "A.DBF"}, {3, "B.mdb"}, {0, "C.dbf"}, {3, "Gone.dbf"}, {3, "Short.dbf"}};
  FakeConverters fake;
  std::size_t index = 0;
  // The code page of each fetch is set on the host before its DONE arrives.
  host_.onWants = [&](int n) {
    if (n != 1) return;
    for (const Row& row : rows) {
      control_->QueueCommandText("FROM_PALM|4|T|/w/T.pdb|2|" + (dir / row.target).string() + "|127|");
    }
    control_->SetDbfCodePage(rows[0].codePage);
  };
  host_.onCompleted = [&](int32_t) {
    // index counts completions. Setting the next row's code page in each completion makes fetch i
    // run with rows[i].codePage.
    if (++index < rows.size()) control_->SetDbfCodePage(rows[index].codePage);
  };
  FerrolinkOptions options;
  options.converters = &fake;
  StartHost(options);
  StartAgent([&](const std::string&) { return std::string("DONE|0||"); });
  world_.Run();
  auto byte29 = [&](const char* name) {
    const std::vector<uint8_t> b = base::ReadWholeFile(dir / name);
    // Gives -1 when the file has 29 bytes or fewer, which tells a missing byte apart from a zero.
    return b.size() > 29 ? int{b[29]} : -1;
  };
  EXPECT_EQ(byte29("A.DBF"), 3);
  EXPECT_EQ(byte29("B.mdb"), 0);
  EXPECT_EQ(byte29("C.dbf"), 0);
  EXPECT_FALSE(fs::exists(dir / "Gone.dbf"));
  EXPECT_EQ(fs::file_size(dir / "Short.dbf"), 10u);
}

// ---- Table and database transfers -------------------------------------------

TEST_F(SessionTest, TableSendsConvertAndQueueTheirWorkCopies) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string mdb = (dir / "Shop.mdb").string();
  const std::string dbf = (dir / "Orders.dbf").string();
  std::ofstream(mdb) << "x";
  std::ofstream(dbf) << "x";
  FakeConverters fake;
  // The forms-engine converter writes beside the table; the fake leaves a
  // file there for the control to move.
  const std::string qlPdb = (dir / "ELBQL0000_ORDERS.PDB").string();
  fake.quilletPath = qlPdb;
  std::vector<int32_t> results;
  std::vector<std::string> queued;
  std::string work;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    work = control_->WorkFolder();
    std::ofstream(qlPdb) << "pdb";
    // Quillet converts the dbf, and the control moves the file left at quilletPath into the work
    // folder under a numbered name. This is the only call that queues anything.
    results.push_back(control_->CopyTableToPalmPilot(dbf));
    // The AppForge and Marbolinth fakes write nothing: the move then fails
    // with the file system's error and nothing is queued.
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, "Items"));
    // A relative table path returns 3 before any converter runs, which is why the fake logs only
    // the first AppForge call.
    results.push_back(control_->CopyAppForgeTableToPalmPilot("Shop.mdb", "Items"));
    control_->SetCnv_PdbType(123);
    // With type 123, CopyDatabaseToPalmPilot returns 8 and calls no converter.
    results.push_back(control_->CopyDatabaseToPalmPilot(mdb, "Orders"));
    control_->SetCnv_PdbType(125);
    control_->SetCnv_InputFile("/keep/in.mdb");
    fake.code = 2;
    // Type 125 runs Marbolinth, and its code 2 becomes both the result and LastError. The input
    // file set just before must stay as it was.
    results.push_back(control_->CopyDatabaseToPalmPilot(mdb, "Orders"));
    results.push_back(control_->LastError());
    EXPECT_EQ(control_->LastErrorText(), "Converter Error");
    EXPECT_EQ(control_->Cnv_InputFile(), "/keep/in.mdb");
    fake.code = 0;
    // A converter path beginning with ERROR- is a failure report. The call returns 7, and the text
    // after the prefix, here DATABASE NOT FOUND, becomes LastErrorText.
    fake.quilletPath = "ERROR-DATABASE NOT FOUND";
    results.push_back(control_->CopyTableToPalmPilot(dbf));
    EXPECT_EQ(control_->LastErrorText(), "DATABASE NOT FOUND");
    queued = control_->QueuedCommands();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(0, 3, 3, 8, 2, 2, 7));
  ASSERT_EQ(queued.size(), 1u);
  // The queued file name is the work folder, sequence 1 and the converter's file name. The send
  // names the table itself as its target, with the QL mark.
  EXPECT_EQ(queued[0], "TO_PALM|1|" + work + "1ELBQL0000_ORDERS.PDB|1|1|" + dbf + "|1|QL|");
  // The converter's file was moved, not copied.
  EXPECT_FALSE(fs::exists(qlPdb));
  EXPECT_THAT(fake.calls, ElementsAre("QuilletTableToPdb " + dbf + "|LBQL|40|0|0",
                                      "AppForgeTableToPdb " + dbf + "|" + work + "Converted/Items.pdb|Orders|LBQL|DATA",
                                      "MarbolinthTableToPdb " + mdb + "|" + work + "Converted/Orders.pdb|Orders|XXXX|DATA",
                                      "QuilletTableToPdb " + dbf + "|LBQL|40|0|0"));
}

TEST_F(SessionTest, TableFetchesNameTheirLocalFilesAndCarryTheTarget) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  struct Row {
    int16_t version;
    std::string table;
    std::string local;
  };
  // With QL_VerMajor 1, versions 30 and 34 name the local file QLT-SE_, 31 and 35 QLT-EE_, and 40
  // and 50 ELBQL0100_. After the prefix comes the table's base name in upper case and .PDB. Only
  // the last extension is dropped, so a.b.mdb gives A.B.
  const std::vector<Row> rows = {
      {30, "Orders.mdb", "QLT-SE_ORDERS.PDB"}, {34, "Orders.dbf", "QLT-SE_ORDERS.PDB"},
      {31, "Orders.mdb", "QLT-EE_ORDERS.PDB"}, {35, "Orders.dbf", "QLT-EE_ORDERS.PDB"},
      {40, "Orders.dbf", "ELBQL0100_ORDERS.PDB"}, {50, "a.b.mdb", "ELBQL0100_A.B.PDB"},
      // The names the send gave: blanks as "_", a base over 21 characters
      // cut to 21, characters outside ASCII as they are.
      {40, "My Orders.dbf", "ELBQL0100_MY_ORDERS.PDB"},
      {40, "abcdefghijklmnopqrstuvw.dbf", "ELBQL0100_ABCDEFGHIJKLMNOPQRSTU.PDB"},
      {50, "Caf\xC3\xA9.mdb", "ELBQL0100_CAF\xC3\xA9.PDB"},
  };
  std::vector<std::string> queued;
  std::vector<int32_t> results;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    control_->SetQL_VerMajor(1);
    for (const Row& row : rows) {
      control_->SetQL_Version(row.version);
      EXPECT_EQ(control_->GetTableFromPalmPilot(d + row.table), 0) << row.local;
    }
    EXPECT_EQ(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", "Items.PDB"), 0);
    control_->SetCnv_PdbType(125);
    EXPECT_EQ(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", "Items.PDB"), 0);
    // Refused calls queue nothing: a .txt table gives 8, and a relative table path gives 3.
    results.push_back(control_->GetTableFromPalmPilot(d + "Orders.txt"));
    results.push_back(control_->GetTableFromPalmPilot("Orders.mdb"));
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.txt", "Items"));
    results.push_back(control_->GetAppForgeTableFromPalmPilot("Shop.mdb", "Items"));
    // A target folder that does not exist gives 3 and leaves LastError at 76.
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "none/Shop.mdb", "Items"));
    results.push_back(control_->LastError());
    control_->SetCnv_PdbType(123);
    // GetDatabaseFromPalmPilot refuses type 123 with 8.
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", "Items"));
    // No handheld database can have a name the code page cannot hold.
    results.push_back(control_->GetTableFromPalmPilot(d + "\xCE\xA9mega.dbf"));
    // A creator ID with a character the code page cannot hold gives 8. It is set back to LBQL so
    // it cannot affect the following fetch.
    control_->SetQL_CreatorID("LBQ\xCE\xA9");
    results.push_back(control_->GetTableFromPalmPilot(d + "Orders.dbf"));
    control_->SetQL_CreatorID("LBQL");
    queued = control_->QueuedCommands();
    // Nothing of the last call stays for the next plain fetch.
    EXPECT_EQ(control_->C_GetFileFromPalm(d + "Memo.pdb"), 0);
    // Sequence numbers keep counting through the queue: the table rows, then two accepted fetches,
    // so this fetch is rows.size()+3. It has an empty target and conversion 0.
    EXPECT_EQ(control_->QueuedCommands().back(), "FROM_PALM|" + std::to_string(rows.size() + 3) +
                                                     "|Memo|" + d + "Memo.pdb|0||0|");
  };
  FakeConverters fake;
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(8, 3, 8, 3, 3, 76, 8, 4, 8));
  // Only the rows and the two accepted fetches were queued; every refused call added nothing.
  ASSERT_EQ(queued.size(), rows.size() + 2);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string local = rows[i].local;
    const std::string name = local.substr(0, local.size() - 4);
    EXPECT_EQ(queued[i], "FROM_PALM|" + std::to_string(i + 1) + "|" + name + "|" + d + local + "|0|" + d +
                             rows[i].table + "|127|");
  }
  // The AppForge fetch names the handheld database Items, writes Items.pdb beside the table and
  // carries conversion 123.
  EXPECT_EQ(queued[rows.size()], "FROM_PALM|" + std::to_string(rows.size() + 1) + "|Items|" + d +
                                     "Items.pdb|0|" + d + "Shop.mdb|123|");
  // The Marbolinth fetch keeps the name Items.PDB as given and still appends .pdb for the local
  // file, with conversion 125.
  EXPECT_EQ(queued[rows.size() + 1], "FROM_PALM|" + std::to_string(rows.size() + 2) + "|Items.PDB|" + d +
                                         "Items.PDB.pdb|0|" + d + "Shop.mdb|125|");
  // The probe file, named like the table with a p appended, is gone again.
  EXPECT_FALSE(fs::exists(d + "Shop.mdbp"));
}

// A handheld name holds 31 characters: the AppForge and Marbolinth methods
// refuse a longer one at the call (4, nothing converted, queued or written),
// so two names alike in their first 31 characters never become one
// database, and a fetch of such a name leaves no file beside the table.
TEST_F(SessionTest, HandheldNamesOverThirtyOneCharactersAreRefusedAtTheCall) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  const std::string dbf = d + "orders.dbf";
  std::ofstream(dbf) << "x";
  const std::string name31 = "AfBestellungen_des_Jahres_2026_";
  ASSERT_EQ(name31.size(), 31u);
  const std::string nord = name31 + "Nord", sued = name31 + "Sued";
  // Characters, not bytes: 31 of them, one of two bytes, are a whole name.
  const std::string accented = "\xC3\xA9" + name31.substr(1);
  std::vector<int32_t> results;
  std::vector<std::string> queued;
  FakeConverters fake;
  host_.onWants = [&](int n) {
    if (n != 1) return;
    // Nord and Sued agree in their first 31 characters. Each is refused with 4 rather than cut
    // down to the same name.
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, nord));
    results.push_back(control_->CopyAppForgeTableToPalmPilot(dbf, sued));
    control_->SetCnv_PdbType(125);
    results.push_back(control_->CopyDatabaseToPalmPilot(dbf, nord));
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", nord));
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", sued + ".pdb"));
    // No converter was called for any of the refused names.
    EXPECT_TRUE(fake.calls.empty());
    // 31 characters go on as before.
    results.push_back(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", name31));
    // The accented name is 31 characters but 32 bytes, and it is accepted.
    results.push_back(control_->GetDatabaseFromPalmPilot(d + "Shop.mdb", accented));
    queued = control_->QueuedCommands();
  };
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
  EXPECT_THAT(results, ElementsAre(4, 4, 4, 4, 4, 0, 0));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_NE(queued[0].find("|" + name31 + "|"), std::string::npos) << queued[0];
  EXPECT_NE(queued[1].find("|" + accented + "|"), std::string::npos) << queued[1];
  // No file beside the table: the agent writes the fetched file whole.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("orders.dbf"));
}

// The write test of a fetch empties no file: an older PDB of the name the
// fetch uses and a file named like the table with a "p" stay whole until
// the agent has a new one, and the test's own "p" file is gone again.
TEST_F(SessionTest, TableFetchWriteTestKeepsTheFilesThatAreThere) {
  const fs::path dir = root_.Path() / "tables";
  fs::create_directories(dir);
  const std::string d = dir.string() + "/";
  std::ofstream(d + "Items.pdb") << "older fetch";
  std::ofstream(d + "Shop.mdbp") << "mine";
  host_.onWants = [&](int n) {
    if (n != 1) return;
    EXPECT_EQ(control_->GetAppForgeTableFromPalmPilot(d + "Shop.mdb", "Items"), 0);
    control_->SetCnv_PdbType(125);
    EXPECT_EQ(control_->GetDatabaseFromPalmPilot(d + "Shop.dbf", "Fresh"), 0);
    // Neither existing file is emptied or replaced by the probe before the agent delivers.
    EXPECT_EQ(base::ReadWholeText(d + "Items.pdb"), "older fetch");
    EXPECT_EQ(base::ReadWholeText(d + "Shop.mdbp"), "mine");
    // Shop.dbfp did not exist before the probe and does not exist after it.
    EXPECT_FALSE(fs::exists(d + "Shop.dbfp"));
  };
  FakeConverters fake;
  FerrolinkOptions options;
  options.converters = &fake;
  RunSession(options);
}

TEST_F(SessionTest, PalmDirAndEndItAreNotAnnounced) {
  host_.onWants = [this](int n) {
    if (n != 1) return;
    control_->C_GetPalmDir(0);
    control_->C_Wait(3);
    control_->C_EndSync();
  };
  RunSession();
  std::vector<std::string> announced;
  for (const auto& l : host_.log) {
    if (l.rfind("Executing", 0) == 0) announced.push_back(l);
  }
  // Of the three commands, only the WAIT raises an Executing event.
  EXPECT_THAT(announced, ElementsAre("Executing Wating 0"));
  // END_IT carries sequence 3, after PALMDIR 1 and WAIT 2. It is the last command and ends the
  // session.
  EXPECT_EQ(agentCommands_.back(), "END_IT|3|");
  EXPECT_TRUE(host_.ended);
}

// ---- CONNECT: publishing, refusing ------------------------------------------------

class ConnectPublishTest : public SessionTest, public ::testing::WithParamInterface<Build> {};

TEST_P(ConnectPublishTest, PublishesExtensionSettingsAndClearsLeftovers) {
  const Build build = GetParam();
  const std::string folder = UserFolder();
  fs::create_directories(folder + "backup");
  fs::create_directories(folder + "Archive");
  // Names starting with TavlinGenericTmp, in any letter case, are leftovers in the backup and
  // Archive subfolders. Keep.pdb does not match and must survive.
  std::ofstream(folder + "backup/TavlinGenericTmp1.pdb") << "old";
  std::ofstream(folder + "Archive/tavlingenerictmp") << "old";
  std::ofstream(folder + "Archive/Keep.pdb") << "keep";
  const fs::path outside = root_.Path() / "outside.pdb";
  std::ofstream(outside) << "outside";
  // The link's name matches the leftover pattern, but the file it points to outside the user
  // folder must survive the clearing.
  fs::create_symlink(outside, folder + "Archive/TavlinGenericTmpLink");
  FerrolinkOptions options;
  options.build = build;
  StartHost(options, [](Ferrolink& c) { c.SetHeINFO_line(3, "Tables"); });
  StartAgent(CompletedOk);
  world_.Run();

  const bool k = build == Build::kKestramil;
  auto info = [](const char* key) { return registry::GetSetting("SCorvalex", "Conduit", key, "-"); };
  // Each info line is padded with blanks to a width that is one more in the Kestramil build.
  // Hotsync Extension has 17 characters: plus 13 blanks it is 30, plus 12 it is 29.
  EXPECT_EQ(info("Info1"), std::string("Hotsync Extension") + std::string(k ? 13 : 12, ' '));
  EXPECT_EQ(info("Info2").size(), k ? 30u : 29u);
  EXPECT_EQ(info("Info3"), std::string("Tables") + std::string(k ? 14 : 13, ' '));
  EXPECT_EQ(info("Info5"), std::string("Extracting Records:") + (k ? " " : ""));
  EXPECT_EQ(info("Info6"), "0000");
  EXPECT_EQ(info("Info7"), "TavlinGenericPdbTransfer");
  // Only the Veltrane build writes Info8, Info9 and the 528-byte logo file. The Kestramil build
  // leaves both keys at the default, shown here as -.
  if (k) {
    EXPECT_EQ(info("Info8"), "-");
    EXPECT_EQ(info("Info9"), "-");
    EXPECT_FALSE(fs::exists(folder + "FerroSet.Fss"));
  } else {
    EXPECT_EQ(info("Info8"), "1");
    EXPECT_EQ(info("Info9"), folder + "FerroSet.Fss");
    const auto bytes = base::ReadWholeFile(folder + "FerroSet.Fss");
    ASSERT_EQ(bytes.size(), 528u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8_t>{0, 0x40, 0, 0x40, 0, 8, 0, 0, 1, 1}));
  }
  EXPECT_FALSE(fs::exists(folder + "backup/TavlinGenericTmp1.pdb"));
  EXPECT_FALSE(fs::exists(folder + "Archive/tavlingenerictmp"));
  EXPECT_TRUE(fs::exists(folder + "Archive/Keep.pdb"));
  EXPECT_TRUE(fs::exists(outside));
}

INSTANTIATE_TEST_SUITE_P(Builds, ConnectPublishTest,
                         ::testing::Values(Build::kKestramil, Build::kVeltrane));

// What CONNECT publishes comes from the control's properties as its bag
// gave them: the lines, the start application, the transfer database, and
// in the Veltrane build the beep and the logo bytes of the stored picture.
TEST_F(SessionTest, ConnectPublishesTheLoadedProperties) {
  FakeConduitManager manager;
  RecordingStarter starter;
  FerrolinkOptions options;
  options.build = Build::kVeltrane;
  options.conduitManager = &manager;
  options.programStarter = &starter;
  const com::Picture picture{SolidBmp(8, 2, 0)};
  com::PropertyBag bag;
  bag.Write("HePicture", picture);
  bag.Write("HeBeep", false);
  bag.Write("HeINFO_4_line", "Orders");
  bag.Write("HeStartApp", "memo");
  bag.Write("HeTransferPdbName", "OrdersTransfer");
  StartHost(options, [&bag](Ferrolink& c) { c.ReadProperties(bag); });
  StartAgent(CompletedOk);
  world_.Run();

  const std::string folder = UserFolder();
  auto info = [](const char* key) { return registry::GetSetting("SCorvalex", "Conduit", key, "-"); };
  EXPECT_EQ(info("Info4"), "Orders" + std::string(13, ' '));
  EXPECT_EQ(info("Info6"), "memo");
  EXPECT_EQ(info("Info7"), "OrdersTransfer");
  // HeBeep false is published as 0.
  EXPECT_EQ(info("Info8"), "0");
  EXPECT_EQ(info("Info9"), folder + "FerroSet.Fss");
  const std::vector<uint8_t> logo = base::ReadWholeFile(folder + "FerroSet.Fss");
  // The logo file is exactly the bitmap bytes of the stored picture.
  EXPECT_EQ(logo, PictureToBitmapBytes(picture));
  EXPECT_EQ(logo[16], 0xFF);
  EXPECT_EQ(logo[24], 0xFF);
  EXPECT_EQ(logo[32], 0x00);
}

TEST_F(SessionTest, HostRefusesInStart) {
  // A non-zero cancel from HSyncStart refuses the CONNECT. No session exists afterwards, so no
  // HSyncEnd fires and a later method returns 1.
  host_.onStart = [](int32_t& cancel) { cancel = 7; };
  host_.onEnd = [] { ADD_FAILURE() << "no HSyncEnd for a refused session"; };
  RunSession();
  EXPECT_EQ(connectAnswer_, "CONNECT|CAN|");
  ASSERT_EQ(host_.log.size(), 1u);
  EXPECT_THAT(host_.log[0], HasSubstr("Start Ann 7"));
  EXPECT_EQ(afterMethodResult_, 1);
}

TEST_F(SessionTest, MethodsInsideStartFindNoSession) {
  int32_t inside = -1;
  // A method called inside HSyncStart finds no session yet and returns 1.
  host_.onStart = [&](int32_t&) { inside = control_->C_GetPalmInfo(); };
  RunSession();
  EXPECT_EQ(inside, 1);
}

// name becomes the test's suffix, and message builds the CONNECT text from the data root.
struct RefusedConnect {
  const char* name;
  std::function<std::string(const fs::path& root)> message;
};

class ConnectRefusalTest : public SessionTest,
                           public ::testing::WithParamInterface<RefusedConnect> {};

TEST_P(ConnectRefusalTest, IsAnsweredCanWithoutEvents) {
  const fs::path data = base::HotSyncDataRoot();
  fs::create_directories(data / "Ann");
  fs::create_directories(root_.Path() / "elsewhere");
  // Link lies inside the data root but leads outside it; the SymlinkLeadingOut case uses it.
  fs::create_symlink(root_.Path() / "elsewhere", data / "Link");
  const std::string message = GetParam().message(data);
  std::string answer;
  StartHost();
  SpawnAgent(Greeting::kPrio, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    // ALIVE is answered first. SkipAll drops that answer so that Next reads the CONNECT reply,
    // which must already be there since Next waits zero time.
    agent.Send(c, "ALIVE|0|");
    agent.SkipAll();
    agent.Send(c, message);
    answer = agent.Next(milliseconds(0)).value_or("");
    // An ASKFOR after the refusal finds no session and must raise no event.
    agent.Send(c, "ASKFOR|0|");
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(answer, "CONNECT|CAN|");
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(agentReceived_.back(), "CONNECT|CAN|");
}

// Each message is refused: a folder above the data root, a relative folder, one that climbs out
// with .., one that does not exist, one reached through a link leading out, a non-numeric user id,
// and one missing the fields after the folder.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ConnectRefusalTest,
    ::testing::Values(
        RefusedConnect{"OutsideTheDataRoot",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|7|" + d.parent_path().string() + "/|0|v|0";
                       }},
        RefusedConnect{"RelativeFolder", [](const fs::path&) { return "CONNECT|Ann|7|Ann/|0|v|0"; }},
        RefusedConnect{"DotDotInside",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|7|" + d.string() + "/Ann/../../|0|v|0";
                       }},
        RefusedConnect{"MissingFolder",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|7|" + d.string() + "/Nobody/|0|v|0";
                       }},
        RefusedConnect{"SymlinkLeadingOut",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|7|" + d.string() + "/Link/|0|v|0";
                       }},
        RefusedConnect{"NonNumericUserId",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|seven|" + d.string() + "/Ann/|0|v|0";
                       }},
        RefusedConnect{"MissingFields",
                       [](const fs::path& d) { return "CONNECT|Ann|7|" + d.string() + "/Ann/"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The data root itself, given without a trailing separator, is accepted and passed to HSyncStart
// with one separator added.
TEST_F(SessionTest, DataRootItselfWithoutFinalSeparatorIsAccepted) {
  const std::string rootFolder = base::HotSyncDataRoot().string();
  StartHost();
  StartAgent(CompletedOk, rootFolder);
  world_.Run();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_EQ(host_.log.at(0), "Start Ann 7 " + rootFolder + "/ 0");
}

TEST_F(SessionTest, SessionMessagesWithoutSessionRaiseNothing) {
  StartHost();
  SpawnAgent(Greeting::kNone, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    // Without PRIO and CONNECT, none of these is answered or raises an event. That includes a
    // CONNECT, a PRIO naming a mailbox that is not the control's, and a PRIO with no number.
    for (const char* m : {"ALIVE|0|", "ASKFOR|0|", "DONE|0||", "GETTDONE|0|x|", "END|OK|",
                          "ENDCANCEL|OK|", "CONNECT|Ann|7|/|0|v|0", "PRIO|1|", "PRIO|junk|"}) {
      agent.Send(c, m);
    }
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_TRUE(host_.log.empty());
  EXPECT_TRUE(agentReceived_.empty());
}

TEST_F(SessionTest, MalformedMessagesDuringASessionChangeNothing) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    // Sent during a live session, none of these changes anything: no extra completion, no
    // CONNECT|CAN| for either CONNECT, and exactly one End.
    for (const char* m : {"|", "DONE", "GETTDONE|x", "done|0||", "NOSUCH|1|", "PRIO|99999999999|",
                          "PRIO|-7|", "CONNECT||||||", "CONNECT|Ann|7|/etc/|0|v|0"}) {
      agent.Send(c, m);
    }
    // A 60000-character message is dropped in the same way.
    agent.Send(c, std::string(60000, 'A'));
    // Any replies to the junk are cleared before the regular cycle starts.
    agent.SkipAll();
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  EXPECT_EQ(Count(agentReceived_, "CONNECT|CAN|"), 0);
  EXPECT_EQ(Count(host_.log, "End"), 1);
}

TEST_F(SessionTest, VerbsAreReadIgnoringCase) {
  std::optional<std::string> answer;
  StartHost();
  SpawnAgent(Greeting::kNone, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "prio|" + std::to_string(agent.box()) + "|");
    agent.Send(c, "Alive|0|");
    agent.Send(c, "connect|Ann|7|" + UserFolder() + "|0|v|0");
    agent.SkipAll();
    agent.Send(c, "askFor|0|");
    // With nothing queued, the ASKFOR is answered END|OK| in upper case, whatever case the agent
    // used.
    answer = agent.Next(seconds(40));
    agent.Send(c, "end|OK|0||");
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(answer, std::optional<std::string>("END|OK|"));
  EXPECT_THAT(host_.log, ElementsAre(HasSubstr("Start Ann 7"), "Wants", "End"));
}

// ---- Guards -----------------------------------------------------------------------

class SlowWantsTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

// The host takes 45 s in its first HSyncWantsCommand, so the agent asks a
// second time; pumping, the second ASKFOR arrives inside the event; blocking,
// it arrives nested inside the control's send of the command.
TEST_P(SlowWantsTest, SecondAskForCrossingTheAnswerIsDropped) {
  const bool pumping = GetParam();
  host_.onWants = [&](int n) {
    if (n != 1) return;
    if (pumping) {
      // PumpFor handles incoming messages during the 45 s; Sleep does not, so the second ASKFOR
      // arrives later, while the command is being sent.
      hostProcess_->PumpFor(seconds(45));
    } else {
      hostProcess_->Sleep(seconds(45));
    }
    control_->C_GetPalmInfo();
  };
  StartHost();
  // The agent takes a second to run a command.
  StartAgent([this](const std::string& c) {
    agentProcess_->Sleep(seconds(1));
    return CompletedOk(c);
  });
  world_.Run();
  EXPECT_EQ(host_.wants, 2);  // the slow one, and the last before END|OK|
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(agentCommands_.size(), 2u);  // PALMINFO, then END|OK|
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  // One Confirm: the crossed ASKFOR produced no second command and no second completion.
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(host_.log.back(), "End");
}

INSTANTIATE_TEST_SUITE_P(PumpingOrBlocking, SlowWantsTest, ::testing::Values(true, false));

TEST_F(SessionTest, RepeatedDoneDuringSlowCompletionGivesOneEvent) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  // Pumping for 55 s inside the completion lets further agent messages arrive while it runs. There
  // must still be one completion and one Confirm.
  host_.onCompleted = [&](int32_t) { hostProcess_->PumpFor(seconds(55)); };
  RunSession();
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
}

TEST_F(SessionTest, EndDuringRunningStepStopsItsSend) {
  host_.onWants = [&](int) {
    // Pumping here lets the agent's ENDCANCEL arrive while this step is running. The command
    // queued after the pump must not be sent.
    hostProcess_->PumpFor(seconds(5));
    control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    p.Sleep(seconds(1));
    agent.Send(c, "ENDCANCEL|OK|");
    agent.Send(c, "END|OK|0||");  // a stray second end
    p.Sleep(seconds(10));
  });
  world_.Run();
  // The stray END after ENDCANCEL raises no second End.
  EXPECT_EQ(Count(host_.log, "End"), 1);
  EXPECT_EQ(CompletedEvents().size(), 0u);
  // Nothing after CONNECT|OK|: the step that was running sent nothing.
  EXPECT_THAT(agentReceived_, ElementsAre(HasSubstr("PRIO|"), "ALIVE|YES|", "CONNECT|OK|10000000|"));
}

TEST_F(SessionTest, NewSessionStartsWithEmptyQueueAndNoWait) {
  // Session 1: a WAIT goes out, then the HotSync is cancelled with a command
  // still queued. Session 2: nothing of it is left.
  int sessions = 0;
  int32_t waitCancel = -1;
  std::vector<std::string> queueAtStart2;
  host_.onStart = [&](int32_t&) { ++sessions; };
  host_.onWants = [&](int n) {
    if (n == 1) {
      // The agent takes the WAIT and then cancels, so PALMINFO is still queued when session 1
      // ends.
      control_->C_Wait(5);
      control_->C_GetPalmInfo();
    }
    if (n == 2) {
      queueAtStart2 = control_->QueuedCommands();
      // In session 2 C_WaitCancel returns 0, and the check below shows that no CCWAI|0 reaches the
      // agent, because no WAIT carried over.
      waitCancel = control_->C_WaitCancel();
    }
  };
  StartHost();
  std::size_t mark = 0;  // what the agent had received before the second session
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    agent.Next(seconds(40));  // the WAIT
    agent.Send(c, "ENDCANCEL|OK|");
    p.Sleep(seconds(1));
    agent.Prio(c);
    agent.Connect(c, "Ann", 7, UserFolder());
    mark = agent.received.size();
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(sessions, 2);
  EXPECT_TRUE(queueAtStart2.empty());
  EXPECT_EQ(waitCancel, 0);
  // Only the messages after the second CONNECT count for session 2.
  const std::vector<std::string> secondSession(agentReceived_.begin() + mark, agentReceived_.end());
  EXPECT_EQ(Count(secondSession, "CCWAI|0"), 0);
}

struct QuickNextHotSync {
  const char* name;
  // Sent right after CONNECT|OK|; the second HotSync begins at once.
  const char* end;      // how the agent ends the first session
  bool prioFirst;       // the next HotSync begins with PRIO, or straight with CONNECT
  // The LastError that HSyncEnd of the first session reads.
  int32_t lastErrorAtEnd;
};

class QuickNextHotSyncTest : public SessionTest,
                             public ::testing::WithParamInterface<QuickNextHotSync> {};

// The next HotSync begins inside the 40 ms before the control's step would
// report the end of the first: the host still hears of that end, and first.
TEST_P(QuickNextHotSyncTest, EndOfTheFirstSessionIsReportedBeforeTheNextStarts) {
  std::vector<int32_t> lastErrors;
  host_.onEnd = [&] { lastErrors.push_back(control_->LastError()); };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, GetParam().end);
    if (GetParam().prioFirst) agent.Prio(c);
    connectAnswer_ = agent.Connect(c, "Bob", 8, UserFolder("Bob"));
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_THAT(host_.log, ElementsAre(HasSubstr("Start Ann 7"), "End", HasSubstr("Start Bob 8"),
                                     "Wants", "End"));
  // The first End reads 9 after ENDCANCEL and 0 after END; the second session's End reads 0.
  EXPECT_EQ(lastErrors, (std::vector<int32_t>{GetParam().lastErrorAtEnd, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    EndThenBegin, QuickNextHotSyncTest,
    ::testing::Values(QuickNextHotSync{"EndThenPrio", "END|OK|0||", true, 0},
                      QuickNextHotSync{"EndThenConnect", "END|OK|0||", false, 0},
                      QuickNextHotSync{"EndCancelThenPrio", "ENDCANCEL|OK|", true, 9},
                      QuickNextHotSync{"EndCancelThenConnect", "ENDCANCEL|OK|", false, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, HostThrowingInsideEventsDoesNotBreakTheSession) {
  // Every event throws. The session still reaches END|OK| with one completion and one Confirm.
  host_.onStart = [](int32_t&) { throw std::runtime_error("start"); };
  host_.onWants = [this](int n) {
    if (n == 1) {
      control_->C_GetPalmInfo();
      throw std::runtime_error("wants");
    }
    // A thrown int covers exceptions not derived from std::exception.
    throw 42;
  };
  host_.onCompleted = [](int32_t) { throw std::logic_error("completed"); };
  host_.onEnd = [] { throw std::runtime_error("end"); };
  RunSession();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  EXPECT_TRUE(host_.ended);
}

TEST_F(SessionTest, SecondPrioDropsTheSessionAndQueueWithoutEnd) {
  host_.onWants = [this](int) {
    control_->C_GetPalmInfo();
    control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    agent.Next(seconds(40));  // the first PALMINFO; one more stays queued
    // A PRIO in mid-session drops the session and its queued PALMINFO without HSyncEnd. The method
    // called after the run returns 1 and the queue is empty.
    agent.Prio(c);
    agent.Send(c, "ASKFOR|0|");  // no longer in a session: ignored
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(afterMethodResult_, 1);
  EXPECT_TRUE(afterQueue_.empty());
  EXPECT_EQ(Count(host_.log, "End"), 0);
  EXPECT_EQ(host_.wants, 1);
}

TEST_F(SessionTest, AgentGoneMakesTheNextSendEndTheSession) {
  // The end is noticed only when the control next sends and finds the agent gone, after the agent
  // process has finished. So the host must keep pumping until HSyncEnd.
  hostWaitsForEnd_ = true;
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, "ASKFOR|0|");  // then the process ends with its windows
  });
  world_.Run();
  EXPECT_EQ(host_.log.back(), "End");
  // The session ends through the lost agent with LastError 0 and no session left active.
  EXPECT_EQ(afterLastError_, 0);
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, DoneFromAGoneAgentEndsTheSessionWithoutConfirm) {
  hostWaitsForEnd_ = true;
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, "ASKFOR|0|");
    agent.SkipAll();
    agent.Next(seconds(40));
    agent.Send(c, "DONE|0||");  // and is gone before the step answers
  });
  world_.Run();
  // The DONE still produces its completion. The Confirm that follows fails to reach the gone
  // agent, and the session ends.
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(host_.log.back(), "End");
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, ControlDestroyedMidSessionSaysFarewellOnce) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  // The destruction starts from the host's pump once the first completion is logged. It sends
  // ENDBRUTA|OK| once and raises no HSyncEnd.
  destroyWhen_ = [this] { return !CompletedEvents().empty(); };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_FALSE(host_.ended);
}

TEST_F(SessionTest, ControlDestroyedInsideItsOwnEventStopsThere) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
    // The second Wants follows the WAIT's completion. Destroying there means the control is freed
    // while inside its own event.
    if (n == 2) destroyNow_();
  };
  host_.onCompleted = [this](int32_t type) {
    if (type == CT_GetPalmInfo) control_->C_Wait(2);
  };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_EQ(CompletedEvents().size(), 2u);
  EXPECT_FALSE(host_.ended);
}

// A host that destroys the control inside an event and then fails: the
// control touches nothing of itself after the event.
TEST_F(SessionTest, ControlDestroyedInsideAnEventThatThenFails) {
  // 5397 switches the debug boxes on, as in the debug test where 5396 leaves them off.
  registry::SaveSetting("Ferrolink", "Debug", "Value", "5397");  // boxes would be shown
  host_.onWants = [this](int) {
    destroyNow_();
    throw std::runtime_error("gone");
  };
  StartHost({}, [](Ferrolink& c) { c.ReadProperties(com::PropertyBag()); });
  StartAgent(CompletedOk);
  world_.Run();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_FALSE(host_.ended);
}

TEST_F(SessionTest, ControlDestroyedInsideCompletionSendsNoConfirm) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  host_.onCompleted = [this](int32_t) { destroyNow_(); };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  // No Confirm follows a completion whose event destroyed the control.
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 0);
}

TEST_F(SessionTest, ControlDestroyedWithoutSessionSendsNothing) {
  StartHost();
  SpawnAgent(Greeting::kPrio, [&](FakeAgent&, desktop::Hwnd, desktop::SimProcess& p) {
    // Set only after the PRIO, so the control is destroyed with no session and sends no ENDBRUTA.
    destroyWhen_ = [] { return true; };
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 0);
}

TEST_F(SessionTest, DesignModeOnlyEmptiesTheMailbox) {
  struct DesignSite : ControlSite {
    // UserMode false puts the control in design mode.
    bool UserMode() const override { return false; }
  } site;
  FerrolinkOptions o;
  o.site = &site;
  StartHost(o);
  StartAgent(CompletedOk);
  world_.Run();
  EXPECT_TRUE(host_.log.empty());
  // The mailbox is still found, but nothing is answered: CONNECT returns an empty string and no
  // event is raised.
  EXPECT_EQ(connectAnswer_, "");
}

// ---- The debug switch --------------------------------------------------------

// While the hidden debug switch is on, each failure the engine passes over
// shows a box first: the place, its lines and the error's description, one a
// line. Here the host fails inside HSyncStart (the mailbox handler) and
// inside HSyncWantsCommand (the timer step), and the work copy of a "XD"
// send is already gone when its result is read (GetOldCommandParam).
class DebugSwitchTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DebugSwitchTest, ShowsEachSkippedFailureInABox) {
  const bool on = GetParam();
  registry::SaveSetting("Ferrolink", "Debug", "Value", on ? "5397" : "5396");
  base::ScopedMessageBoxSink boxes;
  FakeConduitManager manager;
  RecordingStarter starter;
  FerrolinkOptions options;
  options.conduitManager = &manager;
  options.programStarter = &starter;
  std::string send;
  host_.onStart = [](int32_t&) { throw std::runtime_error("start failed"); };
  host_.onWants = [&](int n) {
    if (n != 1) return;
    // Gone.pdb is never created in the work folder, so reading the XD send's result fails with
    // File not found.
    send = "TO_PALM|1|" + control_->WorkFolder() + "Gone.pdb|1|1|Gone.mdb|1|XD|";
    control_->QueueCommandText(send);
    throw std::runtime_error("wants failed");
  };
  StartHost(options, [](Ferrolink& c) { c.ReadProperties(com::PropertyBag()); });
  StartAgent(CompletedOk);
  world_.Run();

  EXPECT_EQ(CompletedEvents().size(), 1u);  // every failure was passed over
  EXPECT_TRUE(host_.ended);
  std::vector<std::string> texts;
  for (const base::MessageBoxRecord& box : boxes.Shown()) texts.push_back(box.text);
  if (!on) {
    EXPECT_THAT(texts, ::testing::IsEmpty());
    return;
  }
  // The CONNECT text the agent sent; it is the second line of the first box.
  const std::string connect = "CONNECT|Ann|7|" + UserFolder() + "|0|AgentTest 1.0|0";
  // Each box joins with CRLF the place, the message or command text, a number, the verb and the
  // error's description. The timer step has no message, so its three middle lines are empty.
  EXPECT_THAT(texts,
              ElementsAre("TavPellamixAxCtrlWnd\r\n" + connect + "\r\n6\r\nCONNECT\r\nstart failed",
                          "Timer1_Timer\r\n\r\n\r\nwants failed",
                          "GetOldCommandParam\r\nXD\r\n8\r\nTO_PALM\r\nFile not found"));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, DebugSwitchTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

}  // namespace
}  // namespace fl::synccontrol::testing
