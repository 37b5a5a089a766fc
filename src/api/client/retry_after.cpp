#include "api/client/retry_after.h"

#include <locale.h>

#include <cstdlib>
#include <string>

namespace bv {

namespace {

// The C locale as an object, so reading numbers never depends on the
// process's locale.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<double> parseRetryAfterSeconds(std::string_view text) {
  // strtod skips leading white space itself; the whole value must be the number.
  if (text.empty() || isCSpace(text.front()) || cLocale() == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string copy(text);  // strtod needs a terminated string
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, cLocale());
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

}  // namespace bv
