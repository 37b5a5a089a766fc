#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

inline constexpr std::size_t kSessionTokenBytes = 32;

// 32 bytes from `randomBytes` as 64 lower-case hexadecimal characters. There
// is no weaker fallback: when the source fails or gives too few bytes, this
// throws SecureRandomError.
std::string makeSessionToken(const std::function<std::string(std::size_t)>& randomBytes);

// Equal and not empty, compared in time that does not depend on where the
// tokens differ.
bool sessionTokensMatch(std::string_view presented, std::string_view expected);

}  // namespace bv
