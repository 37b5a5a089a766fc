#pragma once

#include <string_view>

#include "core/json/errors.h"
#include "core/json/value.h"

namespace bv::json {

// Deeper documents are refused rather than risking the stack.
inline constexpr std::size_t kMaxDepth = 512;

// Parses one JSON document (surrounding white space allowed). Throws
// DecodeError(dataCorrupted) for anything that is not exactly one valid JSON
// value of valid UTF-8, nests deeper than kMaxDepth, or holds a number too
// large for a double.
Value parse(std::string_view text);

}  // namespace bv::json
