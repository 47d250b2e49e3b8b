// The Sync Suite's utility object: byte swaps and the conversions between
// a 4-character code (creator, type) and its 32-bit value. Needs no
// handheld.
//
// A code's value holds its four code-page bytes, the first character in
// the most significant byte ("calc" is 0x63616C63), as HotSync registers
// creators and as the handheld stores them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hotsync_admin/suite_error.h"

namespace fl::syncsuite {

class Utility {
 public:
  // The value with its two bytes exchanged.
  int16_t Swap16(int16_t value);
  // The value with its four bytes in reverse order.
  int32_t Swap32(int32_t value);
  // The four bytes of a code, most significant first, as text (flag -1).
  std::string CodeText(int32_t code, int32_t flag = -1);
  // A 4-character creator text as its 32-bit value (flag -1).
  // kErrInvalidArgument for a text that is not four code-page characters.
  int32_t CreatorValue(std::string_view creator, int32_t flag = -1);
};

// The value of a 4-character code text, as every Suite object takes
// creators and types: SuiteError kErrInvalidArgument unless the UTF-8 text
// is exactly four code-page characters. Asks no FaultPlan.
uint32_t CodeValueOf(std::string_view text);
// The four bytes of a code as UTF-8 text.
std::string CodeTextOf(uint32_t code);

}  // namespace fl::syncsuite
