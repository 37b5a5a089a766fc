#include "core/text/graphemes.h"

#include "core/text/icu_text.h"
#include "core/text/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace bv::text {

namespace {

// Rule loading is the costly part, so one prototype is built and each call
// works on its own clone (cloning a const iterator is thread-safe). Leaked on
// purpose: threads may still use it while the process ends.
const icu::BreakIterator& prototype() {
  static const icu::BreakIterator* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    detail::check(status, "creating the character break iterator");
    return iterator.release();
  }();
  return *instance;
}

// Break iterators report boundaries as 32-bit offsets.
void checkLength(std::string_view text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long to split into characters (over 2 GiB)");
  }
}

// A fresh iterator positioned at the start of `validText`.
std::unique_ptr<icu::BreakIterator> iteratorOver(UText* validText) {
  std::unique_ptr<icu::BreakIterator> iterator(prototype().clone());
  if (!iterator) throw std::bad_alloc();
  UErrorCode status = U_ZERO_ERROR;
  iterator->setText(validText, status);
  detail::check(status, "setting break iterator text");
  iterator->first();
  return iterator;
}

// Among ASCII characters only CR LF joins two into one; every other byte is a
// character of its own. ASCII text (nearly all that programs exchange) thus
// never needs ICU's rules or their data.
size_t asciiCharacterEnd(std::string_view text, size_t from) {
  return text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n' ? from + 2 : from + 1;
}

}  // namespace

size_t graphemeCount(std::string_view text) {
  if (isASCII(text)) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at = asciiCharacterEnd(text, at)) ++count;
    return count;
  }
  std::string storage;
  const std::string_view valid = detail::validView(text, storage);
  if (valid.empty()) return 0;
  checkLength(valid);
  icu::LocalUTextPointer utext = detail::openUTF8(valid);
  auto iterator = iteratorOver(utext.getAlias());
  size_t count = 0;
  while (iterator->next() != icu::BreakIterator::DONE) ++count;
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
  std::string storage;
  const std::string_view valid = detail::validView(text, storage);
  if (n == 0 || valid.empty()) return {};
  checkLength(valid);
  icu::LocalUTextPointer utext = detail::openUTF8(valid);
  auto iterator = iteratorOver(utext.getAlias());
  // Boundaries of a UTF-8 UText are byte offsets.
  int32_t end = 0;
  for (size_t taken = 0; taken < n; ++taken) {
    const int32_t next = iterator->next();
    if (next == icu::BreakIterator::DONE || static_cast<size_t>(next) > maxBytes) break;
    end = next;
  }
  return std::string(valid.substr(0, static_cast<size_t>(end)));
}

}  // namespace bv::text
