#pragma once

#include <cstdint>
#include <string_view>

namespace bv {

// What this app announces to the server in pairing, presence and claims, and
// to MCP servers as its client version.
struct BrivantaVersion {
  static constexpr std::string_view app = "0.1.0-r9";
  static constexpr std::int64_t protocolVersion = 1;
};

}  // namespace bv
