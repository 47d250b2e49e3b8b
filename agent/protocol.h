// The agent's side of the window-text protocol: the texts it sends, the
// waits it keeps and the reading of numbers in received fields (a text is
// split into fields at every "|" by base::SplitFields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"

namespace fl::agent {

// The text a sync control's mailbox is created with.
inline constexpr std::string_view kControlMarker = "TavPellamixAxCtrlWnd";
// HotSync Manager's progress text while a HotSync is being cancelled.
inline constexpr std::string_view kCancelText = "Canceling - this may take 1 minute";
// The agent reads at most this many characters of a window's text.
inline constexpr std::size_t kWindowTextLimit = 254;

// The error every failure without a number of its own is answered with.
inline constexpr int32_t kPalmOsError = 69990;
inline constexpr std::string_view kPalmOsErrorText = "PALM OS ERROR";

// The waits of the protocol. The product uses the defaults; tests run them
// on a virtual clock.
struct Timings {
  base::Duration send = std::chrono::milliseconds(600000);
  base::Duration askFor = std::chrono::seconds(40);
  int32_t askForTries = 4;
  base::Duration done = std::chrono::seconds(50);
  int32_t doneTries = 4;
  base::Duration gettDone = std::chrono::seconds(50);
  base::Duration startP = std::chrono::milliseconds(300);
  base::Duration cancelPoll = std::chrono::seconds(3);
  // While it waits on a control, the agent looks this often whether the
  // control's window is still there (a host that was killed sends no
  // farewell).
  base::Duration controlCheck = std::chrono::seconds(1);
};

// A whole decimal number (an optional "-", then digits; blanks around
// allowed) that fits 32 bits; nullopt otherwise.
std::optional<int32_t> ParseInt32(std::string_view text);
// A decimal number with an optional fraction and exponent (blanks around
// allowed); nullopt for anything else, NaN and infinities included.
std::optional<double> ParseReal(std::string_view text);

// Messages the agent sends.
std::string PrioMessage(uint32_t mailbox);                               // PRIO|h|
inline constexpr std::string_view kAliveMessage = "ALIVE|0|";
std::string ConnectMessage(std::string_view userName, int32_t userId, std::string_view folder,
                           int32_t syncType, std::string_view agentVersion);
inline constexpr std::string_view kAskForMessage = "ASKFOR|0|";
std::string DoneMessage(int32_t number, std::string_view text);          // DONE|n|t|
std::string GettDoneMessage(int32_t number, std::string_view text);      // GETTDONE|n|t|
std::string EndMessage(int32_t number, std::string_view text);           // END|OK|n|t|
inline constexpr std::string_view kEndAloneMessage = "END|OK|";
inline constexpr std::string_view kEndCancelMessage = "ENDCANCEL|OK|";

}  // namespace fl::agent
