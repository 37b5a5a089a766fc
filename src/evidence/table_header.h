#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A table's header row: which columns hold the label, the value and the
// unit, named in English, German, French or Spanish.
namespace bv::LocalEvidenceParser {

struct HeaderMap {
  std::size_t label = 0;
  std::size_t value = 0;
  std::optional<std::size_t> unit;
  // What the value column's header says its values are in, in brackets
  // ("%" of "Wert (%)", "EUR" of "Amount [EUR]"); empty for nothing.
  std::string valueIn;
};

// The columns a header row names; none when the row names no label and
// value column, or more than one value column (cells are compared trimmed,
// without case).
std::optional<HeaderMap> headerMap(const std::vector<std::string>& row);

// Whether a cell names a value column ("Wert", "Value (in thousands)"), as
// a second header row further down does.
bool namesValueColumn(const std::string& cell);

// How many cells a row has without the empty ones at its end, as
// spreadsheets fill short rows to the table's width ("Titel;;").
std::size_t filledCells(const std::vector<std::string>& row);

}  // namespace bv::LocalEvidenceParser
