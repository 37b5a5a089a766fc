#include "core/text/graphemes.h"

#include <unicode/utf8.h>

#include <optional>

#include "core/text/character_classes.h"
#include "core/text/utf8.h"

namespace bv::text {

namespace {

using detail::BreakClass;

bool isControlOrNewline(BreakClass c) { return c == BreakClass::control || c == BreakClass::cr || c == BreakClass::lf; }

// ICU's character break rules for the root locale (the extended grapheme
// clusters of Unicode, with conjuncts of six Indic scripts kept whole),
// decided one pair of code points at a time with what came before them.
// bv_character_classes refuses to build against an ICU whose rules differ.
class BoundaryRules {
 public:
  explicit BoundaryRules(uint16_t first) { passed(first); }

  // Whether a character ends before `next`; then moves past it.
  bool breaksBefore(uint16_t next) {
    const bool breaks = decide(next);
    passed(next);
    return breaks;
  }

 private:
  bool decide(uint16_t next) const {
    const BreakClass before = detail::breakClass(previous_), after = detail::breakClass(next);
    if (before == BreakClass::cr && after == BreakClass::lf) return false;
    if (isControlOrNewline(before) || isControlOrNewline(after)) return true;
    // Hangul syllables from their jamo.
    if (before == BreakClass::l &&
        (after == BreakClass::l || after == BreakClass::v || after == BreakClass::lv || after == BreakClass::lvt)) {
      return false;
    }
    if ((before == BreakClass::lv || before == BreakClass::v) && (after == BreakClass::v || after == BreakClass::t)) {
      return false;
    }
    if ((before == BreakClass::lvt || before == BreakClass::t) && after == BreakClass::t) return false;
    // Marks stay with what they follow; prepended marks with what follows them.
    if (after == BreakClass::extend || after == BreakClass::zwj || after == BreakClass::spacingMark) return false;
    if (before == BreakClass::prepend) return false;
    // Consonant + virama + consonant.
    if ((next & detail::kLinkingConsonant) && linkedConsonant_) return false;
    // Emoji joined by U+200D.
    if (before == BreakClass::zwj && (next & detail::kExtendedPictographic) && joinedPictograph_) return false;
    // Flags: regional indicators in pairs.
    return !(before == BreakClass::regionalIndicator && after == BreakClass::regionalIndicator &&
             regionalIndicators_ % 2 == 1);
  }

  void passed(uint16_t c) {
    const BreakClass kind = detail::breakClass(c);
    const bool mark = (c & detail::kConjunctMark) != 0;
    regionalIndicators_ = kind == BreakClass::regionalIndicator ? regionalIndicators_ + 1 : 0;
    joinedPictograph_ = kind == BreakClass::zwj && pictograph_;
    pictograph_ = (c & detail::kExtendedPictographic) || (kind == BreakClass::extend && pictograph_);
    linkedConsonant_ = (consonant_ && (c & detail::kVirama)) || (linkedConsonant_ && mark);
    consonant_ = (c & detail::kLinkingConsonant) || (consonant_ && mark);
    previous_ = c;
  }

  uint16_t previous_ = 0;
  size_t regionalIndicators_ = 0;  // in a row just before
  bool pictograph_ = false;        // pictograph, extending marks
  bool joinedPictograph_ = false;  // pictograph, extending marks, joiner
  bool consonant_ = false;         // consonant, conjunct marks
  bool linkedConsonant_ = false;   // consonant, conjunct marks with a virama among them
};

// The ends of the characters of valid UTF-8 text, one after another.
class CharacterEnds {
 public:
  explicit CharacterEnds(std::string_view valid) : text_(valid), rules_(classAt(firstEnd_)) {}

  std::optional<size_t> next() {
    if (start_ == text_.size()) return std::nullopt;
    size_t at = firstEnd_;
    while (at < text_.size()) {
      size_t after = at;
      const uint16_t c = classAt(after);
      if (rules_.breaksBefore(c)) {
        start_ = at;
        firstEnd_ = after;
        return at;
      }
      at = after;
    }
    start_ = text_.size();
    return start_;
  }

 private:
  // The class of the code point at `at` (unassigned at the end), moving `at` past it.
  uint16_t classAt(size_t& at) const {
    const auto* s = reinterpret_cast<const uint8_t*>(text_.data());
    if (at >= text_.size()) return 0;
    UChar32 c;
    U8_NEXT_UNSAFE(s, at, c);
    return detail::characterClass(static_cast<char32_t>(c));
  }

  std::string_view text_;
  size_t start_ = 0;     // where the next character starts
  size_t firstEnd_ = 0;  // where its first code point, already passed to the rules, ends
  BoundaryRules rules_;
};

// Among ASCII characters only CR LF joins two into one; every other byte is a
// character of its own. ASCII text (nearly all that programs exchange) thus
// never needs the class table.
size_t asciiCharacterEnd(std::string_view text, size_t from) {
  return text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n' ? from + 2 : from + 1;
}

}  // namespace

size_t graphemeCount(std::string_view text) {
  size_t count = 0;
  if (isASCII(text)) {
    for (size_t at = 0; at < text.size(); at = asciiCharacterEnd(text, at)) ++count;
    return count;
  }
  std::string repaired;
  CharacterEnds ends(isValidUTF8(text) ? text : std::string_view(repaired = toValidUTF8(text)));
  while (ends.next()) ++count;
  return count;
}

std::string graphemePrefix(std::string_view text, size_t n, size_t maxBytes) {
  if (isASCII(text)) {
    size_t end = 0;
    for (size_t taken = 0; taken < n && end < text.size(); ++taken) {
      const size_t next = asciiCharacterEnd(text, end);
      if (next > maxBytes) break;
      end = next;
    }
    return std::string(text.substr(0, end));
  }
  std::string valid = toValidUTF8(text);
  CharacterEnds ends(valid);
  size_t end = 0;
  for (size_t taken = 0; taken < n; ++taken) {
    const std::optional<size_t> next = ends.next();
    if (!next || *next > maxBytes) break;
    end = *next;
  }
  valid.resize(end);
  return valid;
}

}  // namespace bv::text
