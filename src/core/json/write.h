#pragma once

#include <string>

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

}  // namespace bv::json
