/*
 * Reads members of a tool call's JSON object, yielding none or the caller's fallback when a key is
 * absent or holds another JSON type.
 */
#include "localtools/tool_input.h"

#include <cmath>

namespace bv {

std::optional<std::string> stringMember(const ToolInput& input, std::string_view key) {
  const auto it = input.find(key);
  if (it == input.end() || !it->second.ifString()) return std::nullopt;
  return *it->second.ifString();
}

std::int64_t clampedInteger(const ToolInput& input, std::string_view key, std::int64_t lo, std::int64_t hi,
                            std::int64_t fallback) {
  const auto it = input.find(key);
  if (it == input.end() || !it->second.ifNumber() || !std::isfinite(*it->second.ifNumber())) return fallback;
  const double truncated = std::trunc(*it->second.ifNumber());
  // The bounds are compared as doubles before the cast, so 1e30 yields hi instead of overflowing,
  // and 2.9 truncates to 2.
  if (truncated <= static_cast<double>(lo)) return lo;
  if (truncated >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(truncated);
}

}  // namespace bv
