#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Numbers as a person reads them in a dashboard line or a table cell. Every
// function here runs in time linear in its input, whatever the input.
namespace bv::metric_number {

// How the user writes numbers: "1,234.5" or "1.234,5". Digit groups may
// also be parted by a space, a no-break space or a narrow no-break space.
enum class DecimalMark { period, comma };

// A number as read. Under the comma-decimal convention a text that reads as
// another number in the period-decimal one ("1.234": 1234 or 1.234) has
// that other value too, for the user to choose; under the period-decimal
// convention there is never one.
struct Reading {
  double value = 0;
  std::optional<double> other = std::nullopt;
  bool operator==(const Reading&) const = default;
};

// The first number of a line.
struct Found {
  // Where the number (with its sign and "$") starts in the line, in bytes.
  std::size_t begin = 0;
  Reading reading;
  // "percent" or "usd" as the number itself says; empty otherwise.
  std::string unit;
  // A scaling suffix ("k", "ms", "mins", …) other than "%"; empty for none.
  std::string suffix;
};

// What the search of a line found.
struct LineNumber {
  std::optional<Found> number;
  // Digits that look like a number but are not one (such as "1,2,3",
  // "1,234 567" or "10 2024"): the line has no value, but is not plain text.
  bool malformed = false;
};

// The first number of the line that does not follow a letter, digit,
// underscore, period or colon (nor stands in digits that do, as "R2,5"): an optional minus sign, an optional
// "$", digits grouped by threes (or not grouped) with an optional fraction,
// read in `mark`'s convention when they fit it and in the other when only
// that one fits, then an optional unit suffix ("%", "k", "ms", …) or unit
// word ("USD", "percent", "seconds", in any case). It may not be followed by
// a letter, digit, underscore, "%", colon or a period and a digit. Digits
// that fit neither convention end the search: the line then has no number.
// A "$" before the number means usd, also with a scaling suffix ("$3k").
LineNumber firstNumber(std::string_view line, DecimalMark mark);

// A whole cell or typed value read as a number, as firstNumber reads one:
// one optional sign, grouped digits with an optional fraction (or only a
// fraction: ".5"), an optional exponent. None when it does not read wholly
// or is not finite.
std::optional<Reading> readGrouped(std::string_view text, DecimalMark mark);

// A value as people read it in `mark`'s convention: whole values as
// integers ("1200", "-5"), others in their shortest round-trip form with
// the convention's decimal mark ("45.5" or "45,5"), with an exponent below
// 0.0001 ("5e-05"). readGrouped reads it back as the same value.
std::string numberText(double value, DecimalMark mark);

// The text without bidirectional marks and embedding controls (U+061C,
// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) and U+FEFF, which change how
// a line is shown but not what it says.
std::string withoutBidiMarks(std::string_view text);

}  // namespace bv::metric_number
