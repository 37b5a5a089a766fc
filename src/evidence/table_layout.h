#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/metric_number.h"

// How a table file is laid out, decided once for the whole file before any
// row is read: which character parts its cells (or none: each line is one
// cell) and how many columns its table has.
namespace bv::LocalEvidenceParser {

// The first rows of a table, which show its shape: a bounded part of the
// text, so that deciding costs little on a large file.
inline constexpr std::size_t kSampleBytes = 64 * 1024;
inline constexpr std::size_t kSampleRows = 200;

struct TableLayout {
  // None: each line is one cell (a text whose only separators would cut
  // its numbers, as "Visitors 12,500").
  std::optional<char> separator = ',';
  // Cells may be quoted with it; a quoted cell keeps separators and line
  // breaks.
  char quote = '"';
  // False when no candidate wins clearly: then every row that has a value
  // asks for it.
  bool certain = true;
  // The table's columns as its header row says, else as most of its rows
  // holding a number say; 0 when no row is parted. A row with more cells
  // asks.
  std::size_t columns = 0;
  // The decimal mark the file's numbers are written with, where they show
  // it ("1.234,56", "3,5", "0,125") and none shows the other: a number that
  // reads two ways ("1.234") is then read so. None: each such number asks.
  std::optional<metric_number::DecimalMark> decimalMark = std::nullopt;
  bool operator==(const TableLayout&) const = default;
};

// The separators a comma-separated file may use, in the order a tie is
// noted in: tab, ";", ",", "|".
inline constexpr char kTableSeparators[] = {'\t', ';', ',', '|'};

// The layout of `text` among `candidates`, as van den Burg et al. (2019)
// decide a CSV file's dialect: each candidate parts the sampled rows and is
// scored by how consistently they come out the same number of cells (the
// header row's count weighs most; titles, headings and blank lines are
// expected outliers) times the share of cells that read as what tables hold
// (a number, a unit, a date, a label, nothing). A candidate that cuts a
// number in a row it parts (the row has more cells than the table's
// columns, or another candidate keeps a number whole across this one's
// character) loses to one that cuts none; when every row a candidate parts
// is cut, the lines are text. No clear winner leaves the layout uncertain.
TableLayout decideLayout(std::string_view text, std::span<const char> candidates = kTableSeparators);

// The decimal mark the numbers of the text's first rows show, their cells
// parted by `separator` (none: whole lines); none when they show none or
// both. Dates, weeks and numbers inside words ("R2,5", "v1.2.3") say nothing.
std::optional<metric_number::DecimalMark> decimalMarkOf(std::string_view text, std::optional<char> separator);

// Whether `separator` stands between two cells of a row where it could
// stand inside a number: the first cell ends in digits the second goes on
// ("1" and "234" of "1,234", "Visitors 12" and "500").
bool joinsANumber(const std::vector<std::string>& cells, char separator);

// The layout when the file names its separator ("sep=;"): the named one
// unless it cuts numbers, then the text's own decision; named or not, a
// separator that parts no row leaves the decision to the text.
TableLayout namedLayout(std::string_view text, char named);

}  // namespace bv::LocalEvidenceParser
