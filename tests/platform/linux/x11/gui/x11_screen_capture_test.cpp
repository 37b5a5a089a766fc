// Screen capture under X11 on a display of the test's own: a display read
// as the screen shows it without the app's own windows, a covered window
// read from its own contents while the main loop runs on, and a window that
// is gone.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <gdk/gdkx.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "core/concurrency/cancelled.h"
#include "evidence/local_file_error.h"
#include "evidence/screen_capture_center.h"
#include "evidence/views/gui/evidence_windows_fixture.h"
#include "evidence/views/screen_target_picker_window.h"
#include "platform/linux/x11/x11_screen_capture.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/gtk/main_loop.h"
#include "support/gui/gui_session.h"

namespace bv::test {
namespace {

using X11ScreenCaptureOnScreen = OwnDisplayTest;

// A window picked in the picker is read from its own contents, a display
// as the screen shows it.
TEST_F(X11ScreenCaptureOnScreen, ScreenRegionOfAWindow) {
  // A window showing one big line of text at a place of the screen.
  struct TextWindow {
    Gtk::Window window;
    Gtk::Label text;
    TextWindow(const char* title, const char* line, int x, int y, int width, int height) {
      window.set_title(title);
      text.set_markup(std::string("<span size='xx-large'>") + line + "</span>");
      window.add(text);
      window.set_default_size(width, height);
      window.move(x, y);
      window.show_all();
    }
  };
  // A window showing a dashboard's number, picked and read.
  TextWindow dashboard("Signups dashboard", "Signups 42", 700, 600, 420, 120);
  ASSERT_TRUE(runMainLoopUntilPainted(dashboard.window, "the dashboard is drawn"));
  // Another window lies over most of it: the capture reads the window's
  // own contents, not the screen's.
  TextWindow cover("Covering notes", "Refunds 17", 650, 560, 520, 200);
  ASSERT_TRUE(runMainLoopUntilPainted(cover.window, "the covering window is drawn"));

  Defaults defaults(session.scratch() / "screen-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  auto chooser = std::make_unique<ScreenTargetPickerWindow>();
  ScreenTargetPickerWindow& picker = *chooser;
  X11ScreenCapture platform(std::move(chooser));

  // A display is read as the screen shows it, another program's window
  // included, without the app's own: the dashboard and the window over it,
  // this program's here, are out of the picture while it is taken, and
  // back once it is.
  {
    const auto otherLog = session.scratch() / "other-program.log";
    ChildProcess other({"/usr/bin/python3", BV_OTHER_PROGRAM_WINDOW, "Orders report", "Orders 58", "40", "40"},
                       session.environment(), std::nullopt, otherLog);
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(otherLog).find("SHOWN") != std::string::npos; },
                                 "the other program's window is drawn"))
        << readFile(otherLog);
    std::mutex mutex;
    std::string read;
    auto display = ScreenCaptureCenter::create(
        queue, platform,
        [&](const ScreenShot& image, std::stop_token stop) {
          std::string text;
          for (const auto& line : recognizeScreenText(testReader(), image, stop)) text += line + "\n";
          std::lock_guard lock(mutex);
          read = text;
          return std::vector<std::string>{};
        },
        center);
    display->begin();
    ASSERT_NE(picker.window(), nullptr);
    ASSERT_EQ(X11ScreenCapture::targets().front().kind, ScreenTarget::Kind::display);
    picker.choose(0);
    ASSERT_TRUE(runMainLoopUntil([&] { return display->status().get() == screen_capture_texts::kNothingFound; },
                                 "the display is read"))
        << display->status().get().value_or("");
    std::lock_guard lock(mutex);
    EXPECT_NE(read.find("Orders 58"), std::string::npos) << read;
    EXPECT_EQ(read.find("Signups"), std::string::npos) << "the app's own window was read: " << read;
    EXPECT_EQ(read.find("Refunds"), std::string::npos) << "the app's own window was read: " << read;
    EXPECT_TRUE(runMainLoopUntil([&] { return dashboard.window.get_visible() && cover.window.get_visible(); },
                                 "the app's windows are back"));
    ASSERT_TRUE(runMainLoopUntilPainted(cover.window, "the app's windows are drawn again"));
  }

  auto screen = ScreenCaptureCenter::create(
      queue, platform,
      [](const ScreenShot& image, std::stop_token stop) { return recognizeScreenText(testReader(), image, stop); },
      center);
  // The capture waits for the window to draw on a worker: the main loop
  // runs on meanwhile, never nested inside one of its own dispatches.
  struct Probe {
    ScreenCaptureCenter& screen;
    int runs = 0;
    int deepest = 0;
  } probe{*screen};
  // Of the lowest priority: it must not keep the windows from drawing.
  const guint probeSource = g_timeout_add_full(
      G_PRIORITY_LOW, 10,
      +[](gpointer data) -> gboolean {
        auto& p = *static_cast<Probe*>(data);
        if (p.screen.status().get() == screen_capture_texts::kReading) {
          ++p.runs;
          p.deepest = std::max(p.deepest, g_main_depth());
        }
        return G_SOURCE_CONTINUE;
      },
      &probe, nullptr);
  screen->begin();
  ASSERT_NE(picker.window(), nullptr);
  ASSERT_TRUE(runMainLoopUntilPainted(*picker.window(), "the picker is drawn"));
  session.screenshot("screen-capture-picker");
  const auto targets = X11ScreenCapture::targets();
  const auto window = std::find_if(targets.begin(), targets.end(),
                                   [](const ScreenTarget& t) { return t.title == "Signups dashboard"; });
  ASSERT_NE(window, targets.end());
  EXPECT_EQ(targets.front().kind, ScreenTarget::Kind::display);
  picker.choose(static_cast<std::size_t>(window - targets.begin()));
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto status = screen->status().get();
        return !center->queue().get().empty() ||
               (status != screen_capture_texts::kPick && status != screen_capture_texts::kReading);
      },
      "the picked window is read"))
      << screen->status().get().value_or("");
  g_source_remove(probeSource);
  EXPECT_GT(probe.runs, 0) << "the main loop ran while the capture waited";
  EXPECT_EQ(probe.deepest, 1) << "the main loop was run inside one of its own dispatches";
  session.screenshot("screen-capture-covered-window");
  ASSERT_EQ(center->queue().get().size(), 1u) << screen->status().get().value_or("");
  const auto item = center->queue().get().front();
  EXPECT_EQ(item.sourceName, "Screen region");
  ASSERT_FALSE(item.fields.empty());
  EXPECT_EQ(item.fields.front().label, "Signups");
  EXPECT_EQ(item.fields.front().valueText, "42");

  // A window that is gone or hidden is said so, on the capture's own
  // connection; a stop ends the wait for a window to draw.
  Gtk::Window hidden;
  gtk_widget_realize(GTK_WIDGET(hidden.gobj()));
  for (const unsigned long gone : {0x1fffffffUL, gdk_x11_window_get_xid(hidden.get_window()->gobj())}) {
    try {
      platform.capture(ScreenTarget{ScreenTarget::Kind::window, gone, "Gone"})(std::stop_token());
      ADD_FAILURE() << "window " << gone << " was read";
    } catch (const LocalFileError& e) {
      EXPECT_STREQ(e.what(), "the window is no longer on the screen");
    }
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(platform.capture(*window)(stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace bv::test
