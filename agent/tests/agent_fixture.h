// A HotSync on the virtual clock: a simulated handheld behind the Sync
// Suite, the agent as one simulated process, fake controls as others, and
// HotSync Manager's progress window in a third.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/entry.h"
#include "agent/ops.h"
#include "agent/session.h"
#include "agent/tests/fake_control.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::agent::testing {

// Every test case runs in a root folder of its own.
using TempRoot = fl::base::ScopedRoot;

// The Suite's operations with a count of the calls the tests look at.
class CountingOps : public SuiteOps {
 public:
  using SuiteOps::SuiteOps;
  void KillPdb(const std::string& name, ErrorPair& err) override {
    ++kills;
    SuiteOps::KillPdb(name, err);
  }
  void StartUpYolla(int32_t userId) override {
    ++logos;
    logoUser = userId;
    if (realCompanion) SuiteOps::StartUpYolla(userId);
  }
  void CheckHelperApps() override {
    ++helperChecks;
    if (realCompanion) SuiteOps::CheckHelperApps();
  }
  bool realCompanion = false;  // also install and queue for real
  int kills = 0;
  int logos = 0;
  int32_t logoUser = 0;
  int helperChecks = 0;
};

class AgentWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    handheld::DeviceSettings settings;
    settings.user.name = "Ann";
    settings.user.id = 42;
    settings.systemText = "  SN-0001 ";
    settings.systemValue = 7;
    deviceFolder_ = root_.Path() / "dev";
    handheld::Device::Create(deviceFolder_, settings);
    device_ = handheld::Device::Open(deviceFolder_, clock_);
    suite_ = std::make_shared<syncsuite::Session>(device_.get(),
                                                  syncsuite::SyncInformation{1, "Ann", "Ann"});
    syncsuite::SetCurrentSession(suite_);
    syncsuite::SetUserDirectory(std::make_shared<syncsuite::FixedUserDirectory>(
        std::vector<syncsuite::HotSyncUser>{{42, "Ann", "Ann"}}));
    std::filesystem::create_directories(base::HotSyncDataRoot() / "Ann");
    world_ = std::make_unique<desktop::SimWorld>(clock_);
  }
  void TearDown() override {
    world_.reset();
    syncsuite::SetCurrentSession(nullptr);
    syncsuite::SetUserDirectory(nullptr);
    device_.reset();
  }

  // Adds a fake control as a simulated process; returns its index.
  size_t AddControl(FakeControlScript script) {
    const size_t i = controls_.size();
    controls_.push_back(std::make_unique<Slot>());
    Slot* slot = controls_[i].get();
    slot->process = &world_->Spawn("control" + std::to_string(i), [slot, script](desktop::SimProcess& p) {
      FakeControl c(p, script);
      c.MirrorLogTo(&slot->log);
      c.Create();
      slot->mailbox = c.Mailbox();
      c.RunUntilEnded(std::chrono::hours(100));
    });
    return i;
  }

  // HotSync Manager's progress window; the child's text turns into the
  // cancel text `cancelAfter` after the start.
  void AddProgressWindow(std::optional<base::Duration> cancelAfter) {
    world_->Spawn("hotsync", [this, cancelAfter](desktop::SimProcess& p) {
      desktop::WindowShape top;
      top.className = "HotSyncProgress";
      top.text = "HotSync Progress";
      const desktop::Hwnd t = p.CreateWindow(std::move(top));
      desktop::WindowShape child;
      child.parent = t;
      child.className = "Static";
      child.text = "Synchronizing Ferrolink";
      const desktop::Hwnd c = p.CreateWindow(std::move(child));
      if (cancelAfter) {
        p.Sleep(*cancelAfter);
        p.SetText(c, "Canceling - this may take 1 minute");
      }
      p.PumpUntil([this] { return agentDone_.load(); }, std::chrono::hours(100));
    });
  }

  // Kills simulated process `victim` (a control's index) `after` the start.
  void KillControlAfter(size_t victim, base::Duration after) {
    world_->Spawn("killer", [this, victim, after](desktop::SimProcess& p) {
      p.Sleep(after);
      world_->Kill(*controls_[victim]->process);
    });
  }

  // Runs the agent's session until it ends.
  void RunAgent() {
    std::filesystem::create_directories(Out("work"));
    ops_ = std::make_unique<CountingOps>(state_.record, 0, Out("work"));
    ops_->realCompanion = realCompanion_;
    world_->Spawn("agent", [this](desktop::SimProcess& p) {
      failure_ = RunSession(state_, p, *ops_, timings_);
      agentDone_ = true;
    });
    world_->Run([this] { return agentDone_.load(); }, std::chrono::hours(10));
    ASSERT_TRUE(agentDone_.load()) << "the agent's session did not end";
    world_->Run({}, std::chrono::seconds(1));  // let the controls take their last texts
  }

  std::vector<std::string> Texts(size_t i) const {
    std::vector<std::string> out;
    for (const auto& r : controls_[i]->log) out.push_back(r.text);
    return out;
  }
  // Virtual times at which control i received texts beginning with `head`.
  std::vector<double> TimesOf(size_t i, std::string_view head) const {
    std::vector<double> out;
    for (const auto& r : controls_[i]->log) {
      if (r.text.rfind(head, 0) == 0) out.push_back(std::chrono::duration<double>(r.at).count());
    }
    return out;
  }
  std::filesystem::path Out(const std::string& name) const { return root_.Path() / name; }

  struct Slot {
    std::vector<FakeControl::Received> log;
    desktop::Hwnd mailbox = 0;
    desktop::SimProcess* process = nullptr;
  };

  TempRoot root_;
  base::VirtualClock clock_;
  std::filesystem::path deviceFolder_;
  std::unique_ptr<handheld::Device> device_;
  std::shared_ptr<syncsuite::Session> suite_;
  std::vector<std::unique_ptr<Slot>> controls_;
  SessionState state_;
  Timings timings_;
  std::unique_ptr<CountingOps> ops_;
  bool realCompanion_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> agentDone_{false};
  std::unique_ptr<desktop::SimWorld> world_;
};

}  // namespace fl::agent::testing
