#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"

namespace bv::json {

struct WriteOptions {
  // Writes "/" as "\/", as request-proof texts require.
  bool escapeSlashes = false;
};

// Compact JSON text, members in byte order of their names. Numbers are written
// in their shortest round-trip form independent of the locale; a whole double
// has no ".0". Invalid UTF-8 in strings is written as U+FFFD. Throws
// EncodeError for a NaN or an infinity.
std::string write(const Value& value, WriteOptions options = {});

// Appends `text` to `out` as one JSON string, exactly as write() writes
// strings: for texts of a fixed shape written without building a Value.
void appendString(std::string& out, std::string_view text, WriteOptions options = {});

}  // namespace bv::json
