/*
 * Frames an error text: IsNumbered decides whether its first four characters are a code to set
 * after the prefix, then the separator and detail follow.
 */
#include "platform/base/error_text.h"

#include <algorithm>

namespace fl::base {

namespace {

constexpr size_t kCodeChars = 4;

bool IsNumbered(const ErrorFrame& frame, std::string_view text) {
  if (frame.numberPrefix.empty()) return false;
  if (!frame.digitsOnly) return true;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Under digitsOnly a text shorter than four characters is never numbered.
  return text.size() >= kCodeChars && std::all_of(text.begin(), text.begin() + kCodeChars, digit);
}

}  // namespace

std::string FramedErrorText(const ErrorFrame& frame, std::string_view text, std::string_view detail) {
  std::string out;
  if (IsNumbered(frame, text)) {
    // Keeps substr in range: without digitsOnly, "12" gives code "12" and an empty message.
    const size_t code = std::min(kCodeChars, text.size());
    out.append(frame.numberPrefix).append(text.substr(0, code)).append(": ").append(text.substr(code));
  } else {
    out = text;
  }
  if (!detail.empty() || frame.separatorAlways) out.append(frame.detailSeparator).append(detail);
  return out;
}

}  // namespace fl::base
