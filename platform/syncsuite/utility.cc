/*
 * Converts between four-character codes and their 32-bit values through the ANSI code page, and
 * gives the Utility object byte swapping and code conversion. Each Utility method asks the fault
 * plan first, so an injected failure raises before any work.
 */
#include "platform/syncsuite/utility.h"

#include "platform/base/ansi.h"

namespace fl::syncsuite {

uint32_t CodeValueOf(std::string_view text) {
  const std::string bytes = base::AnsiCodec::FromUtf8(text);
  // A character the code page lacks became "?": the round trip shows it.
  if (bytes.size() != 4 || base::AnsiCodec::ToUtf8(bytes) != text)
    Raise(kErrInvalidArgument, "\"" + std::string(text) + "\" is not a 4-character code");
  // The first byte is the most significant: "ABCD" gives 0x41424344.
  return (uint32_t(uint8_t(bytes[0])) << 24) | (uint32_t(uint8_t(bytes[1])) << 16) |
         (uint32_t(uint8_t(bytes[2])) << 8) | uint32_t(uint8_t(bytes[3]));
}

std::string CodeTextOf(uint32_t code) {
  const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                         static_cast<char>(code >> 8), static_cast<char>(code)};
  return base::AnsiCodec::ToUtf8(std::string_view(bytes, 4));
}

int16_t Utility::Swap16(int16_t value) {
  Faults().Check(Call::kUtilitySwap16);
  // Shifting the unsigned value avoids sign extension: 0x1234 becomes 0x3412.
  const uint16_t v = static_cast<uint16_t>(value);
  return static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
}

int32_t Utility::Swap32(int32_t value) {
  Faults().Check(Call::kUtilitySwap32);
  const uint32_t v = static_cast<uint32_t>(value);
  return static_cast<int32_t>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

std::string Utility::CodeText(int32_t code, int32_t) {
  Faults().Check(Call::kUtilityCodeText);
  return CodeTextOf(static_cast<uint32_t>(code));
}

int32_t Utility::CreatorValue(std::string_view creator, int32_t) {
  Faults().Check(Call::kUtilityCreatorValue);
  return static_cast<int32_t>(CodeValueOf(creator));
}

}  // namespace fl::syncsuite
