#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/metric_number.h"

// A table cell read once into what it holds; every rule that picks a row's
// value or tells a header from a heading looks at this, never at the text
// again.
namespace bv::LocalEvidenceParser {

enum class CellKind {
  empty,
  // No digit: a label, a unit, a column's name.
  words,
  // Digits that only name a week, a date or a time of day ("KW 50",
  // "12.05.2026", "12:30").
  time,
  // One number, wholly: its sign, grouping, currency, scale and unit and
  // nothing else ("-1.234,56 \xE2\x82\xAC", "12,5 %", "(300)").
  value,
  // Words and numbers together ("Top 10", "Bestellung 302-1234567").
  mixed,
};

struct CellReading {
  CellKind kind = CellKind::empty;
  // Trimmed and plain (plainEvidenceText).
  std::string text;
  // The number of a value cell.
  std::optional<metric_number::Found> value;
  // A value cell that is a bare year ("2026"), as a header names a column.
  bool year = false;
  // A time cell that is a time of day ("12:30"), which no title is made of.
  bool clock = false;
};

CellReading readCell(std::string_view raw, metric_number::DecimalMark mark);

std::vector<CellReading> readCells(const std::vector<std::string>& row, metric_number::DecimalMark mark);

}  // namespace bv::LocalEvidenceParser
