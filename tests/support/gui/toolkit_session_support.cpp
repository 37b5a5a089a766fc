#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/gtk/main_loop.h"
#include "support/scoped_locale.h"
#include "toolkit_session.h"

namespace bv::test {

namespace {

// The toolkit's settings that tests change: a look's dark variant, less motion.
constexpr const char* kRestoredSettings[] = {"gtk-application-prefer-dark-theme", "gtk-enable-animations"};

struct ToolkitSessionState {
  std::unique_ptr<GuiSession> session;
  std::string failure;                       // why GTK did not start, once it was tried
  std::map<std::string, gboolean> settings;  // kRestoredSettings at the start
};

ToolkitSessionState& toolkitSessionState() {
  static ToolkitSessionState toolkit;
  return toolkit;
}

void startToolkitSession(ToolkitSessionState& toolkit) {
  toolkit.session = std::make_unique<GuiSession>();
  for (const auto& [name, value] : toolkit.session->environmentIn(kCommaDecimalLocale)) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::unsetenv("WAYLAND_DISPLAY");
  if (!gtk_init_check(nullptr, nullptr)) {
    toolkit.failure = "GTK cannot open display " + toolkit.session->display();
    return;
  }
  // GTK took the comma-decimal locale: numbers meant for machines must not follow it.
  if (std::string(std::localeconv()->decimal_point) != ",") {
    toolkit.failure = std::string(kCommaDecimalLocale) + " is not generated: run scripts/install-deps.sh";
    return;
  }
  Gtk::Main::init_gtkmm_internals();
  for (const char* name : kRestoredSettings) {
    g_object_get(gtk_settings_get_default(), name, &toolkit.settings[name], nullptr);
  }
}

// After each test: what it left on the toolkit's screen fails it, and the
// toolkit's settings that tests change go back to their start.
class AfterEachToolkitTest final : public ::testing::EmptyTestEventListener {
 public:
  // End events reach this listener before the printer's, so a failure here
  // counts for the test that just ended.
  void OnTestEnd(const ::testing::TestInfo&) override {
    ToolkitSessionState& toolkit = toolkitSessionState();
    if (!toolkit.session || !toolkit.failure.empty()) return;
    drainMainLoop();
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (!window->get_visible()) continue;
      ADD_FAILURE() << "a window the test opened is still on screen: \"" << window->get_title() << "\" ("
                    << G_OBJECT_TYPE_NAME(window->gobj()) << ")";
      window->hide();
    }
    for (const auto& [name, atStart] : toolkit.settings) {
      gboolean now = FALSE;
      g_object_get(gtk_settings_get_default(), name.c_str(), &now, nullptr);
      if (now != atStart) g_object_set(gtk_settings_get_default(), name.c_str(), atStart, nullptr);
    }
    drainMainLoop();
  }
};

// Stops the session after the last test. GLib's shared bus connections go
// first: they end the process when their bus closes under them.
class StopToolkitSessionAtTheEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    ToolkitSessionState& toolkit = toolkitSessionState();
    if (!toolkit.session) return;
    for (const GBusType type : {G_BUS_TYPE_SESSION, G_BUS_TYPE_SYSTEM}) {
      GDBusConnection* bus = g_bus_get_sync(type, nullptr, nullptr);
      if (!bus) continue;
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    toolkit.session.reset();
  }
};

[[maybe_unused]] const auto* const kToolkitSessionStop =
    ::testing::AddGlobalTestEnvironment(new StopToolkitSessionAtTheEnd);
[[maybe_unused]] const bool kToolkitTestsFollowed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AfterEachToolkitTest);
  return true;
}();

}  // namespace

const GuiSession& toolkitSession() {
  ToolkitSessionState& toolkit = toolkitSessionState();
  if (!toolkit.session) startToolkitSession(toolkit);
  if (!toolkit.failure.empty()) throw std::runtime_error(toolkit.failure);
  return *toolkit.session;
}

}  // namespace bv::test
