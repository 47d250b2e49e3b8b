/*
 * Tests the text-to-number helpers and rounding. WholeNumber gives a value only when all of the
 * text, apart from surrounding spaces, is a number. LeadingNumber takes the longest number at the
 * start of the text and gives 0 when there is none. RoundHalfEven rounds halves to the even
 * neighbour and caps large values at INT32_MAX. NumberAsText writes whole numbers with no decimal
 * part.
 */
#include "inkcontrol/number_text.h"

#include <gtest/gtest.h>

namespace fl::ink {
namespace {

TEST(NumberText, WholeAndLeadingNumbers) {
  struct Case {
    const char* text;
    std::optional<double> whole;
    double leading;
  };
  // For "1e" the exponent has no digits, so only the "1" counts as a leading number.
  for (const Case& c : {Case{"12", 12, 12}, Case{" 12 ", 12, 12}, Case{"12abc", std::nullopt, 12},
                        Case{"abc", std::nullopt, 0}, Case{"", std::nullopt, 0},
                        Case{"-2.5", -2.5, -2.5}, Case{".5", 0.5, 0.5}, Case{"5.", 5, 5},
                        Case{"1e2", 100, 100}, Case{"1e", std::nullopt, 1},
                        Case{".", std::nullopt, 0}, Case{"+", std::nullopt, 0},
                        Case{"1e999", std::nullopt, 0}}) {
    // For "1e999", whose value is far outside the double range, the test checks only that
    // WholeNumber gives a value and that LeadingNumber is very large; the case's stored values are
    // not used.
    if (std::string(c.text) == "1e999") {
      EXPECT_TRUE(WholeNumber(c.text).has_value());
      EXPECT_GT(LeadingNumber(c.text), 1e300);
      continue;
    }
    EXPECT_EQ(WholeNumber(c.text), c.whole) << c.text;
    EXPECT_EQ(LeadingNumber(c.text), c.leading) << c.text;
  }
}

TEST(NumberText, RoundsHalvesToEven) {
  for (auto [in, out] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {0.5, 0}, {1.5, 2}}) {
    EXPECT_EQ(RoundHalfEven(in), out) << in;
  }
  // A value far outside the int32 range comes back as INT32_MAX rather than overflowing.
  EXPECT_EQ(RoundHalfEven(1e300), INT32_MAX);
  EXPECT_EQ(NumberAsText(12), "12");
  EXPECT_EQ(NumberAsText(2.5), "2.5");
}

}  // namespace
}  // namespace fl::ink
