#pragma once

#include <optional>
#include <string_view>

namespace bv {

// A "retry-after" value when the whole text is a floating-point number as the
// C library reads one in the C locale: decimal or hexadecimal, optional sign
// and exponent, "inf" and "nan" included, no white space around it. An
// HTTP-date gives none.
std::optional<double> parseRetryAfterSeconds(std::string_view text);

}  // namespace bv
