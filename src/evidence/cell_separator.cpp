#include "evidence/cell_separator.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text/trim.h"
#include "evidence/csv_rows.h"
#include "evidence/local_evidence_parser.h"
#include "evidence/text_lines.h"
#include "numbers/metric_number.h"

namespace bv::LocalEvidenceParser {

namespace {

// Whether a cell holds a number with `separator` between its digits.
bool holdsNumberAcross(std::string_view cell, char separator) {
  const std::size_t at = cell.find(separator);
  if (at == std::string_view::npos || at == 0 || at + 1 >= cell.size()) return false;
  return metric_number::readValue(cell, DecimalMark::comma).has_value();
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Whether `separator` between two cells of a row cuts a number in two: the
// first cell ends in the digits of a number that the second cell's first
// digits go on, and one of the two cells holds more than its part of it
// ("Visitors 12" and "500" of "Visitors 12,500"). Two cells that are each
// wholly a value ("1" and "200", "$1" and "200") are two values of a table.
bool cutsANumber(const std::vector<std::string>& cells, char separator) {
  const auto numberChar = [](char c) { return isDigitChar(c) || c == '.' || c == ',' || c == '\''; };
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    const std::string left = text::trimWhitespace(cells[i]);
    const std::string right = text::trimWhitespace(cells[i + 1]);
    if (left.empty() || right.empty() || !isDigitChar(left.back()) || !isDigitChar(right.front())) continue;
    std::size_t start = left.size();
    while (start > 0 && numberChar(left[start - 1])) --start;
    // A number does not start inside a word ("Q1").
    if (start > 0) {
      const char before = left[start - 1];
      if ((before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') || before == '_') continue;
    }
    std::size_t end = 0;
    while (end < right.size() && numberChar(right[end])) ++end;
    const auto whole = [](const std::string& cell) {
      return metric_number::readValue(cell, DecimalMark::comma).has_value();
    };
    if (whole(left) && whole(right)) continue;
    const std::string joined = left.substr(start) + separator + right.substr(0, end);
    if (metric_number::readGrouped(joined, DecimalMark::comma)) return true;
  }
  return false;
}

constexpr char kSeparatorCandidates[] = {'\t', ';', ','};
constexpr std::size_t kSeparatorCount = std::size(kSeparatorCandidates);

// How the rows voted for one candidate separator.
struct SeparatorTally {
  // How many rows holding a number it parts into each count of cells.
  std::map<std::size_t, std::size_t> rowsByCells;
  // The most rows it parts alike.
  std::size_t alike = 0;
  // The rows in which it cuts a number another candidate keeps whole.
  std::size_t cuts = 0;
};
using SeparatorTallies = std::array<SeparatorTally, kSeparatorCount>;

// One line's vote for each of `candidates`. A candidate that cuts one of
// the line's numbers, or that another candidate parting the line keeps a
// number whole across, gets a vote against it.
template <std::size_t N>
void tallyLine(std::string_view line, const std::array<char, N>& candidates, std::array<SeparatorTally, N>& tallies) {
  std::array<std::vector<std::string>, N> split;
  for (std::size_t c = 0; c < N; ++c) {
    forEachCSVRow(line, candidates[c], [&](const std::vector<std::string>& cells) {
      split[c] = cells;
      return false;
    });
  }
  for (std::size_t c = 0; c < N; ++c) {
    const auto& cells = split[c];
    const bool number = std::any_of(cells.begin(), cells.end(), [&](const std::string& cell) {
      return metric_number::readValue(cell, DecimalMark::comma).has_value();
    });
    bool cut = cutsANumber(cells, candidates[c]);
    for (std::size_t other = 0; other < N && !cut; ++other) {
      if (other == c || split[other].size() < 2) continue;
      cut = std::any_of(split[other].begin(), split[other].end(), [&](const std::string& cell) {
        return holdsNumberAcross(text::trimWhitespace(cell), candidates[c]);
      });
    }
    if (cut) {
      ++tallies[c].cuts;
    } else if (cells.size() > 1 && number) {
      ++tallies[c].rowsByCells[cells.size()];
    }
  }
}

// The votes of the text's first rows.
template <std::size_t N>
std::array<SeparatorTally, N> tallyRows(std::string_view text, const std::array<char, N>& candidates) {
  std::array<SeparatorTally, N> tallies;
  std::size_t lines = 0;
  forEachLine(text.substr(0, kSampleBytes), [&](std::string_view line) {
    if (text::trimWhitespace(line).empty()) return true;
    tallyLine(line, candidates, tallies);
    return ++lines < kSampleRows;
  });
  for (auto& tally : tallies) {
    for (const auto& [cells, count] : tally.rowsByCells) tally.alike = std::max(tally.alike, count);
  }
  return tallies;
}

// The candidate the votes choose, and whether they leave any doubt.
SeparatorChoice choiceOf(const SeparatorTallies& tallies) {
  const auto better = [&](std::size_t a, std::size_t b) {
    if ((tallies[a].cuts == 0) != (tallies[b].cuts == 0)) return tallies[a].cuts == 0;
    return tallies[a].alike > tallies[b].alike;
  };
  std::optional<std::size_t> best;
  for (std::size_t c = 0; c < kSeparatorCount; ++c) {
    if (tallies[c].alike > 0 && (!best || better(c, *best))) best = c;
  }
  if (!best) {
    // Rows that a candidate parts only by cutting their numbers are lines.
    const bool cut = std::any_of(tallies.begin(), tallies.end(), [](const SeparatorTally& t) { return t.cuts > 0; });
    return cut ? SeparatorChoice{std::nullopt, true} : SeparatorChoice{};
  }
  bool certain = tallies[*best].cuts == 0;
  for (std::size_t c = 0; c < kSeparatorCount; ++c) {
    // Another fits as well, or parts more rows only by cutting numbers.
    if (c != *best && tallies[c].alike > 0 && (!better(*best, c) || tallies[c].alike > tallies[*best].alike)) {
      certain = false;
    }
  }
  return {kSeparatorCandidates[*best], certain};
}

}  // namespace

SeparatorChoice chooseSeparator(std::string_view text) {
  return choiceOf(tallyRows(text, std::to_array(kSeparatorCandidates)));
}

SeparatorChoice namedSeparator(std::string_view text, char named) {
  const SeparatorTally tally = tallyRows(text, std::array<char, 1>{named})[0];
  if (tally.cuts == 0 && tally.alike == 0) return chooseSeparator(text);
  if (tally.alike == 0) return {std::nullopt, true};
  return {named, tally.cuts == 0};
}

std::optional<char> cellSeparator(std::string_view text) { return chooseSeparator(text).separator; }

}  // namespace bv::LocalEvidenceParser
