// The agent's mailbox: the texts it receives, and the texts it sends.
#include "agent/session.h"

#include <algorithm>
#include <exception>

#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

// Runs on each change of the mailbox's text. It reads the text, clears the mailbox, then records
// the verb's effect in the receiver flags that the waits check.
void Agent::OnMailboxChange() {
  const std::string text = desk_.GetText(mailbox_);
  if (text.empty()) return;
  const std::vector<std::string> f = base::SplitFields(text);
  // Clearing lets the next text register as a change. An empty text, if clearing raises another
  // change, returns at the check above.
  desk_.SetText(mailbox_, "");
  // A missing field reads as empty.
  auto field = [&f](std::size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
  const std::string& verb = f[0];
  if (verb == "ENDBRUTA") {
    farewellReceived_ = true;
  } else if (verb == "CCWAI") {
    waitActive_ = false;
  } else if (verb == "Confirm") {
    confirmReceived_ = true;
  } else if (verb == "CONNECT") {
    if (field(1) == "OK") {
      // For "CONNECT|OK|n", n becomes the maximum transfer size, or 0 when n is not a number.
      maxTransferSize_ = ParseInt32(field(2)).value_or(0);
      answerReceived_ = true;
    } else {
      answerReceived_ = false;
    }
  } else if (verb == "PRIO") {
    // Only a well-formed answer is listed: a handle and one priority digit.
    const std::string handle = field(1);
    const std::string prio = field(2);
    const auto h = ParseInt32(handle);
    const bool digits = !handle.empty() && std::all_of(handle.begin(), handle.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    if (h && *h > 0 && digits && prio.size() == 1 && prio[0] >= '0' && prio[0] <= '9') {
      // For example, "PRIO|1234|5" lists "5-1234". MainLoop reads the handle after the first two
      // characters, which is why the priority must be one digit.
      hwndList_.push_back(prio + "-" + handle);
    }
  } else if (verb == "ALIVE") {
    answerReceived_ = true;
  } else {
    // Every other verb is queued whole as a command text.
    commands_.push_back(text);
  }
}

bool Agent::SendText(Hwnd to, std::string_view text) {
  // The text counts as sent when SendSetText, given up to the send timing, returns non-zero.
  return desk_.SendSetText(to, text, timings_.send) != 0;
}

}  // namespace fl::agent
