// Numbers typed into the ink control's text boxes, read as Basic reads them.
//
// A text is a number as a whole when, blanks around it aside, it is an
// optional sign, digits with at most one decimal point (at least one digit)
// and an optional exponent ("e" or "E", optional sign, digits). The leading
// number of a text is the longest such number at its start after leading
// blanks, 0 when there is none ("12abc" gives 12, "abc" gives 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::ink {

std::optional<double> WholeNumber(std::string_view text);
double LeadingNumber(std::string_view text);

// A value as a text box shows it: whole numbers without a decimal point,
// others with up to 15 significant digits ("12", "2.5").
std::string NumberAsText(double value);

// The nearest integer, halves to the even one (2.5 gives 2, 3.5 gives 4).
int32_t RoundHalfEven(double value);

}  // namespace fl::ink
