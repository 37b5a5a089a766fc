#pragma once

#include <chrono>
#include <cstddef>

namespace bv::BridgeLimits {

// The largest encoded capture message, in bytes.
inline constexpr std::size_t maxEvidenceBytes = 32768;
inline constexpr std::size_t maxFields = 24;
// The longest reason carried in a reply, in characters.
inline constexpr std::size_t maxReasonLength = 200;
// The longest one exchange on the bridge socket may take, on either end,
// however the other end paces its bytes.
inline constexpr std::chrono::milliseconds exchangeDeadline{10000};

}  // namespace bv::BridgeLimits
