// The window-text protocol between the sync agent and the sync control: the
// message texts and the lenient number reading the control applies to the
// agent's fields (a text is split into fields at every "|" by
// base::SplitFields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"

namespace fl::synccontrol {

// The text a control's mailbox is created with; the agent finds controls by it.
inline constexpr std::string_view kMailboxMarker = "TavPellamixAxCtrlWnd";

// Time-outs of the control's sends: every message but the farewell, and the
// farewell "ENDBRUTA|OK|".
inline constexpr base::Duration kSendTimeout = std::chrono::milliseconds(600000);
inline constexpr base::Duration kFarewellTimeout = std::chrono::milliseconds(10000);
// The protocol step timer.
inline constexpr base::Duration kStepInterval = std::chrono::milliseconds(40);

// Texts the control sends.
inline constexpr std::string_view kAliveYes = "ALIVE|YES|";
inline constexpr std::string_view kConnectCan = "CONNECT|CAN|";
inline constexpr std::string_view kStartP = "STARTP|OK|";
inline constexpr std::string_view kEndOk = "END|OK|";
inline constexpr std::string_view kConfirm = "Confirm";
inline constexpr std::string_view kWaitCancel = "CCWAI|0";
inline constexpr std::string_view kFarewell = "ENDBRUTA|OK|";

// A field read leniently as a number: leading blanks, an optional sign and
// the digits that follow; anything else ends the number, and a text without
// digits reads as 0 ("12abc" -> 12, "abc" -> 0). Clamped to 32 bits.
int32_t ReadNumber(std::string_view field);

// A field read strictly as a 32-bit integer (blanks around it allowed);
// nullopt for an empty text, trailing garbage or a value out of range.
std::optional<int32_t> ReadInt32(std::string_view field);

// The field at `index`, or "" when the message is shorter.
const std::string& FieldOr(const std::vector<std::string>& fields, std::size_t index);

}  // namespace fl::synccontrol
