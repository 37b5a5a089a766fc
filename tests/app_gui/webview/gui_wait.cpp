/*
 * Iterates the default GLib main context, blocking each time, until a condition holds or a
 * deadline passes.
 */
#include "gui_wait.h"

#include <glib.h>

#include <chrono>

namespace bv::test {

bool runUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // A timer keeps each iteration from sleeping past the deadline.
  const guint tick = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked before iterating, so a condition that already holds returns at once.
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source fires; the 20 ms tick bounds each block, so the deadline is overrun
    // by at most about that much.
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void runFor(double seconds) {
  runUntil([] { return false; }, seconds);
}

}  // namespace bv::test
