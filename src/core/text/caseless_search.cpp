#include "core/text/caseless_search.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/text/case.h"
#include "core/text/icu_text.h"

namespace bv::text {
namespace {

constexpr auto kNone = std::string_view::npos;

constexpr std::array<unsigned char, 256> kLower = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The first byte at or after `from` that is not ASCII.
std::size_t findNonAscii(std::string_view text, std::size_t from) {
  const unsigned char* p = bytes(text) + from;
  const unsigned char* end = bytes(text) + text.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & 0x8080808080808080ULL) break;
  }
  for (; p < end; ++p) {
    if (*p >= 0x80) return static_cast<std::size_t>(p - bytes(text));
  }
  return kNone;
}

// The characters other than ASCII whose folding holds an ASCII byte, a few
// dozen. Only characters that some case mapping changes can be among them:
// "Changes_When_Casefolded" alone misses those folded to their own canonical
// decomposition, such as "ǰ" to "j" + U+030C.
const icu::UnicodeSet& asciiFolding() {
  static const icu::UnicodeSet set = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changing, casemapped;
    changing.applyIntPropertyValue(UCHAR_CHANGES_WHEN_CASEFOLDED, 1, status);
    casemapped.applyIntPropertyValue(UCHAR_CHANGES_WHEN_CASEMAPPED, 1, status);
    detail::check(status, "list the characters that change when folded");
    changing.addAll(casemapped);
    icu::UnicodeSet found;
    for (int32_t range = 0; range < changing.getRangeCount(); ++range) {
      for (UChar32 c = std::max<UChar32>(changing.getRangeStart(range), 0x80); c <= changing.getRangeEnd(range); ++c) {
        icu::UnicodeString folded(c);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        for (int32_t i = 0; i < folded.length(); ++i) {
          if (folded.charAt(i) < 0x80) {
            found.add(c);
            break;
          }
        }
      }
    }
    found.freeze();
    return found;
  }();
  return set;
}

}  // namespace

bool foldsToAscii(char32_t c) { return c >= 0x80 && asciiFolding().contains(static_cast<UChar32>(c)); }

CaselessQuery::CaselessQuery(std::string_view text) : folded_(foldCase(text)) {
  ascii_ = findNonAscii(folded_, 0) == kNone;
  const std::size_t m = folded_.size();
  skip_.fill(m);
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const auto c = static_cast<unsigned char>(folded_[i]);
    skip_[c] = m - 1 - i;
    if (c >= 'a' && c <= 'z') skip_[c - 32] = m - 1 - i;
  }
}

// Horspool over the raw bytes, ASCII letters compared folded.
std::size_t CaselessQuery::findAscii(std::string_view text, std::size_t from) const {
  const std::size_t m = folded_.size();
  const unsigned char* s = bytes(text);
  const unsigned char* q = bytes(folded_);
  const unsigned char last = q[m - 1];
  for (std::size_t pos = from; pos + m <= text.size();) {
    const unsigned char c = s[pos + m - 1];
    if (kLower[c] == last) {
      std::size_t i = 0;
      while (i + 1 < m && kLower[s[pos + i]] == q[i]) ++i;
      if (i + 1 >= m) return pos;
    }
    pos += skip_[c];
  }
  return kNone;
}

std::vector<CaselessQuery::Line> CaselessQuery::matchingLines(std::string_view text, std::size_t limit) const {
  std::vector<Line> out;
  // A line never holds a line break; an empty query is in every line.
  if (folded_.find('\n') != kNone) return out;

  std::size_t start = 0;  // of the line numbered `number`
  std::size_t number = 1;
  const auto moveTo = [&](std::size_t position) {  // to the line holding it
    while (const void* newline = std::memchr(text.data() + start, '\n', position - start)) {
      start = static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1;
      ++number;
    }
  };
  const auto lineEnd = [&](std::size_t position) {
    const void* newline = std::memchr(text.data() + position, '\n', text.size() - position);
    return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) : text.size();
  };

  if (folded_.empty()) {
    for (std::size_t end = lineEnd(0); out.size() < limit; end = lineEnd(start)) {
      out.push_back({number, text.substr(start, end - start)});
      if (end == text.size()) break;
      start = end + 1;
      ++number;
    }
    return out;
  }

  // Where folding must decide: for an ASCII query, characters that fold into
  // ASCII; otherwise any character beyond ASCII (ASCII folds to ASCII).
  const auto nextUndecided = [&](std::size_t from) {
    for (std::size_t i = findNonAscii(text, from); i != kNone; i = findNonAscii(text, i)) {
      if (!ascii_) return i;
      const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - i, 4));
      int32_t offset = 0;
      UChar32 c;
      U8_NEXT(bytes(text) + i, offset, length, c);
      if (c >= 0 && foldsToAscii(static_cast<char32_t>(c))) return i;
      i += static_cast<std::size_t>(std::max<int32_t>(offset, 1));
    }
    return kNone;
  };

  std::size_t found = kNone, undecided = kNone;
  bool foundKnown = false, undecidedKnown = false;
  for (std::size_t from = 0; from < text.size() && out.size() < limit;) {
    if (ascii_ && (!foundKnown || (found != kNone && found < from))) found = findAscii(text, from);
    if (!undecidedKnown || (undecided != kNone && undecided < from)) undecided = nextUndecided(from);
    foundKnown = undecidedKnown = true;
    const std::size_t next = std::min(ascii_ ? found : kNone, undecided);
    if (next == kNone) break;
    moveTo(next);
    const std::size_t end = lineEnd(next);
    const std::string_view line = text.substr(start, end - start);
    // A raw hit holds in the folded line too, whatever else the line holds.
    if (next == found || foldCase(line).find(folded_) != kNone) out.push_back({number, line});
    from = end + 1;
  }
  return out;
}

}  // namespace bv::text
