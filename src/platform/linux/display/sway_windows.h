#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace bv {

// The titles of this process's windows that sway shows nowhere now (on a
// workspace no output shows, or behind another tab), read from its tree
// through its IPC socket (SWAYSOCK). None without sway, or when it gives no
// readable answer: then nothing is known of them. Main thread; a local
// round trip to the compositor, as a display sync is.
std::optional<std::set<std::string>> swayWindowsOutOfSight();

// The same, read from the tree sway answered with (`pid`: this process's).
std::optional<std::set<std::string>> windowsOutOfSight(std::string_view tree, long pid);

}  // namespace bv
