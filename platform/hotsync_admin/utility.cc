/*
 * Implements the utility object's byte swaps and code conversions: each Utility method first
 * passes its call to Faults().Check, then does the work; CodeValueOf and CodeTextOf convert
 * through pdb::FourCC without that check.
 */
#include "platform/hotsync_admin/utility.h"

#include <optional>

#include "platform/pdb/pdb_header.h"

namespace fl::syncsuite {

uint32_t CodeValueOf(std::string_view text) {
  const std::optional<pdb::FourCC> code = pdb::FourCC::FromExactText(text);
  if (!code) Raise(kErrInvalidArgument, "\"" + std::string(text) + "\" is not a 4-character code");
  return code->Value();
}

std::string CodeTextOf(uint32_t code) { return pdb::FourCC::FromValue(code).Text(); }

int16_t Utility::Swap16(int16_t value) {
  Faults().Check(Call::kUtilitySwap16);
  const uint16_t v = static_cast<uint16_t>(value);
  // Shifting the unsigned copy keeps the sign bit from spreading: 0x1234 becomes 0x3412.
  return static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
}

int32_t Utility::Swap32(int32_t value) {
  Faults().Check(Call::kUtilitySwap32);
  const uint32_t v = static_cast<uint32_t>(value);
  // Each byte moves to its mirrored place: 0x11223344 becomes 0x44332211.
  return static_cast<int32_t>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

// The flag is not used.
std::string Utility::CodeText(int32_t code, int32_t) {
  Faults().Check(Call::kUtilityCodeText);
  return CodeTextOf(static_cast<uint32_t>(code));
}

int32_t Utility::CreatorValue(std::string_view creator, int32_t) {
  Faults().Check(Call::kUtilityCreatorValue);
  return static_cast<int32_t>(CodeValueOf(creator));
}

}  // namespace fl::syncsuite
