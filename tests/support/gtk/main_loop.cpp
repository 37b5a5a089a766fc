#include "support/gtk/main_loop.h"

#include <gtkmm.h>

namespace bv::test {

namespace {

// How often a wait looks again without an event.
constexpr guint kLookAgainMs = 10;

// A timer that wakes a blocking iteration of the default context, so that
// a state reached elsewhere is seen, and a deadline is kept. Of the lowest
// priority: a loop nested in the code under test (one that runs the
// context while it waits for a window to draw) still gets to redraw.
class LookAgain {
 public:
  LookAgain()
      : source_(g_timeout_add_full(
            G_PRIORITY_LOW, kLookAgainMs, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr)) {}
  ~LookAgain() { g_source_remove(source_); }
  LookAgain(const LookAgain&) = delete;
  LookAgain& operator=(const LookAgain&) = delete;

 private:
  guint source_;
};

}  // namespace

void drainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

::testing::AssertionResult runMainLoopUntil(const std::function<bool()>& holds, std::string_view what,
                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const LookAgain lookAgain;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "still waiting after " << limit.count() << " ms until " << what;
    }
    // One look per wake-up, after all that is ready has run: a condition
    // that pokes (asks again for what it waits on) pokes at a steady pace.
    g_main_context_iteration(nullptr, TRUE);
    drainMainLoop();
  }
  return ::testing::AssertionSuccess();
}

void runMainLoopFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  const LookAgain lookAgain;
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
}

::testing::AssertionResult runMainLoopUntilPainted(Gtk::Widget& widget, std::string_view what) {
  Gtk::Widget& window = *widget.get_toplevel();
  if (auto mapped = runMainLoopUntil([&] { return window.get_mapped(); }, what); !mapped) return mapped;
  // What is queued (a style or theme change) goes in before the frame.
  drainMainLoop();
  // Held: the window may go while the test waits.
  GdkFrameClock* clock = GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(window.gobj())));
  bool painted = false;
  const gulong handler =
      g_signal_connect(clock, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &painted);
  window.queue_draw();
  auto result = runMainLoopUntil([&] { return painted; }, what);
  g_signal_handler_disconnect(clock, handler);
  g_object_unref(clock);
  // Another connection (a screenshot, a capture) reads what this one drew.
  gdk_display_sync(gdk_display_get_default());
  return result;
}

}  // namespace bv::test
