#pragma once

#include <cstddef>

namespace bv {

// The most a file tool reads or writes: 512 KiB.
inline constexpr std::size_t kMaxFileBytes = 524288;

}  // namespace bv
