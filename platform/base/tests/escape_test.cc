/*
 * Checks that percent escaping removes every line break from any byte string, that unescaping
 * restores it, and that a cut-off or non-hex escape is refused.
 */
#include "platform/base/escape.h"

#include <gtest/gtest.h>

namespace fl::base {
namespace {

TEST(PercentEscape, LineBreakingBytesRoundTrip) {
  const std::string all = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  const std::string escaped = PercentEscape(all);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(escaped.find('\r'), std::string::npos);
  EXPECT_EQ(PercentUnescape(escaped), all);
  // '%' itself becomes %25, so an unescape never mistakes a literal percent for an escape; digits
  // are written in upper case.
  EXPECT_EQ(PercentEscape("a%b\r\nc"), "a%25b%0D%0Ac");
}

TEST(PercentEscape, BrokenEscapesAreRefused) {
  for (const char* bad : {"%", "%4", "abc%", "%G0", "%0g"}) {
    EXPECT_FALSE(PercentUnescape(bad)) << bad;
  }
  // Lower-case hex digits are accepted on reading.
  EXPECT_EQ(PercentUnescape("%4a%4A"), "JJ");
}

}  // namespace
}  // namespace fl::base
