/*
 * Accepts only exactly seven characters, '#' then six hex digits in either case, and returns them
 * unchanged; "#12345" or none gives none.
 */
#include "app/model/panel/theme_tint.h"

namespace bv {

std::optional<std::string> validThemeHex(const std::optional<std::string>& hex) {
  if (!hex || hex->size() != 7 || (*hex)[0] != '#') return std::nullopt;
  for (std::size_t i = 1; i < hex->size(); ++i) {
    const char c = (*hex)[i];
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return std::nullopt;
  }
  return hex;
}

}  // namespace bv
