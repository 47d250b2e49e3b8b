// A scripted stand-in for the sync agent's side of the mailbox protocol, and
// a host that records the control's events, for tests on SimWorld.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>


#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/base/text.h"
#include "platform/desktop/sim_desktop.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/protocol.h"

namespace fl::synccontrol::testing {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Every test case runs in a root folder of its own.
using TempRoot = fl::base::ScopedRoot;

// The agent's side: a hidden form with a mailbox; every text that arrives is
// kept in order. Use it only from the agent process's own thread.
class FakeAgent {
 public:
  explicit FakeAgent(desktop::Desktop& d) : d_(d) {
    desktop::WindowShape form;
    form.className = "AgentForm";
    form.text = "FerrolinkExe";
    form_ = d_.CreateWindow(form);
    desktop::WindowShape box;
    box.parent = form_;
    box.className = "Edit";
    box.textMode = desktop::TextMode::kMailbox;
    box.onChange = [this](desktop::Hwnd self) {
      const std::string t = d_.GetText(self);
      if (t.empty()) return;
      received.push_back(t);
      d_.SetText(self, "");
    };
    box_ = d_.CreateWindow(box);
  }

  desktop::Hwnd box() const { return box_; }

  // Every descendant window whose text holds the marker, ignoring case.
  std::vector<desktop::Hwnd> Discover() {
    std::vector<desktop::Hwnd> out;
    for (const desktop::WindowInfo& w : d_.EnumWindows()) {
      if (w.depth == 0) continue;
      if (base::ContainsIgnoringCase(w.text, "TavPellamixAxCtrlWnd")) {
        out.push_back(w.handle);
      }
    }
    return out;
  }

  std::vector<desktop::Hwnd> DiscoverAtLeast(std::size_t n) {
    std::vector<desktop::Hwnd> found;
    d_.PumpUntil(
        [&] {
          found = Discover();
          return found.size() >= n;
        },
        seconds(30));
    return found;
  }

  int32_t Send(desktop::Hwnd to, std::string_view text,
               base::Duration timeout = std::chrono::milliseconds(600000)) {
    sent.emplace_back(text);
    return d_.SendSetText(to, text, timeout);
  }

  // The next text not yet taken, waiting (and pumping) up to `timeout`.
  std::optional<std::string> Next(base::Duration timeout) {
    if (!d_.PumpUntil([&] { return taken_ < received.size(); }, timeout)) return std::nullopt;
    return received[taken_++];
  }
  // Takes every text that arrived so far.
  void SkipAll() { taken_ = received.size(); }

  // PRIO to the control; its answer's priority digit, or -1.
  int32_t Prio(desktop::Hwnd control) {
    SkipAll();
    Send(control, "PRIO|" + std::to_string(box_) + "|");
    auto answer = Next(milliseconds(0));
    if (!answer) return -1;
    const auto f = base::SplitFields(*answer);
    return f.size() >= 3 ? ReadNumber(f[2]) : -1;
  }

  // ALIVE then CONNECT; the answer to CONNECT (or "" when none came).
  std::string Connect(desktop::Hwnd control, const std::string& user, int32_t id,
                      const std::string& folder, int32_t syncType = 0) {
    SkipAll();
    Send(control, "ALIVE|0|");
    auto alive = Next(milliseconds(0));
    if (!alive || *alive != "ALIVE|YES|") return "";
    Send(control, "CONNECT|" + user + "|" + std::to_string(id) + "|" + folder + "|" +
                      std::to_string(syncType) + "|AgentTest 1.0|0");
    auto answer = Next(milliseconds(0));
    return answer ? *answer : "";
  }

  // The command cycle with one control, as the agent plays it: ASKFOR up to
  // four times (40 s each), the command's reply from `run`, DONE up to four
  // times (50 s each) or GETTDONE once. `run` gets the command text and
  // returns the reply ("DONE|0||", "GETTDONE|0|date|"...); END, END_IT and
  // STARTP are handled here. Returns when the agent is done with the control.
  void Cycle(desktop::Hwnd control, const std::function<std::string(const std::string&)>& run,
             bool* cancel = nullptr) {
    while (true) {
      std::optional<std::string> command;
      for (int attempt = 0; attempt < 4 && !command; ++attempt) {
        if (!d_.IsWindow(control)) return;
        if (cancel != nullptr && *cancel) {
          Send(control, "ENDCANCEL|OK|");
          return;
        }
        SkipAll();
        Send(control, "ASKFOR|0|");
        while (true) {
          command = Next(seconds(40));
          if (!command) break;
          if (*command == "ENDBRUTA|OK|") return;
          if (*command != "Confirm") break;
          // "Confirm" only ends a wait for a reply; keep waiting here.
          command.reset();
        }
      }
      if (!command) {
        Send(control, "END|OK|");
        return;
      }
      commands.push_back(*command);
      const std::string verb = base::SplitFields(*command)[0];
      if (verb == "END" || verb == "END_IT") {
        Send(control, "END|OK|0||");
        return;
      }
      if (verb == "STARTP") {
        d_.Sleep(milliseconds(300));
        continue;
      }
      const std::string reply = run(*command);
      const int attempts = verb == "GETTIME" ? 1 : 4;
      for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!d_.IsWindow(control)) return;
        SkipAll();
        Send(control, reply);
        auto answer = Next(seconds(50));
        if (answer && *answer == "ENDBRUTA|OK|") return;
        if (answer) break;
      }
    }
  }

  std::vector<std::string> received;
  std::vector<std::string> sent;
  std::vector<std::string> commands;

 private:
  desktop::Desktop& d_;
  desktop::Hwnd form_ = desktop::kNoWindow;
  desktop::Hwnd box_ = desktop::kNoWindow;
  std::size_t taken_ = 0;
};

// A host that records every event as one line and runs optional actions.
class RecordingHost : public FerrolinkEvents {
 public:
  void HSyncExecutingComNotify(const std::string& text, int16_t direction) override {
    log.push_back("Executing " + text + " " + std::to_string(direction));
  }
  void HSyncStart(const std::string& name, int32_t id, const std::string& path, int32_t type,
                  int32_t& cancel) override {
    log.push_back("Start " + name + " " + std::to_string(id) + " " + path + " " +
                  std::to_string(type));
    if (onStart) onStart(cancel);
  }
  void HSyncEnd() override {
    log.push_back("End");
    ended = true;
    if (onEnd) onEnd();
  }
  void HSyncWantsCommand() override {
    log.push_back("Wants");
    ++wants;
    if (onWants) onWants(wants);
  }
  void HSyncCompletedCommand(int32_t type, const std::string& text, const std::string& ret,
                             int32_t error, const std::string& errorText) override {
    log.push_back("Completed " + std::to_string(type) + "|" + text + "|" + ret + "|" +
                  std::to_string(error) + "|" + errorText);
    if (onCompleted) onCompleted(type);
  }

  std::vector<std::string> log;
  int wants = 0;
  bool ended = false;
  std::function<void(int32_t&)> onStart;
  std::function<void(int)> onWants;
  std::function<void(int32_t)> onCompleted;
  std::function<void()> onEnd;
};

// The HotSync user folder of a test user, inside the data root.
inline std::string UserFolder(const std::string& name = "Ann") {
  const std::filesystem::path p = base::HotSyncDataRoot() / name;
  std::filesystem::create_directories(p);
  return p.string() + "/";
}

}  // namespace fl::synccontrol::testing
