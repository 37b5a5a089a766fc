#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace bv {

// The titles of this process's windows that sway shows nowhere now (on a
// workspace no output shows, or behind another tab), read from its tree
// through its IPC socket (SWAYSOCK). None without sway, or when it gives no
// readable answer: then nothing is known of them. Blocks up to a second on
// a compositor that does not answer: never on the main thread.
std::optional<std::set<std::string>> swayWindowsOutOfSight();

// The same, read on a worker and answered on the main thread; none at once
// where the app's windows are not Wayland's. `cancellable` stops the
// answer, which then is none. Main thread.
using OutOfSightAnswer = std::function<void(std::optional<std::set<std::string>>)>;
void readSwayWindowsOutOfSight(GCancellable* cancellable, OutOfSightAnswer answer);

// The same, read from the tree sway answered with (`pid`: this process's).
std::optional<std::set<std::string>> windowsOutOfSight(std::string_view tree, long pid);

}  // namespace bv
