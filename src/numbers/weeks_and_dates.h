#pragma once

#include <cstddef>
#include <string_view>

// Digits that name a time, not a value: a week's number after its word
// ("KW 50", "Week 9/2026") and a date ("12.05.2026", "2026-05-12").
namespace bv::metric_number {

// Whether the text before a number ends in a week word, not one of a rate
// ("per week").
bool followsWeekWord(std::string_view before);

// Whether the text before a number ends in a page's word ("Seite 2",
// "Page 3"): the number is a footer's, no value.
bool followsPageWord(std::string_view before);

// The end of a week's number at `i` (1 to 53, one or two digits, with an
// optional year after "/", "-", "," or a space: "KW 50/2026"); 0 for none.
std::size_t weekAt(std::string_view line, std::size_t i);

// The end of a date at `i` ("12.05.2026", "1/5/2026", "2026-05-12", a month
// and year "12/2026"); 0 for none. A year has four digits, so "1.2.3" or
// "1.2.30" is no date.
std::size_t dateAt(std::string_view line, std::size_t i);

// The end of a four-digit year at `i` after a month's name ("Dezember 2026",
// "Dec 2026", "diciembre 2026"); 0 for none.
std::size_t monthYearAt(std::string_view line, std::size_t i);

}  // namespace bv::metric_number
