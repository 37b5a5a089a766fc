#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv::text {

// A text to look for in lines, ignoring letter case only: a line holds it
// when foldCase(line) contains foldCase(text). Prepared once, it is searched
// for in the raw bytes: folding runs only on the few lines whose bytes cannot
// decide (non-ASCII ones that may fold into the text).
class CaselessQuery {
 public:
  explicit CaselessQuery(std::string_view text);

  // The lines of valid UTF-8 `text`, split at "\n" and numbered from 1, that
  // hold the query, in order; at most `limit`. The views point into `text`.
  struct Line {
    std::size_t number = 0;
    std::string_view text;
  };
  std::vector<Line> matchingLines(std::string_view text, std::size_t limit) const;

 private:
  std::string_view::size_type findAscii(std::string_view text, std::size_t from) const;

  std::string folded_;
  bool ascii_ = true;
  std::array<std::size_t, 256> skip_{};  // shift by the last byte of the window
};

// True when folding the character yields an ASCII byte ("ß" gives "ss",
// the Kelvin sign "k", "İ" "i" + U+0307), so an ASCII query may be found in
// a line holding it that its raw bytes do not show.
bool foldsToAscii(char32_t c);

}  // namespace bv::text
