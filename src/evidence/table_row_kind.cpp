#include "evidence/table_row_kind.h"

#include <algorithm>

#include "numbers/metric_number.h"

namespace bv::LocalEvidenceParser {

namespace {

bool holdsDigits(const CellReading& cell) {
  return cell.kind == CellKind::time || cell.kind == CellKind::value || cell.kind == CellKind::mixed;
}

// A cell as a header names a column: words, a week or date, words with digits
// ("KW 50", "Q3 2026"), or a year.
bool namesAColumn(const CellReading& cell) { return cell.kind != CellKind::value || cell.year; }

}  // namespace

RowKind classifyRow(const std::vector<std::string>& row, const std::vector<CellReading>& cells, const RowPlace& place) {
  const std::size_t filled = filledCells(row);
  if (std::all_of(cells.begin(), cells.end(), [](const CellReading& c) { return c.kind == CellKind::empty; })) {
    return RowKind::blank;
  }
  const bool digits = std::any_of(cells.begin(), cells.end(), holdsDigits);
  const auto valueCell = [&]() -> const CellReading* {
    return place.header && place.header->value < cells.size() ? &cells[place.header->value] : nullptr;
  };
  const bool valueCellEmpty = place.header && (!valueCell() || valueCell()->kind == CellKind::empty);
  if (!digits) {
    if (headerMap(row)) return RowKind::header;
    if (!place.parted || filled < 2) return RowKind::heading;
    if (!place.header) return RowKind::header;
    if (valueCellEmpty) return RowKind::heading;
    // Under a header, words in the value column that name a value column or a
    // scale make a second header ("Region;Wert (Mio. \xE2\x82\xAC)").
    const std::string& text = valueCell()->text;
    if (namesValueColumn(text) || metric_number::namesScale(text)) return RowKind::header;
    return RowKind::data;
  }
  // A row whose only digits name a week or a date is a title, under a header
  // only while its value column is empty.
  const bool onlyTimes = std::none_of(cells.begin(), cells.end(), [](const CellReading& c) {
    return c.kind == CellKind::value || c.kind == CellKind::mixed || c.clock;
  });
  if (onlyTimes && place.parted && !place.header && place.sectionFresh && filled >= 2) return RowKind::header;
  if (onlyTimes && (!place.header || valueCellEmpty)) return RowKind::heading;
  if (!place.parted) return RowKind::data;
  // At the top of a section, a row of column names that hold digits: a
  // year, a week or date, or words with digits in more than one column
  // ("Metrik;2024;2025", "Kennzahl;KW 50;KW 51", "Region;Q3;Q4").
  const auto count = [&](auto&& pred) { return std::count_if(cells.begin(), cells.end(), pred); };
  const bool named = count([](const CellReading& c) { return c.year || (c.kind == CellKind::time && !c.clock); }) > 0 ||
                     count([](const CellReading& c) { return c.kind == CellKind::mixed; }) > 1;
  if (!place.header && place.sectionFresh && filled >= 2 && named &&
      std::all_of(cells.begin(), cells.end(), namesAColumn) &&
      count([](const CellReading& c) { return c.kind == CellKind::words || c.kind == CellKind::mixed; }) > 0) {
    return RowKind::header;
  }
  // In a table of several columns, one cell alone that is no number is a
  // heading or a footnote.
  const auto first =
      std::find_if(cells.begin(), cells.end(), [](const CellReading& c) { return c.kind != CellKind::empty; });
  if (place.certain && place.columns > 1 && filled == 1 && first->kind != CellKind::value &&
      (!place.header || valueCellEmpty)) {
    return RowKind::heading;
  }
  return RowKind::data;
}

}  // namespace bv::LocalEvidenceParser
