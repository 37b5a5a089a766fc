#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Numbers as a person reads them in a dashboard line or a table cell. Every
// function here runs in time linear in its input, whatever the input.
namespace bv::metric_number {

// How the user writes numbers: "1,234.5" or "1.234,5". Digit groups may
// also be parted by a space of any width (plain, no-break, narrow no-break,
// thin, figure) or an apostrophe ("1'234.50", "1’234").
enum class DecimalMark { period, comma };

// A number as read. A text that reads as another number in the other
// convention ("1.234": 1234 or 1.234) has that other value too, for the
// user to choose, whatever the user's convention.
struct Reading {
  double value = 0;
  std::optional<double> other = std::nullopt;
  bool operator==(const Reading&) const = default;
};

// The reading of a count, which has no fraction: of two readings, the one
// that is whole when only one is. Anything else is returned as it is.
Reading asCount(Reading reading);

// The first number of a line.
struct Found {
  // Where the number (with its sign and "$") starts in the line, and where
  // it ends with its suffix or unit word, in bytes.
  std::size_t begin = 0;
  std::size_t end = 0;
  Reading reading;
  // "percent", "usd" or "seconds" as the number itself says; empty otherwise.
  std::string unit;
  // What its suffix, scale word or unit word multiplies it by ("k" 1000,
  // "Mio." 1000000, "ms" 0.001, "Minuten" 60).
  double factor = 1;
  // The sign or word that named its unit or currency, as written ("%",
  // "Minuten", "$", "\xE2\x82\xAC"); empty for none. A currency other than the
  // dollar names no unit but is written here.
  std::string unitWritten = {};
  // A scale word that means different amounts in the languages read
  // ("billion" is 10^9 in English, 10^12 in German and French; "mil" a
  // thousand in Spanish, a million in casual English): the value is not
  // known, and `factor` leaves the word out.
  bool scaleUnsure = false;
};

// What the search of a line found.
struct LineNumber {
  std::optional<Found> number;
  // Digits that look like a number but are not one (such as "1,2,3",
  // "1,234 567" or "10 2024"): the line has no value, but is not plain text.
  bool malformed = false;
  // Every digit of the line belongs to a week ("KW 50", "Week 9/2026") or a
  // date ("12.05.2026", "2026-05-12"): it names a time, holds no value.
  bool onlyWeeksAndDates = false;
};

// The first number of the line that does not follow a letter, digit,
// underscore, period or colon (nor stands in digits that do, as "R2,5"): an
// optional sign ("-", "+", U+2212), an optional "$", digits grouped by
// threes (or not grouped) with an optional fraction, read in `mark`'s
// convention when they fit it and in the other when only that one fits,
// then an optional scale ("k", "Tsd.", "Mio.", "Millionen", "Mrd.", "Bn",
// "millones", "T\xE2\x82\xAC", …, see scaleUnsure for the ones that read two ways),
// then an optional suffix ("%", "ms", …) or unit word in English, German,
// French or Spanish ("USD", "Prozent", "Sek.", "pour cent", "segundos",
// "Minuten", in any case). It may not be followed by a letter,
// digit, underscore, "%", colon or a period and a digit. Digits that fit
// neither convention end the search: the line then has no number. A "$"
// before or after the number means usd, also with a scale ("$3k"). A week
// number after "KW", "CW", "week", "Woche", "semaine", "semana" (1 to 53,
// with an optional year) and a date are passed over: they are no values.
LineNumber firstNumber(std::string_view line, DecimalMark mark);

// Every number of a line in order, as firstNumber finds each after the one
// before; `malformed` when digits that fit no grouping stand among them (the
// numbers before them are kept), `onlyWeeksAndDates` when the line has no
// number and its digits name a week or a date.
struct LineNumbers {
  std::vector<Found> numbers;
  bool malformed = false;
  bool onlyWeeksAndDates = false;
};
LineNumbers numbersOf(std::string_view line, DecimalMark mark);

// A whole cell or typed value read as a number, as firstNumber reads one:
// one optional sign, grouped digits with an optional fraction (or only a
// fraction: ".5"), an optional exponent. None when it does not read wholly
// or is not finite.
std::optional<Reading> readGrouped(std::string_view text, DecimalMark mark);

// A whole cell or typed value as files give one: readGrouped's forms, or
// one number of a line (sign, "$", suffix, unit word: "12,5 %", "$1,200",
// "3 Sekunden") with nothing else but a currency sign or code before or
// after it ("1.234,56 €", "EUR 12"); in parentheses it is negative, as
// spreadsheets write losses ("(1.234,56)"); a minus apart from the digits,
// as people write one, is read too: "- 5,00", "-\xE2\x82\xAC 5,00", an en dash
// ("\xE2\x80\x93""5 %") and one after the number ("1.234,56-"). Surrounding white space is
// ignored. `end` is the text's size.
std::optional<Found> readValue(std::string_view text, DecimalMark mark);

// A unit cell as readValue reads what follows a number: an optional scale
// and a unit word or currency ("Mio. \xE2\x82\xAC", "minutos", "T$", "%", "ms");
// `reading` is 1. None for any other text ("people", "count", "").
std::optional<Found> readUnit(std::string_view text);

// Whether a label names a scale its number is written in ("Umsatz (Mio.
// \xE2\x82\xAC)", "Revenue in thousands", "ARR ($M)"): the number beside it is not
// the value as it stands.
bool namesScale(std::string_view label);

// The first scale a label, title or heading names, as written ("Mio. \xE2\x82\xAC"
// of "Umsatz KW 50 (Mio. \xE2\x82\xAC)", "$M" of "Revenue ($M)", "thousands" of
// "in thousands") and the power of ten it stands for; 0 for a word that
// means different amounts in the languages read ("billion").
struct NamedScale {
  std::string words;
  int powerOfTen = 0;
  bool operator==(const NamedScale&) const = default;
};
std::optional<NamedScale> scaleNamed(std::string_view label);

// The unit a word names, in any case and with white space around it:
// "percent" for "%", "Prozent", "pour cent", …, "seconds" for "s",
// "Sekunden", "seg.", …, "usd" for "$", "USD", "Dollar", …; empty for any
// other word, also one that scales ("min", "ms").
std::string_view unitNamed(std::string_view word);

// The value times a scale factor ("k" 1000, "ms" 0.001, "min" 60), done on
// the decimal digits both are written with, so that the result is the
// double nearest the exact product: 350 "ms" is 0.35, never
// 0.35000000000000003. Non-finite input multiplies as doubles do.
double scaled(double value, double factor);

// The value shifted by a power of ten on its decimal digits (4,7 under
// "Mio." is 4700000, never 4699999.999999999): the double nearest the
// exact result. Non-finite input is returned as it is.
double shifted(double value, int powerOfTen);

// A value as people read it in `mark`'s convention: its shortest decimal
// that reads back as the same double, every digit in place and never in
// exponent form ("1200", "-5", "45,5", "0,000001", "10000000000000000"),
// with the convention's decimal mark and no grouping. readGrouped reads it
// back as the same value.
std::string numberText(double value, DecimalMark mark);

// numberText with the whole part's digits grouped by threes for reading,
// parted by a narrow no-break space ("4\xE2\x80\xAF700\xE2\x80\xAF000",
// "1\xE2\x80\xAF234,5"), which both conventions read alike.
std::string readableNumberText(double value, DecimalMark mark);

// The text with the digits of its first number (its numeral, without sign)
// written anew as numberText of the magnitude of `value`, all else kept:
// "1.000 \xE2\x82\xAC" with 1 is "1 \xE2\x82\xAC", "(1.000)" with -1000 is "(1000)". A
// reading the user picked, in the words they typed. Text without digits is
// returned as it is.
std::string withDigits(std::string_view text, double value, DecimalMark mark);

// The text without bidirectional marks and embedding controls (U+061C,
// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) and U+FEFF, which change how
// a line is shown but not what it says.
std::string withoutBidiMarks(std::string_view text);

}  // namespace bv::metric_number
