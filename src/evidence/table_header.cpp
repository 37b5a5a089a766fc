/*
 * Finds a header row's label, value and unit columns by matching trimmed, lowercased cells against
 * fixed name lists, and reads what the value column's header names in brackets. firstColumn()
 * scans the cells left to right and tries every name on each, so the leftmost matching cell wins.
 */
#include "evidence/table_header.h"

#include <string_view>

#include "core/text/case.h"
#include "core/text/trim.h"

namespace bv::LocalEvidenceParser {

namespace {

// Headers in English, then German, French and Spanish as spreadsheets of
// those users name the columns.
constexpr std::string_view kLabelHeaders[] = {"label",           "metric",   "name",           "metric name",
                                              "metric_label",    "kennzahl", "metrik",         "bezeichnung",
                                              "m\xC3\xA9trique", "nom",      "m\xC3\xA9trica", "nombre"};
constexpr std::string_view kValueHeaders[] = {"value",  "amount", "number",  "metric value", "metric_value", "wert",
                                              "betrag", "valeur", "montant", "valor",        "importe"};
constexpr std::string_view kUnitHeaders[] = {"unit", "units", "uom", "einheit", "unit\xC3\xA9", "unidad"};

// A header cell names its column with the name alone or followed by what
// its values are in ("Wert (Mio. \xE2\x82\xAC)", "Value [%]").
bool names(const std::string& cell, std::string_view name) {
  // "wert (%)" names "wert", but "wertpapier" does not, because what follows the name must be
  // nothing or an opening bracket.
  if (!cell.starts_with(name)) return false;
  const std::string_view rest = std::string_view(cell).substr(name.size());
  return rest.empty() || rest.starts_with(" (") || rest.starts_with(" [") || rest.starts_with('(') ||
         rest.starts_with('[');
}

template <std::size_t N>
std::optional<std::size_t> firstColumn(const std::vector<std::string>& cells, const std::string_view (&names_)[N]) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (auto name : names_) {
      if (names(cells[i], name)) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<HeaderMap> headerMap(const std::vector<std::string>& row) {
  std::vector<std::string> cells;
  cells.reserve(row.size());
  for (const auto& cell : row) cells.push_back(text::lowercased(text::trimWhitespace(cell)));
  const auto label = firstColumn(cells, kLabelHeaders);
  const auto value = firstColumn(cells, kValueHeaders);
  // A row that lacks either column, or whose value cell is also its label cell, is not a header.
  if (!label || !value || *label == *value) return std::nullopt;
  // Two columns named as the value's ("Number", "Amount"): which one is, the
  // rows ask.
  const std::vector<std::string> after(cells.begin() + static_cast<std::ptrdiff_t>(*value) + 1, cells.end());
  // A second value-named cell after the first makes the row ambiguous: "Label;Number;Amount" finds
  // "number" at 1, then "amount" after it, and yields none.
  if (firstColumn(after, kValueHeaders)) return std::nullopt;
  std::string valueIn;
  // Taken from the original row, so the bracket's text keeps its case.
  const std::string cell = text::trimWhitespace(row[*value]);
  if (const std::size_t open = cell.find_first_of("([");
      open != std::string::npos && cell.size() > open + 2 && (cell.back() == ')' || cell.back() == ']')) {
    // For "Amount [EUR]" the opening bracket is at 7 and the size is 12, so three characters from
    // 8 give "EUR"; "Wert ()" fails the size test and leaves it empty.
    valueIn = text::trimWhitespace(std::string_view(cell).substr(open + 1, cell.size() - open - 2));
  }
  return HeaderMap{*label, *value, firstColumn(cells, kUnitHeaders), std::move(valueIn)};
}

bool namesValueColumn(const std::string& cell) {
  // Wrapped in a one-cell row so that the same name and bracket rules apply as in headerMap().
  return firstColumn({text::lowercased(text::trimWhitespace(cell))}, kValueHeaders).has_value();
}

std::size_t filledCells(const std::vector<std::string>& row) {
  std::size_t n = row.size();
  while (n > 0 && text::trimWhitespace(row[n - 1]).empty()) --n;
  return n;
}

}  // namespace bv::LocalEvidenceParser
