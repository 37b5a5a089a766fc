#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace bv::test {

// How long a wait on the main loop may take before the test fails: a bound,
// not a wait. A sanitized build on a loaded two-core machine can take tens of
// seconds to sign in, load a page or map a window.
inline constexpr std::chrono::milliseconds kMainLoopLimit = std::chrono::seconds(60);

// Runs the default GLib main context until `holds`; a failure saying what
// was awaited once `limit` has passed. It also wakes now and then to look
// again, for states that other threads or processes reach without an event
// on this context.
[[nodiscard]] ::testing::AssertionResult runMainLoopUntil(const std::function<bool()>& holds, std::string_view what,
                                                          std::chrono::milliseconds limit = kMainLoopLimit);

// Runs what is ready on the default main context (idle work, events already
// in), without waiting for more.
void drainMainLoop();

// Runs the main loop for `time`. Only for what must not happen and that no
// event rules out: everything that should happen is awaited with
// runMainLoopUntil.
void runMainLoopFor(std::chrono::milliseconds time);

// Runs the main loop until `widget`'s window is mapped and has painted a
// frame begun after this call, and the X server has the drawing: for a
// screenshot or a read of the screen.
[[nodiscard]] ::testing::AssertionResult runMainLoopUntilPainted(Gtk::Widget& widget, std::string_view what);

}  // namespace bv::test
