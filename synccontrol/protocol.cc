/*
 * Reads numbers from the agent's message fields: ReadNumber takes any leading number and clamps
 * it, ReadInt32 accepts only a whole signed integer, and FieldOr lets callers index past a short
 * message.
 */
#include "synccontrol/protocol.h"

#include <cctype>
#include <limits>

#include "platform/base/text.h"

namespace fl::synccontrol {

int32_t ReadNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
    negative = field[i] == '-';
    ++i;
  }
  int64_t value = 0;
  while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
    // Digits past 2^40 stop being added, so long digit runs cannot overflow; the clamp then gives
    // "99999999999999" as 2147483647.
    if (value <= int64_t{1} << 40) value = value * 10 + (field[i] - '0');
    ++i;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ReadInt32(std::string_view field) {
  const std::string_view t = base::TrimSpaces(field);
  if (t.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  // A lone sign has no digits and is rejected.
  if (i == t.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    value = value * 10 + (t[i] - '0');
    // Stopping past 2^32 keeps the sum small; the range check below still rejects "3000000000".
    if (value > (int64_t{1} << 32)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

const std::string& FieldOr(const std::vector<std::string>& fields, std::size_t index) {
  static const std::string kEmpty;
  // The static empty string outlives every call, so the returned reference stays valid for a
  // missing field.
  return index < fields.size() ? fields[index] : kEmpty;
}

}  // namespace fl::synccontrol
