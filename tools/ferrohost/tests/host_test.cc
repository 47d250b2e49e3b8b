// ferrohost's host on simulated processes with a scripted agent.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/com/class_registry.h"

#include "synccontrol/tests/fake_agent.h"
#include "tools/ferrohost/host.h"
#include "tools/ferrohost/json_lines.h"

#include "platform/base/json.h"
#include "platform/base/testing/run_program.h"

namespace fl::ferrohost {
namespace {

using synccontrol::testing::FakeAgent;
using synccontrol::testing::TempRoot;
using synccontrol::testing::UserFolder;
using ::testing::HasSubstr;

// The build's own control library.
const std::filesystem::path kBin = FL_BIN_DIR;

// Each test gets its own temporary root, a virtual clock and a simulated world driven by that
// clock; world_ is declared after clock_ because members are built in declaration order, so the
// clock exists before the world takes it.
class HostTest : public ::testing::Test {
 protected:
  // Places the script's controls (no agent); the lines they print.
  std::vector<std::string> Place(const std::string& script) {
    std::vector<std::string> lines;
    // The host is built and destroyed inside the process body and Poll is never called, so only
    // what the constructor does (placing the controls and running their at-start lines) can print;
    // lines is captured by reference and outlives the body because Run returns before it is read.
    world_.Spawn("host", [&](desktop::SimProcess& p) {
      Host host(p, ParseScript(script), [&lines](const std::string& l) { lines.push_back(l); },
                kBin);
    });
    // Runs every spawned process to its end; lines holds nothing useful before this returns.
    world_.Run();
    return lines;
  }
  // Every file a test writes lives under root_'s path, so tests never share bag files.
  std::string Bag(const std::string& name) const { return (root_.Path() / name).string(); }
  // A host that serves the script's controls until it has finished; its
  // lines go to lines_.
  void SpawnServingHost(const std::string& script) {
    // The script is captured by value because the body runs later, inside world_.Run(), after this
    // function has returned; a reference would then point at a dead argument.
    world_.Spawn("host", [this, script](desktop::SimProcess& p) {
      Host host(p, ParseScript(script), [this](const std::string& l) { lines_.push_back(l); }, kBin);
      // Polls the host until it reports Finished, giving up after an hour so a stuck session
      // cannot hang the test.
      p.PumpUntil([&] {
        host.Poll();
        return host.Finished();
      }, std::chrono::hours(1));
    });
  }

  TempRoot root_;
  base::VirtualClock clock_;
  std::vector<std::string> lines_;
  // Set by an agent process when it has finished; a host that pumps until this is true stays alive
  // while the agent still talks to it.
  bool agentDone_ = false;
  desktop::SimWorld world_{clock_};
};

// Two controls: the higher priority is served first; a refusing one is
// skipped and the next one served.
TEST_F(HostTest, ServesByPriorityAndSkipsARefusal) {
  // Three controls with priorities 0, 1 and 2; the one named refusing is told to refuse its start.
  SpawnServingHost("control low priority=0\n"
                   "C_GetPalmDateTime\n"
                   "control refusing priority=1\n"
                   "start refuse\n"
                   "control high priority=2\n"
                   "C_GetPalmInfo\n"
                   "C_DeleteFile Old.txt\n");
  world_.Spawn("agent", [this](desktop::SimProcess& p) {
    FakeAgent agent(p);
    // Waits until all three controls of the host are visible to the agent.
    auto controls = agent.DiscoverAtLeast(3);
    std::vector<std::pair<std::string, desktop::Hwnd>> list;
    // Keys are "priority-handle" strings sorted as text; with single-digit priorities this orders
    // by priority first, e.g. "2-17" sorts after "1-40", and handles only break ties.
    for (auto c : controls) list.emplace_back(std::to_string(agent.Prio(c)) + "-" + std::to_string(c), c);
    std::sort(list.begin(), list.end());
    // Walking the sorted list backwards connects to the highest priority first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      const std::string answer = agent.Connect(it->second, "Ann", 7, UserFolder());
      // A prefix test: a control whose answer does not begin with CONNECT|OK| (here the refusing
      // one) gets no command cycle.
      if (answer.rfind("CONNECT|OK|", 0) != 0) continue;
      agent.Cycle(it->second, [](const std::string& c) {
        // The date-time command is answered with a GETTDONE carrying "noon"; every other command
        // is reported done with status 0.
        return c.rfind("GETTIME", 0) == 0 ? std::string("GETTDONE|0|noon|") : std::string("DONE|0||");
      });
    }
    agentDone_ = true;
  });
  world_.Run();
  std::vector<std::string> starts;
  for (const auto& l : lines_) {
    if (l.find("\"HSyncStart\"") != std::string::npos) starts.push_back(l);
  }
  // All three controls get a start event, the refusing one included, so the list holds exactly
  // three lines in serving order.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_THAT(starts[0], HasSubstr("\"control\":\"high\""));
  EXPECT_THAT(starts[1], HasSubstr("\"control\":\"refusing\""));
  // The refusing control's start line carries CancelSync 1, which is how the refusal shows up in
  // the lines.
  EXPECT_THAT(starts[1], HasSubstr("\"CancelSync\":1"));
  EXPECT_THAT(starts[2], HasSubstr("\"control\":\"low\""));
  std::string all;
  for (const auto& l : lines_) all += l + "\n";
  // The delete of a .txt file is expected to fail with result and LastError 4 and the text "Not a
  // palm file".
  EXPECT_THAT(all, HasSubstr("{\"control\":\"high\",\"call\":\"C_DeleteFile\",\"args\":[\"Old.txt\"],"
                             "\"result\":4,\"LastError\":4,\"LastErrorText\":\"Not a palm file\""));
  // The completed date-time command reports type 12 and the "noon" the agent returned as its
  // ReturnParameter.
  EXPECT_THAT(all, HasSubstr("\"event\":\"HSyncCompletedCommand\",\"CommandType\":12,"
                             "\"CommandText\":\"Get Palm Date Time\",\"ReturnParameter\":\"noon\""));
  // Only the two sessions that were actually served end, so two HSyncEnd lines, not three.
  EXPECT_EQ(std::count_if(lines_.begin(), lines_.end(),
                          [](const std::string& l) { return l.find("\"HSyncEnd\"") != std::string::npos; }),
            2);
}

// A facade: the script's calls reach its members (and with "Extendet." the
// control inside it), and its HotSyncStatus lines stand for the session.
TEST_F(HostTest, FacadeSessionIsReportedThroughHotSyncStatus) {
  // At-start lines run when the facade is placed, before any session, which is why the table call
  // is expected to fail with "No Hotsync Session Active".
  SpawnServingHost("control f kind=facade priority=2\n"
                   "at-start get CreatorString\n"
                   "at-start set QuilletVersion 41\n"
                   "at-start call GetTableFromPalmPilot /t/Orders.dbf\n"
                   "at-start get Extendet.HeBeep\n"
                   "C_GetPalmDateTime\n"
                   "C_DeleteFile Old.pdb\n"
                   "call Extendet.C_GetPalmInfo\n"
                   "C_GetPalmInfo\n");
  world_.Spawn("agent", [this](desktop::SimProcess& p) {
    FakeAgent agent(p);
    const desktop::Hwnd c = agent.DiscoverAtLeast(1).at(0);
    // The facade's priority setting from the control line is what the agent reads.
    EXPECT_EQ(agent.Prio(c), 2);
    agent.Connect(c, "Ann", 7, UserFolder());
    agent.Cycle(c, [](const std::string& command) {
      return command.rfind("GETTIME", 0) == 0 ? std::string("GETTDONE|0|noon|")
                                               : std::string("DONE|0||");
    });
  });
  world_.Run();
  std::string all;
  for (const auto& l : lines_) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("\"event\":\"placed\""));
  EXPECT_THAT(all, HasSubstr("\"build\":\"Veltrane\""));
  EXPECT_THAT(all, HasSubstr("\"kind\":\"facade\""));
  EXPECT_THAT(all, HasSubstr("\"name\":\"CreatorString\",\"value\":\"LBQL\""));
  // A set line reports the value that reading gives back after the write, which here differs from
  // the value written.
  EXPECT_THAT(all, HasSubstr("\"name\":\"QuilletVersion\",\"value\":\"41\",\"reads\":40"));
  EXPECT_THAT(all, HasSubstr("\"name\":\"GetTableFromPalmPilot\",\"args\":[\"/t/Orders.dbf\"],"
                             "\"error\":{\"number\":1,\"source\":\"Ferrolink Error \","
                             "\"description\":\"ERR: No Hotsync Session Active\"}"));
  EXPECT_THAT(all, HasSubstr("\"name\":\"Extendet.HeBeep\",\"value\":true"));
  // The start status carries the user name and ID the agent passed to Connect, with a count of 1.
  EXPECT_THAT(all, HasSubstr("\"event\":\"HotSyncStatus\",\"StatusCode\":1,\"Param\":0,"
                             "\"count\":1,\"PilotUserName\":\"Ann\",\"UserID\":7"));
  EXPECT_THAT(all, HasSubstr("\"call\":\"C_DeleteFile\",\"args\":[\"Old.pdb\"],\"result\":0,"));
  EXPECT_THAT(all, HasSubstr("\"name\":\"Extendet.C_GetPalmInfo\",\"args\":[],\"result\":0,"));
  // The facade has no C_GetPalmInfo of its own.
  EXPECT_THAT(all, HasSubstr("\"call\":\"C_GetPalmInfo\",\"args\":[],\"result\":null,"
                             "\"error\":{\"number\":438,"));
  // Collects the status code and Param of each status line to check their order.
  std::vector<std::string> statuses;
  for (const auto& l : lines_) {
    // A facade reports its session only through HotSyncStatus, so no line may contain an HSync
    // event.
    EXPECT_EQ(l.find("\"HSync"), std::string::npos) << l;
    const std::size_t at = l.find("\"StatusCode\":");
    // 13 skips the characters of "StatusCode": (quote, ten letters, quote, colon); the next 11
    // hold e.g. 3,"Param":1 (digit, comma, seven characters of "Param", colon, digit).
    if (at != std::string::npos) statuses.push_back(l.substr(at + 13, 11));
  }
  // Expected order: one start status (1, Param 0), three command statuses (3, Param 1), then one
  // end status (2, Param 0).
  EXPECT_THAT(statuses, ::testing::ElementsAre("1,\"Param\":0", "3,\"Param\":1", "3,\"Param\":1",
                                               "3,\"Param\":1", "2,\"Param\":0"));
  // The delete's status line names the file in CmdFilename.
  EXPECT_THAT(all, HasSubstr("\"StatusCode\":3,\"Param\":1,\"CmdType\":0,\"CmdFilename\":\"Old.pdb\""));
}

// A facade saves its bag and a facade placed from that file reads it.
TEST_F(HostTest, FacadeBagFiles) {
  // The first facade sets two properties and saves them; Place returns only after that host is
  // gone, so the bag file is complete before the second Place reads it.
  Place("control f kind=facade\n"
        "at-start set QL_CreatorID WXYZ\n"
        "at-start set Extendet.HeBeep 0\n"
        "at-start save " + Bag("f.bag") + "\n");
  // A facade placed with bag= starts from the saved values: CreatorString reflects the
  // QL_CreatorID set before, and HeBeep 0 reads back as false.
  const std::vector<std::string> lines = Place("control g kind=facade bag=" + Bag("f.bag") + "\n"
                                               "at-start get CreatorString\n"
                                               "at-start get Extendet.HeBeep\n");
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("\"name\":\"CreatorString\",\"value\":\"WXYZ\""));
  EXPECT_THAT(all, HasSubstr("\"name\":\"Extendet.HeBeep\",\"value\":false"));
}

// A host finds its controls' library in the folder it is given (ferrohost:
// the system folder); without it, nothing is placed.
TEST_F(HostTest, WithoutTheControlLibraryNothingIsPlaced) {
  // An empty folder stands in for the library folder, so the library the controls need cannot be
  // found.
  base::ScopedTempDir empty;
  // Starts at 1 so the check below fails if the body never reaches the count.
  std::size_t windows = 1;
  world_.Spawn("host", [&](desktop::SimProcess& p) {
    // The constructor itself must throw LoaderError; no control of the two is kept.
    EXPECT_THROW(Host(p, ParseScript("control a\ncontrol b\nC_GetPalmInfo\n"),
                      [this](const std::string& l) { lines_.push_back(l); }, empty.Path()),
                 base::LoaderError);
    // Counted after the throw: not even the first control may have left a window behind.
    windows = p.EnumWindows().size();
  });
  world_.Run();
  // Nothing at all was printed.
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(windows, 0u);
}

// The lines of a sync control or facade that no request for commands asked
// for are named; those run at once are not.
TEST_F(HostTest, LinesNoRequestAskedForAreNamed) {
  std::vector<std::string> notRun;
  world_.Spawn("host", [&](desktop::SimProcess& p) {
    Host host(p,
              ParseScript("control a\n"
                          "at-start get Priority\n"
                          "set Priority 2\n"
                          "wants\n"
                          "wants\n"
                          "C_GetPalmDir 0\n"
                          "control f kind=facade\n"
                          "at-start get Extendet.Priority\n"
                          "C_GetPalmInfo\n"),
              [](const std::string&) {}, kBin);
    // Read straight after construction, before any request for commands has arrived.
    notRun = host.LinesNotRun();
  });
  world_.Run();
  EXPECT_THAT(notRun, ::testing::ElementsAre("control a, line 3: set Priority 2",
                                             "control a, line 6: C_GetPalmDir 0",
                                             "control f, line 9: C_GetPalmInfo"));
}

// Properties by name and the bag file: a control saves its bag, and a
// control placed from that file reads what was saved.
TEST_F(HostTest, SetGetCallSaveAndLoadByName) {
  // priority=7 and quickget=0 on the control line are applied as set statements and reported like
  // them.
  const std::vector<std::string> first = Place(
      "control a priority=7 quickget=0\n"
      "at-start set HeINFO_3_line Orders\n"
      "at-start set QL_Version 41\n"
      "at-start get priority\n"
      "at-start call C_GetPalmInfo\n"
      "at-start save " + Bag("a.bag") + "\n");
  std::string all;
  for (const auto& l : first) all += l + "\n";
  // Setting 7 reads back 2, and the set line shows both values.
  EXPECT_THAT(all, HasSubstr("\"call\":\"set\",\"name\":\"Priority\",\"value\":\"7\",\"reads\":2"));
  // No compression library in this root: QuickGet 0 is refused and reads 1.
  EXPECT_THAT(all, HasSubstr("\"name\":\"QuickGet\",\"value\":\"0\",\"error\":{\"number\":-2147221004,"
                             "\"source\":\"Compress\""));
  // Setting QL_Version 41 is refused with number -4568 and "Wrong Quillet Version".
  EXPECT_THAT(all, HasSubstr("\"name\":\"QL_Version\",\"value\":\"41\",\"error\":{\"number\":-4568,"
                             "\"source\":\"Ferrolink\",\"description\":\"Wrong Quillet Version\"}"));
  // The name is echoed as the script wrote it, in lower case, yet it reads the Priority property.
  EXPECT_THAT(all, HasSubstr("\"call\":\"get\",\"name\":\"priority\",\"value\":2"));
  // With no session, C_GetPalmInfo returns 1 and sets LastError and its text to match.
  EXPECT_THAT(all, HasSubstr("\"call\":\"call\",\"name\":\"C_GetPalmInfo\",\"args\":[],\"result\":1,"
                             "\"LastError\":1,\"LastErrorText\":\"No Hotsync Session Active\""));
  EXPECT_THAT(all, HasSubstr("\"call\":\"save\",\"file\":"));

  // The second control is placed from the bag the first one saved.
  const std::vector<std::string> second = Place(
      "control b bag=" + Bag("a.bag") + "\n"
      "at-start get HeINFO_3_line\n"
      "at-start get Priority\n"
      "at-start get QuickGet\n"
      "at-start load " + Bag("missing.bag") + "\n");
  all.clear();
  for (const auto& l : second) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("\"event\":\"placed\",\"mailbox\":"));
  // The placed line shows the saved priority, 2, not a default.
  EXPECT_THAT(all, HasSubstr("\"priority\":2"));
  // The text property reads back padded with trailing spaces after what was set.
  EXPECT_THAT(all, HasSubstr("\"name\":\"HeINFO_3_line\",\"value\":\"Orders              \""));
  // The saved QuickGet is the 1 left by the refused setting.
  EXPECT_THAT(all, HasSubstr("\"name\":\"QuickGet\",\"value\":1"));
  // A failing load does not stop the host: its line carries an error whose description begins with
  // the file's path.
  EXPECT_THAT(all, HasSubstr("\"call\":\"load\",\"file\":\"" + Bag("missing.bag") +
                             "\",\"error\":{\"description\":\"" + Bag("missing.bag") + ": "));
}

// A bag file that is not a bag stops the host before any control is placed.
TEST_F(HostTest, UnreadableBagFilesPlaceNothing) {
  // Each entry is one malformed bag: an empty file, a file without the header line, and bags whose
  // property line is wrong in its value, its number of fields or its bytes.
  const std::vector<std::string> contents = {
      "",
      "not a bag\n",
      "FLBAG 1\nPriority\tI2\t99999\n",
      "FLBAG 1\nPriority\tI2\n",
      "FLBAG 1\nHePicture\tPICTURE\t4\n",
      std::string("FLBAG 1\n\0\xFF\xFE\t\t\t\n", 14),
      "FLBAG 1\nInfo\tSTR\t%zz\n",
  };
  // Two rounds past the list: one uses the root folder itself as the bag path, the last a path
  // that was never written.
  for (std::size_t i = 0; i < contents.size() + 2; ++i) {
    std::string file = Bag("bad" + std::to_string(i) + ".bag");
    if (i < contents.size()) {
      base::WriteFileAtomic(file, std::string_view(contents[i]));
    } else if (i == contents.size()) {
      file = root_.Path().string();  // a folder
    }  // else: no such file
    std::size_t windows = 1;
    world_.Spawn("host", [&](desktop::SimProcess& p) {
      try {
        // A good control comes first in the script, yet the bad bag must stop the host before
        // either is placed.
        Host host(p, ParseScript("control ok\ncontrol bad bag=" + file + "\n"),
                  [this](const std::string& l) { lines_.push_back(l); }, kBin);
        // Reached only when the constructor did not throw.
        ADD_FAILURE() << "bag " << i << " was taken";
      } catch (const BagError& e) {
        // The error message must begin with the bag's path and ": ".
        EXPECT_THAT(e.what(), ::testing::StartsWith(file + ": ")) << i;
      }
      windows = p.EnumWindows().size();
    });
    world_.Run();
    // No window survives the failed construction in any round.
    EXPECT_EQ(windows, 0u) << i;
  }
  // No round printed any line.
  EXPECT_TRUE(lines_.empty());
}

// The program itself reports such a file and exits 1.
TEST_F(HostTest, FerrohostExitsOneOnABadBag) {
  const std::string file = Bag("bad.bag");
  // A bag whose I2 value is not a number, so it fails on its second line.
  base::WriteFileAtomic(file, std::string_view("FLBAG 1\nPriority\tI2\tx\n"));
  const std::string err = Bag("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error goes to a file so the message can be checked; standard output is thrown away.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string program = (kBin / "ferrohost").string();
  const std::string line = "control main bag=" + file;
  // The script is the single line after -e, naming the bad bag for the only control.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-e"),
                             const_cast<char*>(line.c_str()), nullptr};
  pid_t pid = 0;
  // The child inherits this process's environment.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(base::ReadWholeText(err), HasSubstr("ferrohost: " + file + ": not a property bag: line 2"));
}

TEST_F(HostTest, DestroyAfterCompletedSaysFarewell) {
  std::vector<std::string> agentReceived;
  // destroy-after-completed 1 is read before the two commands; the host pumps until it has
  // finished and the agent is done, so it is not gone before the agent has recorded what it
  // received.
  world_.Spawn("host", [this](desktop::SimProcess& p) {
    Host host(p, ParseScript("destroy-after-completed 1\nC_GetPalmInfo\nC_GetPalmInfo\n"),
              [this](const std::string& l) { lines_.push_back(l); }, kBin);
    p.PumpUntil([&] {
      host.Poll();
      return host.Finished() && agentDone_;
    }, std::chrono::hours(1));
  });
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    auto c = agent.DiscoverAtLeast(1).at(0);
    agent.Prio(c);
    agent.Connect(c, "Ann", 7, UserFolder());
    agent.Cycle(c, [](const std::string&) { return std::string("DONE|0||"); });
    // Copied before agentDone_ is set, so the host's loop cannot end before the record is taken.
    agentReceived = agent.received;
    agentDone_ = true;
  });
  world_.Run();
  // The farewell reaches the agent exactly once.
  EXPECT_EQ(std::count(agentReceived.begin(), agentReceived.end(), "ENDBRUTA|OK|"), 1);
  // The last line the host prints reports its destruction while a session was still active.
  EXPECT_THAT(lines_.back(), HasSubstr("\"event\":\"destroyed\",\"sessionActive\":true"));
}

// Every line is JSON that a strict reader takes, whatever bytes the texts in
// it hold: UTF-8 passes through, and each byte that is not UTF-8 reads as
// U+FFFD.
TEST_F(HostTest, EventLinesReadBackByPython) {
  // Valid multi-byte UTF-8 followed by two bytes that are not UTF-8.
  const std::string name = "Caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80 \xE9\xFF";
  // Quoted because the name holds spaces, so it stays one argument.
  SpawnServingHost("C_DeleteFile \"" + name + ".pdb\"\n");
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    const desktop::Hwnd c = agent.DiscoverAtLeast(1).at(0);
    agent.Prio(c);
    // Connecting with this name makes it the session's user name in the lines.
    agent.Connect(c, name, 7, UserFolder());
    agent.Cycle(c, [](const std::string&) { return std::string("DONE|0||"); });
  });
  world_.Run();
  std::string text;
  for (const auto& l : lines_) text += l + "\n";
  const std::string file = Bag("lines.jsonl");
  base::WriteFileAtomic(file, std::string_view(text));
  // Python's json.loads rejects any line that is not valid JSON; the two fields are printed back
  // without ASCII escapes through a UTF-8 standard output.
  const base::testing::ProgramOutput py = base::testing::RunProgram(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "sys.stdout.reconfigure(encoding='utf-8')\n"
       "for line in open(sys.argv[1], encoding='utf-8'):\n"
       "  r = json.loads(line)\n"
       "  for key in ('HotsyncUserName', 'args'):\n"
       "    if key in r: print(key, json.dumps(r[key], ensure_ascii=False))\n",
       file});
  // A nonzero status means some line did not parse; the message shows Python's error and all the
  // lines.
  ASSERT_EQ(py.status, 0) << py.err << text;
  // The expected text is the name with its bytes that are not UTF-8 replaced, as a strict reader
  // sees it.
  const std::string shown = base::ValidUtf8(name);
  EXPECT_EQ(py.out, "HotsyncUserName \"" + shown + "\"\nargs [\"" + shown + ".pdb\"]\n");
}

// Whatever size the container asks for, a control and a facade keep 32 x 32
// pixels.
TEST_F(HostTest, ControlsKeepTheirSize) {
  // A large size for the control and a zero size for the facade.
  const std::vector<std::string> lines = Place("control c\n"
                                               "at-start size 1000 200\n"
                                               "control f kind=facade\n"
                                               "at-start size 0 0\n");
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  for (const char* asked :
       {"\"askedWidth\":1000,\"askedHeight\":200,", "\"askedWidth\":0,\"askedHeight\":0,"}) {
    // Both lines report the same fixed size, whatever was asked.
    EXPECT_THAT(all, HasSubstr(std::string(asked) + "\"width\":480,\"height\":480,"
                               "\"widthPixels\":32,\"heightPixels\":32"));
  }
}

// A facade's Extendet read by name is the sync control as an object; a
// member called on what it gave answers, as does "Extendet.MEMBER".
TEST_F(HostTest, ExtendetReadByNameIsAnObjectWhoseMembersAnswer) {
  // A name starting with a dot addresses a member of the object the latest statement gave, here
  // the Extendet object.
  const std::vector<std::string> lines = Place("control f kind=facade\n"
                                               "at-start get Extendet\n"
                                               "at-start set .Priority 2\n"
                                               "at-start call .C_GetPalmInfo\n"
                                               "at-start get Extendet.Priority\n"
                                               "at-start get .NoSuchMember\n");
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // An object value is written as its class name under "object".
  EXPECT_THAT(all, HasSubstr("\"name\":\"Extendet\",\"value\":{\"object\":\"Ferrolink\"}"));
  EXPECT_THAT(all, HasSubstr("\"name\":\".Priority\",\"value\":\"2\",\"reads\":2"));
  EXPECT_THAT(all, HasSubstr("\"name\":\".C_GetPalmInfo\",\"args\":[],\"result\":1,"));
  EXPECT_THAT(all, HasSubstr("\"name\":\"Extendet.Priority\",\"value\":2"));
  // An unknown member fails with error number 438.
  EXPECT_THAT(all, HasSubstr("\"name\":\".NoSuchMember\",\"error\":{\"number\":438,"));
}

// The Access bridge made by its ProgID and called by its dispatch
// identifiers: GetDB40 gives the Database as an object whose members answer.
TEST_F(HostTest, TheBridgeByIdentifierGivesADatabaseWhoseMembersAnswer) {
  // The ProgID must be registered, with the library built alongside the tests, before the script
  // can place an object of that class.
  com::RegisterClass("Dralven.DralvenCtl", kBin / "Dralven.dll");
  const std::string file = Bag("made.mdb");
  // Names in hex are dispatch identifiers; each dot name addresses the latest object a statement
  // returned, so .Name and .Version act on the Database and .Count on the TableDefs.
  const std::vector<std::string> lines =
      Place("control bridge kind=object progid=Dralven.DralvenCtl\n"
            "at-start set 0x68030002 1\n"
            "at-start call 0x60030001 " + file + "\n"
            "at-start get .Name\n"
            "at-start get .Version\n"
            "at-start get .TableDefs\n"
            "at-start get .Count\n"
            "at-start get 0x40030005\n");
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("\"event\":\"placed\",\"kind\":\"object\","
                             "\"progId\":\"Dralven.DralvenCtl\",\"class\":\"DralvenCtl\""));
  // Setting by identifier reads back 1.
  EXPECT_THAT(all, HasSubstr("\"name\":\"0x68030002\",\"value\":\"1\",\"reads\":1"));
  EXPECT_THAT(all, HasSubstr("\"name\":\"0x60030001\",\"args\":[\"" + file +
                             "\"],\"result\":{\"object\":\"Database\"}"));
  EXPECT_THAT(all, HasSubstr("\"name\":\".Name\",\"value\":\"" + file + "\""));
  EXPECT_THAT(all, HasSubstr("\"name\":\".Version\",\"value\":\"4.0\""));
  EXPECT_THAT(all, HasSubstr("\"name\":\".TableDefs\",\"value\":{\"object\":\"TableDefs\"}"));
  // The new database file holds no tables, so TableDefs counts 0.
  EXPECT_THAT(all, HasSubstr("\"name\":\".Count\",\"value\":0"));
  // An identifier without a dot acts on the placed object itself.
  EXPECT_THAT(all, HasSubstr("\"name\":\"0x40030005\",\"value\":0"));
}

}  // namespace
}  // namespace fl::ferrohost
