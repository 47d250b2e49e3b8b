// The agent's main loop: waiting for a control, and the session's end.
#include "agent/session.h"

#include <algorithm>
#include <exception>

#include "agent/companion.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

void Agent::MainLoop() {
  const std::vector<Hwnd> found = FindClientWindows();
  if (found.empty()) {
    state_.sessionRunning = false;
    return;
  }
  ops_.CheckHelperApps();
  for (Hwnd h : found) SendText(h, PrioMessage(mailbox_));

  // The list as the PRIO round left it, in the sorted list box's order.
  std::vector<std::string> order = hwndList_;
  SortLikeListBox(order);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto handle = ParseInt32(std::string_view(*it).substr(2));
    if (!handle) continue;
    current_ = static_cast<Hwnd>(*handle);
    if (!desk_.IsWindow(current_)) continue;
    farewellReceived_ = false;
    answerReceived_ = false;
    if (!SendText(current_, kAliveMessage) || !answerReceived_) continue;
    answerReceived_ = false;
    const int32_t syncType = ops_.HotsyncDat(user_);
    // No field may carry "|": a name gets "_" in its place; a folder is never
    // changed, so a folder holding "|" gets no CONNECT.
    std::replace(user_.name.begin(), user_.name.end(), '|', '_');
    if (user_.folder.find('|') != std::string::npos) {
      state_.record.Set("the HotSync user folder holds \"|\"");
      Debug("Main Loop Cycle-1-");
      continue;
    }
    SendText(current_, ConnectMessage(user_.name, user_.id, user_.folder, syncType, kAgentVersion));
    if (!answerReceived_) continue;
    // The control published its settings before it accepted: its parameter
    // database name holds for its commands.
    paramDbName_ = ReadParamDbName();
    commands_.clear();
    confirmReceived_ = false;
    DoCommands();
    Debug("Main Loop Cycle-1-");
    if (state_.syncCancelled) break;
  }
  if (!state_.syncCancelled) ops_.StartUpYolla(user_.id);
  state_.sessionRunning = false;
}

}  // namespace fl::agent
