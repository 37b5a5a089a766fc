#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_value.h"

namespace bv {

// A tool call's input: its JSON object's members by name.
using ToolInput = JSONValue::Object;

// The member when it is a JSON string, untrimmed; else none.
std::optional<std::string> stringMember(const ToolInput& input, std::string_view key);

// The local tools read numbers leniently: truncated toward zero and clamped to
// [lo, hi]; `fallback` when absent, not a number or not finite.
std::int64_t clampedInteger(const ToolInput& input, std::string_view key, std::int64_t lo, std::int64_t hi,
                            std::int64_t fallback);

// A JSON number of a count or size.
inline JSONValue jsonNumber(std::uint64_t n) { return JSONValue(static_cast<double>(n)); }

}  // namespace bv
