#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Numbers as a person reads them in a dashboard line or a table cell. Every
// function here runs in time linear in its input, whatever the input.
namespace bv::metric_number {

// The first number of a line.
struct Found {
  // Where the number (with its sign and "$") starts in the line, in bytes.
  std::size_t begin = 0;
  double value = 0;
  // "percent" or "usd" as the number itself says; empty otherwise.
  std::string unit;
  // A scaling suffix ("k", "ms", "mins", …) other than "%"; empty for none.
  std::string suffix;
};

// What the search of a line found.
struct LineNumber {
  std::optional<Found> number;
  // Digits that look like a number but are not one (such as "1,2,3",
  // "12,34" or "10 2024"): the line has no value, but is not plain text.
  bool malformed = false;
};

// The first number of the line that does not follow a letter, digit,
// underscore, period or colon: an optional minus sign, an optional "$",
// digits in groups of three separated by "," or by one space, no-break space
// or narrow no-break space (or no separator at all), an optional fraction,
// then an optional unit suffix; it may not be followed by a letter, digit,
// underscore, "%", colon or a period and a digit. Badly grouped digits end
// the search: the line then has no number.
LineNumber firstNumber(std::string_view line);

// A whole cell or typed value read as a number: an optional sign, digits
// grouped as above (or none), an optional fraction and exponent. None when
// it does not read wholly, is badly grouped or is not finite.
std::optional<double> readGrouped(std::string_view text);

// The text without bidirectional marks and embedding controls (U+061C,
// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) and U+FEFF, which change how
// a line is shown but not what it says.
std::string withoutBidiMarks(std::string_view text);

}  // namespace bv::metric_number
