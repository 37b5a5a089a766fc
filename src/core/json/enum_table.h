#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace bv {

// Enumerations keep a table of their wire texts beside them:
//   static constexpr std::pair<std::string_view, E> kTable[] = {{"raw", E::x}, ...};

// The case whose raw text is exactly `text`, or none.
template <class E, std::size_t N>
std::optional<E> fromRawValue(std::string_view text, const std::pair<std::string_view, E> (&table)[N]) {
  for (const auto& [raw, value] : table) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

// The raw text of a case (empty if the table lacks it).
template <class E, std::size_t N>
std::string_view rawValue(E value, const std::pair<std::string_view, E> (&table)[N]) {
  for (const auto& [raw, v] : table) {
    if (v == value) return raw;
  }
  return {};
}

}  // namespace bv
