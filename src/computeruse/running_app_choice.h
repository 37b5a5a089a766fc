#pragma once

#include <cstdint>
#include <string>

namespace bv {

// One application the user can point the session at.
struct RunningAppChoice {
  std::int32_t pid = 0;
  std::string name;
  bool operator==(const RunningAppChoice&) const = default;
};

}  // namespace bv
