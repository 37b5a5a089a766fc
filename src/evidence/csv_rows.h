#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace bv::LocalEvidenceParser {

// The bytes of the line break at `i` outside a quoted cell: LF, CR, CR LF,
// VT, FF, NEL, U+2028, U+2029 all end a row, whatever program wrote it; 0
// for none.
inline std::size_t rowBreakAt(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == '\xC2') return text.substr(i).starts_with("\xC2\x85") ? 2 : 0;
  if (c == '\xE2')
    return text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9") ? 3 : 0;
  return 0;
}

// Reads the rows of a table one at a time, handing each to `row` until it
// returns false; cells parted by `separator` (none: each line one cell),
// quoted as a spreadsheet writes them: a double quote opens a quoted cell
// only as the cell's first character, and inside an unquoted cell it is a
// character (`Monitor 27" Absatz`). `row` takes the cells, and may take the
// row's text in the file as well (without its line break).
template <class F>
void forEachCSVRow(std::string_view text, std::optional<char> separator, F&& row) {
  std::vector<std::string> cells;
  std::string field;
  bool quoted = false;
  bool fresh = true;  // nothing of the current cell read yet
  std::size_t rowStart = 0;
  const auto hand = [&](std::size_t end) {
    if constexpr (std::is_invocable_r_v<bool, F, const std::vector<std::string>&, std::string_view>) {
      return row(cells, text.substr(rowStart, end - rowStart));
    } else {
      return row(cells);
    }
  };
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
    } else if (c == '"' && fresh && separator) {
      quoted = true;
      fresh = false;
    } else if (separator && c == *separator) {
      cells.push_back(std::exchange(field, {}));
      fresh = true;
    } else if (const std::size_t lineBreak = rowBreakAt(text, i); lineBreak > 0) {
      cells.push_back(std::exchange(field, {}));
      fresh = true;
      if (!hand(i)) return;
      cells.clear();
      i += lineBreak - 1;
      rowStart = i + 1;
    } else {
      field += c;
      fresh = false;
    }
  }
  if (!field.empty() || !cells.empty()) {
    cells.push_back(std::move(field));
    hand(text.size());
  }
}

}  // namespace bv::LocalEvidenceParser
