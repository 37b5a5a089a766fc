#include <atomic>
#include <filesystem>
#include <vector>

#include "platform/linux/portal/portal_color_scheme.h"
#include "support/dbus/dbus_mock.h"
#include "support/gui/gtk_fixture.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"
#include "theme/theme_css.h"
#include "theme/theme_palettes.h"
#include "ui/desktop_color_scheme.h"
#include "ui/gtk_theme_styler.h"

namespace bv {
namespace {

ThemeLook lookFor(std::optional<ThemePaletteID> palette, bool dark) {
  std::optional<ThemeAppearance> appearance;
  if (palette) {
    const auto colors = ThemePalettes::colors(*palette, dark);
    appearance = ThemeAppearance::make(*palette, dark, false, colors.stage, colors.window, colors.accent, {});
  }
  return resolveThemeLook(appearance, dark ? ThemeModePreference::dark : ThemeModePreference::light, false);
}

bool preferDark() { return Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value(); }

class ThemeStyling : public test::GtkTest {};

// Every palette in both variants, and the plain look: the sheet loads, the
// window takes the stage colour, and the toolkit's dark variant follows.
TEST_F(ThemeStyling, EveryLookStylesTheAppsWindows) {
  test::CapturedLog log;
  GtkThemeStyler styler;
  Gtk::Window window;
  window.show();
  std::vector<std::optional<ThemePaletteID>> palettes{std::nullopt};
  for (ThemePaletteID palette : ThemePalettes::kAll) palettes.push_back(palette);
  // Light first, then dark: each switch of the toolkit's variant reloads its theme.
  for (bool dark : {false, true}) {
    for (const auto& palette : palettes) {
      const ThemeLook look = lookFor(palette, dark);
      styler.applyLook(look);
      test::drainMainLoop();
      EXPECT_EQ(styler.installedKey(), look.key());
      EXPECT_EQ(preferDark(), dark) << look.key();
      Gdk::RGBA color;
      ASSERT_TRUE(window.get_style_context()->lookup_color("bv_tint", color)) << look.key();
      if (!palette) continue;
      ASSERT_TRUE(window.get_style_context()->lookup_color("theme_bg_color", color)) << look.key();
      EXPECT_EQ(test::hexOf(color), ThemePalettes::colors(*palette, dark).stage) << look.key();
    }
  }
  EXPECT_TRUE(log.messages(log::domain::settings).empty()) << log.text();
}

// A page colour the sheet has not seen yet for its key reloads that sheet.
TEST_F(ThemeStyling, ThePagesOwnColoursReloadTheSheetOfTheirKey) {
  GtkThemeStyler styler;
  Gtk::Window window;
  window.show();
  ThemeLook look = lookFor(ThemePaletteID::grove, false);
  styler.applyLook(look);
  look.stage = "#123456";
  styler.applyLook(look);
  Gdk::RGBA color;
  ASSERT_TRUE(window.get_style_context()->lookup_color("theme_bg_color", color));
  EXPECT_EQ(test::hexOf(color), "#123456");
}

// The desktop portal's colour scheme, asked without blocking, and its changes.
class DesktopScheme : public test::GtkTest {
 protected:
  static constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSettings = "org.freedesktop.portal.Settings";
  static constexpr const char* kMock = "org.freedesktop.DBus.Mock";

  void addMethod(const char* name, const char* code) {
    g_variant_unref(test::callOnBus(session.busAddress(), kPortal, kPath, kMock, "AddMethod",
                                    g_variant_new("(sssss)", kSettings, name, "ss", "v", code)));
  }
  void emitScheme(unsigned scheme) {
    g_variant_unref(test::callOnBus(
        session.busAddress(), kPortal, kPath, kMock, "EmitSignal",
        g_variant_new_parsed("(%s, 'SettingChanged', 'ssv', [<'org.freedesktop.appearance'>, <'color-scheme'>, "
                             "<<uint32 %u>>])",
                             kSettings, scheme)));
  }
};

TEST_F(DesktopScheme, FollowsThePortalAndItsChanges) {
  test::DBusMockService portal(session.bus(), kPortal, {kPortal, kPath, kSettings});
  ASSERT_TRUE(portal.ready()) << session.bus().log();
  addMethod("ReadOne", "ret = dbus.UInt32(1, variant_level=1)");
  std::vector<bool> changes;
  PortalColorScheme client;
  DesktopColorScheme scheme(client, [&](bool dark) { changes.push_back(dark); });
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !changes.empty(); }, "the portal's scheme is read"))
      << session.bus().log();
  EXPECT_TRUE(scheme.prefersDark());

  emitScheme(2);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return changes.size() == 2; }, "the change is followed"));
  EXPECT_FALSE(scheme.prefersDark());
  // No preference: the toolkit's own setting (light here); a repeat changes nothing.
  emitScheme(1);
  emitScheme(1);
  emitScheme(0);
  // The bus keeps the signals' order: the repeat came before the last change.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return changes.size() == 4; }, "the last change is followed"));
  test::drainMainLoop();
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

TEST_F(DesktopScheme, AnOlderPortalIsReadThroughRead) {
  test::DBusMockService portal(session.bus(), kPortal, {kPortal, kPath, kSettings});
  ASSERT_TRUE(portal.ready()) << session.bus().log();
  addMethod("Read", "ret = dbus.UInt32(1, variant_level=2)");
  std::vector<bool> changes;
  PortalColorScheme client;
  DesktopColorScheme scheme(client, [&](bool dark) { changes.push_back(dark); });
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !changes.empty(); }, "the older portal's scheme is read"))
      << session.bus().log();
  EXPECT_TRUE(scheme.prefersDark());
}

// The questions this process sends the desktop portal over its session bus
// connection, counted as they leave.
class PortalQuestions {
 public:
  PortalQuestions()
      : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
        filter_(g_dbus_connection_add_filter(bus_, &PortalQuestions::count, &sent_, nullptr)) {}
  ~PortalQuestions() {
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  PortalQuestions(const PortalQuestions&) = delete;
  PortalQuestions& operator=(const PortalQuestions&) = delete;

  int sent() const { return sent_.load(); }

  // Runs the main loop until a question of its own, sent after those, is
  // answered: the bus answers in order, so theirs have been handled.
  ::testing::AssertionResult allAnswered() {
    bool answered = false;
    g_dbus_connection_call(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer flag) {
          if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
            g_variant_unref(reply);
          }
          *static_cast<bool*>(flag) = true;
        },
        &answered);
    return test::runMainLoopUntil([&] { return answered; }, "the bus answers the questions sent before");
  }

 private:
  // On the connection's own thread.
  static GDBusMessage* count(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer sent) {
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_destination(message), "org.freedesktop.portal.Desktop") == 0) {
      ++*static_cast<std::atomic<int>*>(sent);
    }
    return message;
  }

  GDBusConnection* bus_;
  std::atomic<int> sent_{0};
  guint filter_;
};

TEST_F(DesktopScheme, WithoutAPortalTheToolkitSettingStands) {
  Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = true;
  std::vector<bool> changes;
  PortalQuestions questions;
  PortalColorScheme client;
  DesktopColorScheme scheme(client, [&](bool dark) { changes.push_back(dark); });
  // The question to the bus fails; its answer is handled before what follows.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return questions.sent() > 0; }, "the portal is asked"));
  ASSERT_TRUE(questions.allAnswered());
  EXPECT_TRUE(scheme.prefersDark());
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace bv
