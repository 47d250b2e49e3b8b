/*
 * Reads signed numbers out of received fields and builds the "|"-separated texts the agent sends.
 * Every reply helper ends its text with "|". DONE, GETTDONE and END|OK put the number first and
 * the text second.
 */
#include "agent/protocol.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/base/text.h"

namespace fl::agent {

// A leading "+" or "-" is accepted. At most ten digits may follow, so "9999999999" still fits in
// the int64_t accumulator and is rejected only by the range check.
std::optional<int32_t> ParseInt32(std::string_view text) {
  text = base::TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // An empty text, a bare sign or more than ten digits is rejected.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> ParseReal(std::string_view text) {
  text = base::TrimBlanks(text);
  if (text.empty() || text.size() > 64) return std::nullopt;
  // The filter lets through only digits, "." and signs plus e or E. Words such as "inf" or "nan"
  // and hex forms fail here, before strtod sees them.
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!ok) return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  // strtod must use up the whole text, so "1.2.3" fails. An overflowing "1e400" gives infinity and
  // is rejected.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string PrioMessage(uint32_t mailbox) { return "PRIO|" + std::to_string(mailbox) + "|"; }

std::string ConnectMessage(std::string_view userName, int32_t userId, std::string_view folder,
                           int32_t syncType, std::string_view agentVersion) {
  std::string m = "CONNECT|";
  m.append(userName).append("|").append(std::to_string(userId)).append("|");
  m.append(folder).append("|").append(std::to_string(syncType)).append("|");
  m.append(agentVersion).append("|0");
  return m;
}

static std::string Reply(std::string_view head, int32_t number, std::string_view text) {
  std::string m(head);
  m.append(std::to_string(number)).append("|").append(text).append("|");
  return m;
}

std::string DoneMessage(int32_t number, std::string_view text) { return Reply("DONE|", number, text); }
std::string GettDoneMessage(int32_t number, std::string_view text) {
  return Reply("GETTDONE|", number, text);
}
std::string EndMessage(int32_t number, std::string_view text) { return Reply("END|OK|", number, text); }

}  // namespace fl::agent
