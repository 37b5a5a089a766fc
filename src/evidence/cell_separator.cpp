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

// One line's vote for each candidate. Another candidate that parts this
// line keeps a number whole that this one cuts: the line votes against it.
void tallyLine(std::string_view line, SeparatorTallies& tallies) {
  std::vector<std::string> split[kSeparatorCount];
  for (std::size_t c = 0; c < kSeparatorCount; ++c) {
    forEachCSVRow(line, kSeparatorCandidates[c], [&](const std::vector<std::string>& cells) {
      split[c] = cells;
      return false;
    });
  }
  for (std::size_t c = 0; c < kSeparatorCount; ++c) {
    const auto& cells = split[c];
    const bool number = std::any_of(cells.begin(), cells.end(), [&](const std::string& cell) {
      return metric_number::readValue(cell, DecimalMark::comma).has_value();
    });
    bool cut = false;
    for (std::size_t other = 0; other < kSeparatorCount && !cut; ++other) {
      if (other == c || split[other].size() < 2) continue;
      cut = std::any_of(split[other].begin(), split[other].end(), [&](const std::string& cell) {
        return holdsNumberAcross(text::trimWhitespace(cell), kSeparatorCandidates[c]);
      });
    }
    if (cut) {
      ++tallies[c].cuts;
    } else if (cells.size() > 1 && number) {
      ++tallies[c].rowsByCells[cells.size()];
    }
  }
}

// The candidate the votes choose, and whether they leave any doubt.
SeparatorChoice choiceOf(SeparatorTallies& tallies) {
  for (auto& tally : tallies) {
    for (const auto& [cells, count] : tally.rowsByCells) tally.alike = std::max(tally.alike, count);
  }
  const auto better = [&](std::size_t a, std::size_t b) {
    if ((tallies[a].cuts == 0) != (tallies[b].cuts == 0)) return tallies[a].cuts == 0;
    return tallies[a].alike > tallies[b].alike;
  };
  std::optional<std::size_t> best;
  for (std::size_t c = 0; c < kSeparatorCount; ++c) {
    if (tallies[c].alike > 0 && (!best || better(c, *best))) best = c;
  }
  if (!best) return {};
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
  SeparatorTallies tallies;
  std::size_t lines = 0;
  forEachLine(text.substr(0, kSampleBytes), [&](std::string_view line) {
    if (text::trimWhitespace(line).empty()) return true;
    tallyLine(line, tallies);
    return ++lines < kSampleRows;
  });
  return choiceOf(tallies);
}

char cellSeparator(std::string_view text) { return chooseSeparator(text).separator; }

}  // namespace bv::LocalEvidenceParser
