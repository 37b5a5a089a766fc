#pragma once

#include <cstddef>
#include <string_view>

// Which character parts a table's cells: tab, ";" or ",", as the table's
// first rows show it.
namespace bv::LocalEvidenceParser {

// The first rows of a table, which show its shape: a bounded part of the
// text, so that guessing costs little on a large file.
inline constexpr std::size_t kSampleBytes = 64 * 1024;
inline constexpr std::size_t kSampleRows = 50;

// The separator a table uses, and whether the rows leave any doubt of it.
struct SeparatorChoice {
  char separator = ',';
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
// reads with ",", as certain.
SeparatorChoice chooseSeparator(std::string_view text);

}  // namespace bv::LocalEvidenceParser
