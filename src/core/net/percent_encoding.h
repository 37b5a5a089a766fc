#pragma once

#include <string>
#include <string_view>

namespace bv {

// Percent-encodes (upper-case hexadecimal) every byte but A–Z, a–z, 0–9,
// "-", ".", "_", "~" and the characters of `alsoAllowed` ("%" never stays).
std::string percentEncode(std::string_view text, std::string_view alsoAllowed = {});

}  // namespace bv
