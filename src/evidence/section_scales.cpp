/*
 * Tracks which scale applies to each value as a table is read row by row through heading(),
 * header() and data(), then answers forColumn(). A scale named before any data row is the file's.
 * One named later in a heading, or in a header's first column, is the section's. Header cells give
 * each column its own scale.
 */
#include "evidence/section_scales.h"

#include "numbers/metric_number.h"

namespace bv::LocalEvidenceParser {

std::optional<SectionScale> scaleIn(const std::string& text) {
  auto named = metric_number::scaleNamed(text);
  if (!named) return std::nullopt;
  return SectionScale{std::move(named->words), named->powerOfTen, {}};
}

void SectionScales::startSection() {
  // Section and column scales are dropped only once data has been read under them, so a header
  // right after a heading keeps the heading's scale.
  if (sectionData_) {
    section_.reset();
    columns_.clear();
  }
  sectionData_ = false;
}

void SectionScales::heading(const std::vector<CellReading>& cells) {
  startSection();
  columns_.clear();
  for (const auto& cell : cells) {
    auto named = scaleIn(cell.text);
    if (!named) continue;
    if (anyData_) {
      section_ = std::move(named);
    } else {
      file_ = std::move(named);
    }
    return;
  }
}

void SectionScales::header(const std::vector<CellReading>& cells) {
  startSection();
  columns_.assign(cells.size(), std::nullopt);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    columns_[i] = scaleIn(cells[i].text);
    // A scale in the label's column ("Position (Mio. \xE2\x82\xAC)") is the table's.
    if (i == 0 && columns_[i]) section_ = columns_[i];
  }
}

void SectionScales::data() {
  anyData_ = true;
  sectionData_ = true;
}

std::optional<SectionScale> SectionScales::forColumn(std::optional<std::size_t> column) const {
  if (column && *column < columns_.size() && columns_[*column]) return columns_[*column];
  // Column first, then section, then file: with columns_ {none, Mio.} and section TEUR, column 1
  // reads Mio., while column 0 or no column reads TEUR.
  return section_ ? section_ : file_;
}

}  // namespace bv::LocalEvidenceParser
