// The session engine's test fixture: a host process that places one control
// and pumps, and a scripted agent on simulated processes, run on a virtual
// clock until both are done. Each session_*_test.cc holds one behaviour of
// the engine against it; what the host saw, what the agent received and the
// control's state after the session are kept for the checks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/registry/settings.h"
#include "synccontrol/logo.h"
#include "synccontrol/tests/fake_agent.h"
#include "synccontrol/tests/fake_conduit_manager.h"
#include "synccontrol/tests/fake_converters.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol::testing {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using AgentRun = std::function<std::string(const std::string&)>;

inline std::string CompletedOk(const std::string& command) {
  return base::SplitFields(command)[0] == "GETTIME" ? "GETTDONE|0|1/2/2026 12:00:00 PM|" : "DONE|0||";
}

inline int Count(const std::vector<std::string>& v, std::string_view s) {
  return static_cast<int>(std::count(v.begin(), v.end(), std::string(s)));
}

class SessionTest : public ::testing::Test {
 protected:
  // The host process: places a control, lets `setup` configure it, then pumps
  // until the agent is done (or `destroyWhen` asks to destroy the control).
  void StartHost(FerrolinkOptions options = {}, std::function<void(Ferrolink&)> setup = {}) {
    world_.Spawn("host", [this, options, setup](desktop::SimProcess& p) mutable {
      hostProcess_ = &p;
      options.desktop = &p;
      options.events = &host_;
      auto control = std::make_unique<Ferrolink>(options);
      control_ = control.get();
      destroyNow_ = [this, &control] {
        control.reset();
        control_ = nullptr;
      };
      if (setup) setup(*control);
      p.PumpUntil([this] {
        return (agentDone_ && (!hostWaitsForEnd_ || host_.ended)) ||
               (destroyWhen_ && destroyWhen_());
      },
                  std::chrono::hours(3));
      if (!agentDone_ && control) {
        control.reset();  // destroyed from the pump, mid-session
        control_ = nullptr;
        p.PumpUntil([this] { return agentDone_; }, std::chrono::hours(1));
      }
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
  bool hostWaitsForEnd_ = false;
  std::function<bool()> destroyWhen_;
  std::function<void()> destroyNow_;  // destroys the control (host thread only)
  std::string connectAnswer_;
  std::vector<std::string> agentReceived_;
  std::vector<std::string> agentCommands_;
  desktop::SimProcess* hostProcess_ = nullptr;
  desktop::SimProcess* agentProcess_ = nullptr;
  std::vector<std::string> afterQueue_;
  int32_t afterMethodResult_ = -1;
  bool afterSessionActive_ = true;
  int32_t afterLastError_ = -1;
  std::string afterLastErrorText_;
  desktop::SimWorld world_{clock_};
};

}  // namespace fl::synccontrol::testing
