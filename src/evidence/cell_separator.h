#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Which character parts a table's cells: tab, ";" or ",", as the table's
// first rows show it.
namespace bv::LocalEvidenceParser {

// The first rows of a table, which show its shape: a bounded part of the
// text, so that guessing costs little on a large file.
inline constexpr std::size_t kSampleBytes = 64 * 1024;
inline constexpr std::size_t kSampleRows = 50;

// The separator a table uses, and whether the rows leave any doubt of it.
// No separator: every candidate that parts the rows would cut their numbers
// ("Visitors 12,500"), so each line is read as a line of text.
struct SeparatorChoice {
  std::optional<char> separator = ',';
  bool certain = true;
};

// Of tab, ";" and ",", the one whose cells hold the table's numbers whole:
// a candidate that cuts a number another candidate keeps in one cell
// ("1.234,56" between ";") loses. Then the one that parts the most rows
// that hold a number into the same count of cells; rows without one
// (titles, "Bericht, Januar 2024", and headers) do not vote. A tie goes to
// the first of that order, as ";" parts the cells where "," is the decimal
// mark. The choice is uncertain when each candidate cuts a number, or two
// tie, or one that cuts numbers parts more rows. A text none of them parts
// reads with ",", as certain. A candidate that cuts a number of a row it
// parts (a cell holds a label and the start of a number the next cell
// ends, as "Visitors 12" and "500") counts as cutting it, also when no other
// candidate competes; when every candidate that parts rows cuts numbers,
// there is no separator.
SeparatorChoice chooseSeparator(std::string_view text);

// The separator a first line such as Excel's "sep=;" names, held to the
// same rule: none when it parts rows only by cutting their numbers,
// uncertain when it cuts some, and the text's own choice (chooseSeparator)
// when it parts no row at all.
SeparatorChoice namedSeparator(std::string_view text, char named);

}  // namespace bv::LocalEvidenceParser
