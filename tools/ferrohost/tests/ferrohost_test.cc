// ferrohost's script and its host on simulated processes with a scripted agent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "synccontrol/tests/fake_agent.h"
#include "tools/ferrohost/host.h"

namespace fl::ferrohost {
namespace {

using synccontrol::testing::FakeAgent;
using synccontrol::testing::TempRoot;
using synccontrol::testing::UserFolder;
using ::testing::HasSubstr;

// The build's own control library.
const std::filesystem::path kBin = FL_BIN_DIR;

// "low" only refuses. In "high", the at-start call goes to atStart, and the two lines before
// "wants" fill the implicit group 0. The comment after the quoted word is dropped.
TEST(ScriptTest, ParsesControlsGroupsAndSettings) {
  const Script s = ParseScript(
      "# two controls\n"
      "control low priority=0\n"
      "start refuse\n"
      "control high priority=2 build=veltrane stay=1 quickget=2\n"
      "at-start C_GetPalmUsers\n"
      "C_GetPalmDateTime\n"
      "C_GetFileinfo \"My Memo.pdb\"   # quoted\n"
      "wants\n"
      "C_Wait 2\n"
      "C_EndSync\n"
      "wants-delay 1.5\n"
      "destroy-after-completed 3\n");
  ASSERT_EQ(s.controls.size(), 2u);
  EXPECT_EQ(s.controls[0].name, "low");
  EXPECT_TRUE(s.controls[0].refuse);
  const ControlScript& h = s.controls[1];
  EXPECT_EQ(h.priority, 2);
  EXPECT_EQ(h.build, synccontrol::Build::kVeltrane);
  EXPECT_TRUE(h.stayConnected);
  EXPECT_EQ(h.quickGet, 2);
  ASSERT_EQ(h.wants.size(), 2u);
  EXPECT_EQ(h.wants[0].size(), 2u);
  // The quotes kept the blank in the file name, and the trailing "# quoted" ended the words.
  EXPECT_EQ(h.wants[0][1].args.at(0), "My Memo.pdb");
  EXPECT_EQ(h.wants[1][1].method, "C_EndSync");
  EXPECT_EQ(h.atStart.size(), 1u);
  EXPECT_EQ(h.wantsDelaySeconds, 1.5);
  EXPECT_EQ(h.destroyAfterCompleted, 3);
  EXPECT_EQ(ParseScript("").controls.size(), 1u);
}

TEST(ScriptTest, RefusesWhatItDoesNotUnderstand) {
  // Each text fails a different check: too few arguments, a word that is not a number, a number
  // out of 16-bit range, a missing name, a setting without '=', a duplicate name, an out-of-range
  // delay and a zero count.
  for (const char* bad : {"frobnicate", "C_Wait", "C_Wait x", "C_Wait 99999", "start maybe",
                          "control", "control a build=other", "control a x", "C_GetFileinfo \"a",
                          "control a\ncontrol a", "wants-delay -1", "wants-delay 1.5s", "wants-delay 3601", "destroy-after-completed 0"}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
  try {
    ParseScript("\n\nC_Nope");
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr("line 3"));
  }
}

TEST(ScriptTest, JsonStrings) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

TEST(ScriptTest, JsonTextIsAlwaysUtf8) {
  struct Row {
    std::string in;
    std::string out;
  };
  // Text that is valid UTF-8 passes through unchanged. Any invalid byte, a cut sequence or an
  // encoded surrogate makes Utf8Text read the whole text as Windows-1252.
  const std::vector<Row> rows = {
      {"K\xC3\xB6ln \xE2\x82\xAC", "K\xC3\xB6ln \xE2\x82\xAC"},  // UTF-8 stays as it is
      {"Ann\xFF", "Ann\xC3\xBF"},                                  // 0xFF: y with diaeresis
      {"K\xF6ln \x80", "K\xC3\xB6ln \xE2\x82\xAC"},                // Windows-1252 o-umlaut, euro
      // One bad byte makes the whole text Windows-1252, valid UTF-8 parts included.
      {"\xC3\xB6\xFF", "\xC3\x83\xC2\xB6\xC3\xBF"},
      {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3", "\xC3\x83"},              // a cut sequence
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // an encoded surrogate
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8Text(row.in), row.out) << ::testing::PrintToString(row.in);
    EXPECT_EQ(JsonString(row.in), "\"" + row.out + "\"");
  }
}

class HostTest : public ::testing::Test {
 protected:
  TempRoot root_;
  base::VirtualClock clock_;
  std::vector<std::string> lines_;
  bool agentDone_ = false;
  // world_ is declared after clock_, so it is constructed from a clock that already exists.
  desktop::SimWorld world_{clock_};
};

// Two controls: the higher priority is served first; a refusing one is
// skipped and the next one served.
TEST_F(HostTest, ServesByPriorityAndSkipsARefusal) {
  world_.Spawn("host", [this](desktop::SimProcess& p) {
    Host host(p,
              ParseScript("control low priority=0\n"
                          "C_GetPalmDateTime\n"
                          "control refusing priority=1\n"
                          "start refuse\n"
                          "control high priority=2\n"
                          "C_GetPalmInfo\n"
                          "C_DeleteFile Old.txt\n"),
              [this](const std::string& l) { lines_.push_back(l); }, kBin);
    // The host polls until it is finished, with one hour of the simulated clock as the limit.
    p.PumpUntil([&] {
      host.Poll();
      return host.Finished();
    }, std::chrono::hours(1));
  });
  world_.Spawn("agent", [this](desktop::SimProcess& p) {
    FakeAgent agent(p);
    auto controls = agent.DiscoverAtLeast(3);
    std::vector<std::pair<std::string, desktop::Hwnd>> list;
    // The agent sorts the "priority-handle" strings and walks them in reverse, so it serves the
    // highest priority first. This ordering holds only for single-digit priorities.
    for (auto c : controls) list.emplace_back(std::to_string(agent.Prio(c)) + "-" + std::to_string(c), c);
    std::sort(list.begin(), list.end());
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      const std::string answer = agent.Connect(it->second, "Ann", 7, UserFolder());
      // A refusing control's answer does not start with CONNECT|OK|, so the agent moves on to the
      // next control.
      if (answer.rfind("CONNECT|OK|", 0) != 0) continue;
      agent.Cycle(it->second, [](const std::string& c) {
        // GETTIME is answered with "noon"; every other command is answered DONE with 0.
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
  // All three controls get HSyncStart, including the refusing one, whose line shows CancelSync 1.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_THAT(starts[0], HasSubstr("\"control\":\"high\""));
  EXPECT_THAT(starts[1], HasSubstr("\"control\":\"refusing\""));
  EXPECT_THAT(starts[1], HasSubstr("\"CancelSync\":1"));
  EXPECT_THAT(starts[2], HasSubstr("\"control\":\"low\""));
  std::string all;
  for (const auto& l : lines_) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("{\"control\":\"high\",\"call\":\"C_DeleteFile\",\"args\":[\"Old.txt\"],"
                             "\"result\":4,\"LastError\":4,\"LastErrorText\":\"Not a palm file\""));
  EXPECT_THAT(all, HasSubstr("\"event\":\"HSyncCompletedCommand\",\"CommandType\":12,"
                             "\"CommandText\":\"Get Palm Date Time\",\"ReturnParameter\":\"noon\""));
  // Only the two accepted sessions report HSyncEnd.
  EXPECT_EQ(std::count_if(lines_.begin(), lines_.end(),
                          [](const std::string& l) { return l.find("\"HSyncEnd\"") != std::string::npos; }),
            2);
}

// A host finds its controls' library in the folder it is given (ferrohost:
// the system folder); without it, nothing is placed.
TEST_F(HostTest, WithoutTheControlLibraryNothingIsPlaced) {
  base::ScopedTempDir empty;
  // windows starts at 1, so the check below fails if the host lambda never ran.
  std::size_t windows = 1;
  world_.Spawn("host", [&](desktop::SimProcess& p) {
    // With no control library in the folder, the Host constructor throws before it prints any
    // line.
    EXPECT_THROW(Host(p, ParseScript("control a\ncontrol b\nC_GetPalmInfo\n"),
                      [this](const std::string& l) { lines_.push_back(l); }, empty.Path()),
                 base::LoaderError);
    windows = p.EnumWindows().size();
  });
  world_.Run();
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(windows, 0u);
}

TEST_F(HostTest, DestroyAfterCompletedSaysFarewell) {
  std::vector<std::string> agentReceived;
  world_.Spawn("host", [this](desktop::SimProcess& p) {
    Host host(p, ParseScript("destroy-after-completed 1\nC_GetPalmInfo\nC_GetPalmInfo\n"),
              [this](const std::string& l) { lines_.push_back(l); }, kBin);
    p.PumpUntil([&] {
      host.Poll();
      // The host also waits for agentDone_, so it keeps pumping after its control is destroyed
      // until the agent's cycle ends.
      return host.Finished() && agentDone_;
    }, std::chrono::hours(1));
  });
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    auto c = agent.DiscoverAtLeast(1).at(0);
    agent.Prio(c);
    agent.Connect(c, "Ann", 7, UserFolder());
    agent.Cycle(c, [](const std::string&) { return std::string("DONE|0||"); });
    agentReceived = agent.received;
    agentDone_ = true;
  });
  world_.Run();
  // Destroying the control during a session sends the farewell exactly once.
  EXPECT_EQ(std::count(agentReceived.begin(), agentReceived.end(), "ENDBRUTA|OK|"), 1);
  // The destroyed line comes last and reports that the session was still active.
  EXPECT_THAT(lines_.back(), HasSubstr("\"event\":\"destroyed\",\"sessionActive\":true"));
}

}  // namespace
}  // namespace fl::ferrohost
