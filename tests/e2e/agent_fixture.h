// The set-up the sync agent's end-to-end tests share: each test case gets a
// root folder of its own (FERROLINK_ROOT) with the product installed into it
// by flinstall, a handheld device folder "palm" of the user Ann, and the
// agent as the only conduit; ferrohost hosts, started from a script, are
// waited for on the system clock and killed when the test ends.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"

namespace fl::e2e {

class AgentHotSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace("fl-e2e-");
    root_ = dir_->Path();
    ::setenv("FERROLINK_ROOT", root_.c_str(), 1);
    Run({std::string(FL_BIN_DIR) + "/flinstall", "--root", root_.string()});
    Run({Sys("palmdev"), "--device", "palm", "create", "--user", "Ann"});
    Run({Sys("hotsync"), "users", "add", "Ann"});
    // These HotSyncs are the sync agent's alone: the forms engine's conduit,
    // which the install registers, would fail on a handheld without its
    // application directory.
    Run({Sys("hotsync"), "conduits", "remove", "LBQL"});
    Run({Sys("hotsync"), "conduits", "register", "--creator", "TAVZ", "--client",
         Sys("FerrolinkExe.exe"), "--name", "Ferrolink"});
    // The creator the controls find recorded: their start-up check sees the
    // agent registered and leaves the registrations alone.
    Run({Sys("flreg"), "set", "SCorvalex", "Mains", "CRIDV9Exe", "TAVZ"});
  }
  void TearDown() override {
    for (int32_t pid : hosts_) {
      if (base::IsProcessAlive(pid)) ::kill(pid, SIGKILL);
    }
    dir_.reset();
    ::unsetenv("FERROLINK_ROOT");
  }

  std::string P(const std::string& name) const { return (root_ / name).string(); }
  // An installed file of the system folder.
  std::string Sys(const std::string& name) const { return (root_ / "system" / name).string(); }

  // Runs a program to its end; its exit code must be `expected`.
  base::testing::ProgramOutput Run(const std::vector<std::string>& argv, int expected = 0) {
    base::testing::ProgramOutput r = base::testing::RunProgram(argv);
    EXPECT_EQ(r.status, expected) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << "\n"
                                  << r.out << r.err;
    return r;
  }

  // Starts ferrohost with a script (name.fhs, its events in name.jsonl);
  // returns once its controls are placed.
  int32_t StartHost(const std::string& name, const std::string& script) {
    base::WriteFileAtomic(P(name + ".fhs"), script);
    const int32_t pid =
        base::StartProgram({Sys("ferrohost"), "--script", P(name + ".fhs"), "--exit-after-end",
                            "--timeout", "90", "--ready-file", P(name + ".ready"), "--output",
                            P(name + ".jsonl")});
    hosts_.push_back(pid);
    for (int i = 0; i < 2000 && !std::filesystem::exists(P(name + ".ready")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(std::filesystem::exists(P(name + ".ready"))) << name << " did not start";
    return pid;
  }
  int32_t WaitHost(int32_t pid) {
    return base::WaitForExit(pid, clock_, std::chrono::seconds(60)).value_or(-1);
  }

  // The lines a host wrote, and those of one event.
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> out;
    std::ifstream in(P(name + ".jsonl"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::vector<std::string> Events(const std::string& name, const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& l : Lines(name)) {
      if (l.find("\"event\":\"" + event + "\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  std::optional<base::ScopedTempDir> dir_;
  std::filesystem::path root_;
  base::SystemClock clock_;
  std::vector<int32_t> hosts_;
};

}  // namespace fl::e2e
