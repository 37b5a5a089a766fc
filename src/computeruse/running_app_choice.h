#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// One application the user can point the session at.
struct RunningAppChoice {
  std::int32_t pid = 0;
  std::string name;
  bool operator==(const RunningAppChoice&) const = default;
};

// The choices the picker offers: those of other processes with a name,
// sorted by name in the user's language, ignoring letter case (stable).
std::vector<RunningAppChoice> pickerChoices(std::vector<RunningAppChoice> found, std::int32_t ownPid);

}  // namespace bv
