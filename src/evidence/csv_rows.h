#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::LocalEvidenceParser {

// Reads the rows of a table one at a time, handing each to `row` until it
// returns false; cells parted by `separator`, quoted as a spreadsheet
// writes them: a double quote opens a quoted cell only as the cell's first
// character, and inside an unquoted cell it is a character (`Monitor 27"
// Absatz`).
template <class F>
void forEachCSVRow(std::string_view text, char separator, F&& row) {
  std::vector<std::string> cells;
  std::string field;
  bool quoted = false;
  bool fresh = true;  // nothing of the current cell read yet
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && fresh) {
      quoted = true;
      fresh = false;
    } else if (c == separator) {
      cells.push_back(std::exchange(field, {}));
      fresh = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      cells.push_back(std::exchange(field, {}));
      fresh = true;
      if (!row(cells)) return;
      cells.clear();
    } else {
      field += c;
      fresh = false;
    }
  }
  if (!field.empty() || !cells.empty()) {
    cells.push_back(std::move(field));
    row(cells);
  }
}

}  // namespace bv::LocalEvidenceParser
