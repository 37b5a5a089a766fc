#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace bv {

// The case of an enumeration whose raw text is `text`, from its table of raw
// values; none for any other text (the comparison is exact).
template <class E, std::size_t N>
std::optional<E> fromRawValue(std::string_view text, const std::pair<std::string_view, E> (&table)[N]) {
  for (const auto& [raw, value] : table) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

}  // namespace bv
