#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_field.h"
#include "numbers/metric_number.h"

// Turns raw text (recognised lines, PDF or text-file lines, comma-separated
// text) into candidate metric rows, and labels into metric keys. Pure; safe
// from any thread. Text it cannot read as a metric still becomes a row with
// an empty value, for the user to fill in on review; text with no digit at
// all (a title, a header) gives no row. Time is linear in the input.
namespace bv::LocalEvidenceParser {

// The most characters of a label.
inline constexpr std::size_t kMaxLabelCharacters = 80;
// The most characters of a metric key.
inline constexpr std::size_t kMaxKeyCharacters = 48;
// The most characters of a unit taken from a table's unit cell.
inline constexpr std::size_t kMaxUnitCharacters = 32;
// The most characters of what a file says on a row whose value was not
// taken (EvidenceField::sourceText).
inline constexpr std::size_t kMaxSourceCharacters = 120;
// Values of this magnitude or more are refused.
inline constexpr double kValueLimit = 1e15;
// The most numbers a row that asks which is its value offers.
inline constexpr std::size_t kMaxChoices = 12;
// The most rows one parse keeps: a capture carries at most 24 metrics, and
// an editor of a million rows would stall the window.
inline constexpr std::size_t kMaxRows = 500;

// How far one parse goes. Rows past `maxRows` are counted, not kept; a stop
// is noticed between lines and ends the parse with bv::Cancelled.
struct ParseBounds {
  std::size_t maxRows = kMaxRows;
  std::stop_token stop;
};

struct ParsedFields {
  std::vector<EvidenceField> fields;
  // Rows found past the bound, not kept.
  std::size_t rowsLeftOut = 0;
  bool operator==(const ParsedFields&) const = default;
};

using metric_number::DecimalMark;

// Every source goes through the one table reader: rows end at every line
// break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029); a title, a heading
// (a row without a value) or a header row starts a section, and the scale
// it names ("Umsatz KW 50 (Mio. \xE2\x82\xAC)", "in thousands") holds for the rows
// of its section, which then ask, carrying the scale and the file's number
// (EvidenceField::scale); what the titles above the first row name holds
// for the whole file unless a section names its own. A row with more cells
// than its table's columns, or digits in its unit column, asks; a row
// whose value was not taken carries the file's line (sourceText). Numbers
// are read as metric_number reads them in the user's convention `mark`,
// and values written in it. Without `observedAt` every row gets the
// current time (whole seconds, UTC). Labels and units are plain text
// (plainEvidenceText).

// One row for every line that is not blank and has a digit, in order;
// lines parted by tabs are a table's rows, whatever brought them.
ParsedFields parseLines(const std::vector<std::string>& lines, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds);
// The same for the lines of a text.
ParsedFields parseText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                       const ParseBounds& bounds);
// Rows of a table whose cells `separator` parts, with or without a header
// row. Header names may be English, German, French or Spanish.
ParsedFields parseTable(std::string_view text, char separator, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds);
// The cell separator the file's layout decision gives (table_layout.h);
// none when the lines are text.
std::optional<char> cellSeparator(std::string_view text);
// parseTable with the layout decided for the whole file (table_layout.h),
// or the one a first line such as Excel's "sep=;" names, unless that one
// would cut the numbers. When no layout wins clearly, each row with a value
// asks for it ("check this number"); when the only separators cut the
// numbers of the rows they part ("Visitors 12,500"), the lines are read as
// lines of text.
ParsedFields parseCSVText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                          const ParseBounds& bounds);

// parseLines and parseCSVText with the default bounds, the rows alone.
std::vector<EvidenceField> fieldsFromLines(const std::vector<std::string>& lines, DecimalMark mark,
                                           const std::optional<std::string>& observedAt = std::nullopt);
std::vector<EvidenceField> fieldsFromCSVText(std::string_view text, DecimalMark mark,
                                             const std::optional<std::string>& observedAt = std::nullopt);

// The metric key of a label: lower-case letters, digits and single "_",
// starting with a letter, 2 to 48 characters.
std::string slugKey(std::string_view label);

// A value as text in a convention (see metric_number::numberText).
using metric_number::numberText;

}  // namespace bv::LocalEvidenceParser
