#pragma once

#include <cstddef>

namespace bv::BridgeLimits {

// The largest encoded capture message, in bytes.
inline constexpr std::size_t maxEvidenceBytes = 32768;
inline constexpr std::size_t maxFields = 24;
// The longest reason carried in a reply, in characters.
inline constexpr std::size_t maxReasonLength = 200;

}  // namespace bv::BridgeLimits
