#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "evidence/cell_reading.h"
#include "evidence/table_header.h"

// Whether a row of a table is its header, a heading or data: decided in this
// one place, for every source of rows.
namespace bv::LocalEvidenceParser {

enum class RowKind {
  blank,
  // Names the columns: "Kennzahl;Wert;Einheit", also "Metrik;2024;2025" or
  // "Kennzahl;KW 50;KW 51" at the top of a section. Starts a section.
  header,
  // A title, a heading or a footnote: no value ("Umsatz KW 50 (Mio. \xE2\x82\xAC)",
  // "Stand 12.05.2026", "Quelle: Controlling, Seite 2"). Starts a section.
  heading,
  data,
};

// Where the row stands.
struct RowPlace {
  // The layout parts cells (a table rather than lines of text).
  bool parted = false;
  // The table's columns; 0 when not known.
  std::size_t columns = 0;
  // The header in force that names a label and a value column, if any.
  const HeaderMap* header = nullptr;
  // No data row since the section started.
  bool sectionFresh = true;
  // The layout won clearly.
  bool certain = true;
};

RowKind classifyRow(const std::vector<std::string>& row, const std::vector<CellReading>& cells, const RowPlace& place);

}  // namespace bv::LocalEvidenceParser
