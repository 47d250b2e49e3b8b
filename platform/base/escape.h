// Percent escapes for one-line key=value files: every byte below 0x20, "%"
// and 0x7F is written as %XX, so a value never breaks its line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fl::base {

std::string PercentEscape(std::string_view text);
// nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> PercentUnescape(std::string_view text);

}  // namespace fl::base
