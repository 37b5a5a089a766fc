#include "evidence/table_layout.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/text/trim.h"
#include "evidence/csv_rows.h"
#include "evidence/table_header.h"
#include "evidence/text_lines.h"
#include "numbers/metric_number.h"
#include "numbers/text_scan.h"
#include "numbers/weeks_and_dates.h"

namespace bv::LocalEvidenceParser {

namespace {

using metric_number::DecimalMark;

constexpr std::size_t kMaxCandidates = std::size(kTableSeparators);

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}

bool isValue(std::string_view cell) { return metric_number::readValue(cell, DecimalMark::comma).has_value(); }

// Whether a cell reads as what a table holds: nothing, a number in either
// convention, a unit, a date or week, or a label (words, also ending in
// digits: "Week 51") that no candidate separator runs through.
bool typedCell(std::string_view raw) {
  const std::string cell = text::trimWhitespace(raw);
  if (cell.empty() || isValue(cell) || metric_number::readUnit(cell)) return true;
  if (std::none_of(cell.begin(), cell.end(), isLetter)) {
    return metric_number::firstNumber(cell, DecimalMark::comma).onlyWeeksAndDates;
  }
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == ';' || c == '\t' || c == '|') return false;
    // Prose parts words with ", "; a comma between digits is a number's.
    if (c == ',' && i + 1 < cell.size() && cell[i + 1] != ' ') return false;
  }
  return true;
}

// Whether a cell holds a number with `separator` between its digits.
bool holdsNumberAcross(std::string_view cell, char separator) {
  const std::size_t at = cell.find(separator);
  if (at == std::string_view::npos || at == 0 || at + 1 >= cell.size()) return false;
  return isValue(cell);
}

// Where `separator` between two cells could stand inside a number: the first
// cell ends in digits and the second starts with the digits that go on
// ("Visitors 12" and "500" of "Visitors 12,500"). `bothValues`: each cell
// is wholly a value ("1" and "234"), as two columns of a table also are.
struct Join {
  bool found = false;
  bool bothValues = false;
};

Join joinAcross(const std::vector<std::string>& cells, char separator) {
  const auto numberChar = [](char c) { return isDigitChar(c) || c == '.' || c == ',' || c == '\''; };
  Join out;
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    const std::string left = text::trimWhitespace(cells[i]);
    const std::string right = text::trimWhitespace(cells[i + 1]);
    if (left.empty() || right.empty() || !isDigitChar(left.back()) || !isDigitChar(right.front())) continue;
    std::size_t start = left.size();
    while (start > 0 && numberChar(left[start - 1])) --start;
    // A number does not start inside a word ("Q1").
    if (start > 0 && (isLetter(left[start - 1]) || left[start - 1] == '_') &&
        static_cast<unsigned char>(left[start - 1]) < 0x80) {
      continue;
    }
    std::size_t end = 0;
    while (end < right.size() && numberChar(right[end])) ++end;
    const std::string joined = left.substr(start) + separator + right.substr(0, end);
    if (!metric_number::readGrouped(joined, DecimalMark::comma)) continue;
    const bool both = isValue(left) && isValue(right);
    if (!out.found || !both) out = Join{true, both};
  }
  return out;
}

// One sampled row as one candidate parts it.
struct RowShape {
  std::size_t cells = 0;  // without empty cells at the end
  std::size_t typed = 0;
  std::size_t total = 0;
  bool number = false;
  bool header = false;
  Join join;
  bool keptWholeElsewhere = false;  // another candidate holds a number across this one
};

struct CandidateScore {
  std::size_t parted = 0;
  // Rows whose numbers it cuts, and parted rows with a number it does not.
  std::size_t cuts = 0;
  std::size_t cleanNumberRows = 0;
  std::size_t numberRows = 0;
  double score = 0;
  std::size_t columns = 0;
  bool header = false;
};

CandidateScore scoreOf(const std::vector<RowShape>& rows) {
  CandidateScore out;
  std::optional<std::size_t> headerCells;
  for (const auto& row : rows) {
    if (row.header && row.cells > 1) {
      headerCells = row.cells;
      break;
    }
  }
  std::map<std::size_t, std::size_t> patterns;
  std::size_t typed = 0;
  std::size_t total = 0;
  bool everyJoined = true;
  std::size_t dataRows = 0;
  for (const auto& row : rows) {
    typed += row.typed;
    total += row.total;
    if (row.cells < 2) continue;  // titles and headings are expected outliers
    ++out.parted;
    // The header's count is the strongest witness of the table's width.
    patterns[row.cells] += row.header ? 3 : 1;
    if (row.number) {
      ++dataRows;
      everyJoined = everyJoined && row.join.found && !row.join.bothValues;
    }
  }
  if (!patterns.empty()) {
    double sum = 0;
    for (const auto& [cells, count] : patterns) sum += static_cast<double>(count) * (cells - 1) / cells;
    const double pattern = sum / static_cast<double>(patterns.size());
    out.score = pattern * (total == 0 ? 0 : static_cast<double>(typed) / static_cast<double>(total));
  }
  std::map<std::size_t, std::size_t> numberRowCells;
  for (const auto& row : rows) {
    if (row.cells < 2 || !row.number) continue;
    ++out.numberRows;
    // A label ending in digits before a number is a label where a header
    // witnesses the row's width and not every row ends so; otherwise the
    // separator may stand inside the number.
    const bool labelJoin = row.join.found && !row.join.bothValues;
    const bool witnessed = headerCells && row.cells <= *headerCells && !(everyJoined && dataRows > 0);
    if (row.keptWholeElsewhere || (labelJoin && !witnessed)) {
      ++out.cuts;
    } else {
      ++out.cleanNumberRows;
      ++numberRowCells[row.cells];
    }
  }
  if (headerCells) {
    out.header = true;
    out.columns = *headerCells;
  } else {
    std::size_t most = 0;
    for (const auto& [cells, count] : numberRowCells) {
      if (count > most) {
        most = count;
        out.columns = cells;
      }
    }
  }
  return out;
}

// The sampled rows as each candidate parts them.
std::vector<std::vector<RowShape>> shapesOf(std::string_view text, std::span<const char> candidates) {
  std::vector<std::vector<RowShape>> shapes(candidates.size());
  std::array<std::vector<std::string>, kMaxCandidates> split;
  std::size_t rows = 0;
  forEachLine(text.substr(0, std::min(text.size(), kSampleBytes)), [&](std::string_view line) {
    if (text::trimWhitespace(line).empty()) return true;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      forEachCSVRow(line, candidates[c], [&](const std::vector<std::string>& cells) {
        split[c] = cells;
        return false;
      });
    }
    const bool digits = line.find_first_of("0123456789") != std::string_view::npos;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const auto& cells = split[c];
      RowShape shape;
      shape.cells = filledCells(cells);
      shape.total = cells.size();
      for (const auto& cell : cells) {
        shape.typed += typedCell(cell) ? 1 : 0;
        shape.number = shape.number || (digits && isValue(text::trimWhitespace(cell)));
      }
      shape.header = !digits && headerMap(cells).has_value();
      shape.join = joinAcross(cells, candidates[c]);
      for (std::size_t other = 0; other < candidates.size() && !shape.keptWholeElsewhere; ++other) {
        if (other == c || filledCells(split[other]) < 2) continue;
        shape.keptWholeElsewhere = std::any_of(split[other].begin(), split[other].end(), [&](const std::string& cell) {
          return holdsNumberAcross(text::trimWhitespace(cell), candidates[c]);
        });
      }
      shapes[c].push_back(shape);
    }
    return ++rows < kSampleRows;
  });
  return shapes;
}

// The decimal mark one numeral shows ("1.234,56", "3,5", "0,125",
// "1,234,567"); none for one that reads alike or two ways ("1.234").
std::optional<DecimalMark> markOfNumeral(std::string_view run) {
  const std::size_t last = run.find_last_of(",.");
  if (last == std::string_view::npos) return std::nullopt;
  const auto markOf = [](char c) { return c == ',' ? DecimalMark::comma : DecimalMark::period; };
  const char mark = run[last];
  const char other = mark == ',' ? '.' : ',';
  const std::size_t first = run.find(mark);
  if (run.find(other) != std::string_view::npos) return markOf(mark);
  if (first != last) {
    // Several of one mark part groups of three: the other is the decimal.
    std::size_t at = first;
    while (at != std::string_view::npos) {
      const std::size_t next = run.find(mark, at + 1);
      const std::size_t group = (next == std::string_view::npos ? run.size() : next) - at - 1;
      if (group != 3) return std::nullopt;
      at = next;
    }
    return markOf(other);
  }
  // One mark: a decimal unless three digits follow it after a number that
  // may have groups ("1.234" reads two ways; "0,125" only one).
  const std::string_view before = run.substr(0, last);
  if (run.size() - last - 1 != 3 || before == "0") return markOf(mark);
  return std::nullopt;
}

// Adds what the numerals of one cell show.
void tallyMarks(std::string_view cell, std::array<std::size_t, 2>& marks) {
  for (std::size_t i = 0; i < cell.size();) {
    if (!isDigitChar(cell[i])) {
      ++i;
      continue;
    }
    if (const std::size_t date = metric_number::dateAt(cell, i); date > i) {
      i = date;
      continue;
    }
    std::size_t end = i;
    while (end < cell.size() && (isDigitChar(cell[end]) || ((cell[end] == ',' || cell[end] == '.') &&
                                                            end + 1 < cell.size() && isDigitChar(cell[end + 1])))) {
      ++end;
    }
    const bool inWord =
        i > 0 && (isLetter(cell[i - 1]) || cell[i - 1] == '.' || cell[i - 1] == ',' || cell[i - 1] == '_');
    const bool glued = end < cell.size() && isLetter(cell[end]) && static_cast<unsigned char>(cell[end]) < 0x80;
    if (!inWord && !glued) {
      if (const auto mark = markOfNumeral(cell.substr(i, end - i))) ++marks[*mark == DecimalMark::comma ? 1 : 0];
    }
    i = end;
  }
}

TableLayout layoutOf(std::span<const char> candidates, const std::vector<CandidateScore>& scores) {
  const auto better = [&](std::size_t a, std::size_t b) {
    if ((scores[a].cuts == 0) != (scores[b].cuts == 0)) return scores[a].cuts == 0;
    return scores[a].score > scores[b].score;
  };
  std::optional<std::size_t> best;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (scores[c].parted > 0 && (!best || better(c, *best))) best = c;
  }
  const bool comma = std::find(candidates.begin(), candidates.end(), ',') != candidates.end();
  if (!best) return TableLayout{comma ? std::optional(',') : std::nullopt, '"', true, 0};
  const CandidateScore& winner = scores[*best];
  TableLayout layout{candidates[*best], '"', true, winner.columns};
  // Every row with a number that it parts, it cuts: the lines are text,
  // unless a header says they are a table's rows.
  if (winner.cuts > 0 && winner.cleanNumberRows == 0 && !winner.header) return TableLayout{std::nullopt, '"', true, 0};
  if (winner.cuts > 0) layout.certain = false;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (c == *best || scores[c].parted == 0) continue;
    // Another fits as well, or parts more rows cleanly though it cuts others.
    const bool tie =
        scores[c].cuts == 0 && winner.cuts == 0 && scores[c].score >= 0.95 * winner.score && scores[c].numberRows > 0;
    if (tie || scores[c].cleanNumberRows > winner.cleanNumberRows) layout.certain = false;
  }
  return layout;
}

}  // namespace

std::optional<DecimalMark> decimalMarkOf(std::string_view text, std::optional<char> separator) {
  std::array<std::size_t, 2> marks{};  // period, comma
  std::size_t rows = 0;
  // Only value cells, and of lines their one number, say how the table
  // writes its values: a time ("12.30 Uhr"), a version ("App 2.5") or a
  // size ("1,5 l") in a label says nothing.
  forEachCSVRow(text.substr(0, std::min(text.size(), kSampleBytes)), separator,
                [&](const std::vector<std::string>& cells) {
                  for (const auto& raw : cells) {
                    const std::string cell = text::trimWhitespace(raw);
                    if (separator) {
                      if (isValue(cell)) tallyMarks(cell, marks);
                      continue;
                    }
                    const auto numbers = metric_number::numbersOf(cell, DecimalMark::comma).numbers;
                    if (numbers.size() == 1 && metric_number::trimmedSpaces(cell.substr(numbers[0].end)).empty()) {
                      tallyMarks(cell.substr(numbers[0].begin, numbers[0].end - numbers[0].begin), marks);
                    }
                  }
                  return ++rows < kSampleRows;
                });
  if ((marks[0] > 0) == (marks[1] > 0)) return std::nullopt;
  return marks[1] > 0 ? DecimalMark::comma : DecimalMark::period;
}

TableLayout decideLayout(std::string_view text, std::span<const char> candidates) {
  const auto shapes = shapesOf(text, candidates.first(std::min(candidates.size(), kMaxCandidates)));
  std::vector<CandidateScore> scores;
  for (const auto& rows : shapes) scores.push_back(scoreOf(rows));
  TableLayout layout = layoutOf(candidates, scores);
  layout.decimalMark = decimalMarkOf(text, layout.separator);
  return layout;
}

bool joinsANumber(const std::vector<std::string>& cells, char separator) { return joinAcross(cells, separator).found; }

TableLayout namedLayout(std::string_view text, char named) {
  const char only[] = {named};
  const TableLayout layout = decideLayout(text, only);
  if (layout.separator == named && layout.certain && layout.columns > 0) return layout;
  return decideLayout(text);
}

}  // namespace bv::LocalEvidenceParser
