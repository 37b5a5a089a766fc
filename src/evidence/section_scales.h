#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "evidence/cell_reading.h"
#include "evidence/evidence_field.h"

// Which scale a title, heading or header names for the rows under it
// ("Umsatz KW 50 (Mio. \xE2\x82\xAC)", "Betrag (in 1.000 EUR)", "Plan [TEUR]").
namespace bv::LocalEvidenceParser {

// The scale a text names, as a section carries it (no file value yet).
std::optional<SectionScale> scaleIn(const std::string& text);

class SectionScales {
 public:
  // A title or heading: above the first data row what it names holds for
  // the whole file unless a section names its own; further down for the rows
  // up to the next header or heading.
  void heading(const std::vector<CellReading>& cells);
  // A header: the scale each column's name names holds for that column; one
  // named in a column of no numbers (the label's), for the whole row. A
  // header right under a heading keeps the heading's scale.
  void header(const std::vector<CellReading>& cells);
  // A data row was read.
  void data();
  bool sectionFresh() const { return !sectionData_; }
  // The scale for a value in `column` (none: a value not in a column).
  std::optional<SectionScale> forColumn(std::optional<std::size_t> column) const;

 private:
  void startSection();

  std::optional<SectionScale> file_;
  std::optional<SectionScale> section_;
  std::vector<std::optional<SectionScale>> columns_;
  bool anyData_ = false;
  bool sectionData_ = false;
};

}  // namespace bv::LocalEvidenceParser
