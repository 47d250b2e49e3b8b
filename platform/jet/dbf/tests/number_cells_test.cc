// The one form of a number in a dBase numeric cell, and the test a reader
// applies before it takes a cell's digits as a double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <cstdlib>
#include <string>

#include "platform/jet/dbf/number_cells.h"

namespace fl::jet::dbf {
namespace {

using CellText = std::optional<std::string>;

TEST(NumberCells, ADoubleGetsItsFixedPlacesWhenTheyGiveItBackElseItsShortestDigits) {
  const struct {
    double v;
    int width, decimals;
    CellText want;
  } cases[] = {
      {42, 11, 0, "42"},
      {42, 24, 6, "42.000000"},
      {0.25, 24, 6, "0.250000"},
      // The fixed places, not the shortest digits padded with zeros.
      {123456789012.34, 24, 6, "123456789012.339996"},
      {1e15 + 0.25, 24, 2, "1000000000000000.25"},
      {1e20, 24, 0, "100000000000000000000"},
      {-1e23, 24, 0, "-99999999999999991611392"},
      // Places the column lacks: the shortest digits, which give the double back.
      {0.1 + 0.2, 24, 6, "0.30000000000000004"},
      {5e-324, 24, 6, "5e-324"},
      {-1e23, 24, 6, "-1e+23"},
      {std::numeric_limits<double>::max(), 24, 6, "1.7976931348623157e+308"},
      {-0.0, 24, 6, "-0.000000"},
      // What the column cannot hold.
      {1.5, 24, 0, std::nullopt},
      {1e20, 20, 0, std::nullopt},
      {1e25, 24, 0, std::nullopt},
      {123456.5, 7, 1, std::nullopt},
      {std::numeric_limits<double>::infinity(), 24, 6, std::nullopt},
      {std::nan(""), 24, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoubleCellText(c.v, c.width, c.decimals), c.want) << c.v << " in " << c.width << "." << c.decimals;
  }
}

TEST(NumberCells, DigitsAndWholeNumbersArePaddedToThePlacesAndNeverCut) {
  EXPECT_EQ(WholeCellText(INT64_MIN, 20, 0), "-9223372036854775808");
  EXPECT_EQ(WholeCellText(INT64_MIN, 19, 0), std::nullopt);
  EXPECT_EQ(WholeCellText(-7, 11, 2), "-7.00");
  EXPECT_EQ(DecimalCellText("1234567890123.123456", 24, 6), "1234567890123.123456");
  EXPECT_EQ(DecimalCellText("12.5", 24, 3), "12.500");
  EXPECT_EQ(DecimalCellText("12.5", 24, 0), std::nullopt);
  EXPECT_EQ(DecimalCellText("12.000", 24, 0), "12");
  EXPECT_EQ(DecimalCellText("99999999999999999999", 20, 0), "99999999999999999999");
  EXPECT_EQ(DecimalCellText("99999999999999999999", 19, 0), std::nullopt);
  EXPECT_EQ(DecimalCellText("1e5", 24, 0), std::nullopt);
}

// A cell's digits are taken as a double only when that double gives them
// back: its own digits, to as many as the cell has (its trailing zeros
// being the column's padding), are the cell's.
TEST(NumberCells, ACellIsADoubleOnlyWhenTheDoubleGivesItsDigitsBack) {
  const struct {
    const char* cell;
    bool back;
  } cases[] = {
      {"0.100000", true},
      {"123456789012.340000", true},
      {"123456789012.339996", true},
      {"1000000000000000.25", true},
      {"  -2.2250738585072014e-308", true},
      {"5e-324", true},
      {"100000000000000000000.000000", true},
      {"-0.000000", true},
      {"1234567890123.123456", false},
      {"99999999999.999999", false},
      {"99999999999999999999.000000", false},
      {"0.30000000000000004441", true},
      {"0.30000000000000004442", false},
      {"12.5x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const double d = std::strtod(c.cell, nullptr);
    EXPECT_EQ(DoubleGivesBack(c.cell, d), c.back) << c.cell;
  }
}

}  // namespace
}  // namespace fl::jet::dbf
