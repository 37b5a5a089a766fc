#pragma once

#include <cstdint>
#include <string_view>

#include "bv/bundle_info.h"

namespace bv {

// What this app announces to the server in pairing, presence and claims, and
// to MCP servers as its client version.
struct BrivantaVersion {
  static constexpr std::string_view app = bundle::kVersion;
  static constexpr std::int64_t protocolVersion = 1;
};

}  // namespace bv
