#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"
#include "support/gui/gui_session.h"
#include "support/x_window_list.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReadyLine = "Brivanta: main window shown";
constexpr auto kStartLimit = 180s;

struct MenuItem {
  gint32 id = 0;
  std::string text;  // with " (disabled)"; "-" for a separator
};

std::vector<MenuItem> menuItems(GVariant* reply) {
  std::vector<MenuItem> out;
  GVariant* root = nullptr;
  guint32 revision = 0;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    MenuItem item;
    g_variant_get_child(child, 0, "i", &item.id);
    const gchar* text = nullptr;
    gboolean enabled = TRUE;
    g_variant_lookup(properties, "enabled", "b", &enabled);
    if (g_variant_lookup(properties, "label", "&s", &text)) {
      item.text = std::string(text) + (enabled ? "" : " (disabled)");
    } else {
      item.text = "-";
    }
    out.push_back(std::move(item));
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return out;
}

std::vector<std::string> menuLabels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text);
  return out;
}

// The real program with a tray host on its bus: its item, its menu, its
// panel and its desktop actions.
TEST(ProgramTray, TheTrayItemOpensThePanelAndCarriesTheLauncherMenuAndTheDesktopActionsResolve) {
  GuiSession session;
  const auto watcherFile = session.scratch() / "status_notifier_watcher.py";
  std::ofstream(watcherFile) << kStatusNotifierWatcherTemplate;
  DBusMockService watcher(session.bus(), "org.kde.StatusNotifierWatcher", {"--template", watcherFile.string()});
  ASSERT_TRUE(watcher.ready()) << session.bus().log();

  const auto log = session.scratch() / "brivanta.log";
  auto environment = session.environment();
  // The line that says an action was refused.
  environment["G_MESSAGES_DEBUG"] = "brivanta-app";
  ChildProcess app({BV_BRIVANTA_PROGRAM, "--print-ready"}, environment, std::nullopt, log);
  ASSERT_TRUE(
      eventually([&] { return readFile(log).find(kReadyLine) != std::string::npos || !app.running(); }, kStartLimit));
  ASSERT_TRUE(app.running()) << readFile(log);

  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(app.pid()) + "-1";
  ASSERT_TRUE(session.bus().waitForName(item, kStartLimit)) << readFile(log);

  // Its menu is the launcher menu with the panel's two capture actions: this
  // computer is not paired yet.
  GVariant* layout = callOnBus(session.busAddress(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  const auto items = menuItems(layout);
  g_variant_unref(layout);
  EXPECT_EQ(menuLabels(items),
            (std::vector<std::string>{"Not paired (disabled)", "-", "Quick Capture", "Capture Screen (disabled)",
                                      "Review Files…", "-", "Pause this computer (disabled)", "-", "Open Brivanta",
                                      "Settings…", "Open in Browser", "Quit Brivanta"}));

  // A click on the item opens the panel near the pointer, which Xvfb starts
  // in the middle of its 1280 × 800 screen.
  const auto panelShows = [&] {
    for (const auto& size : viewableWindowSizes(session.display(), "Brivanta")) {
      if (size.rfind("332x", 0) == 0) return true;
    }
    return false;
  };
  GVariant* activated = callOnBus(session.busAddress(), item.c_str(), "/StatusNotifierItem",
                                  "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 600, 20));
  if (activated) g_variant_unref(activated);
  EXPECT_TRUE(eventually(panelShows, kStartLimit)) << readFile(log);
  session.screenshot("tray-panel");
  // It takes the keyboard once it is shown, wherever the pointer is, and
  // Escape closes it.
  const auto panelHasKeyboard = [&] {
    for (const XWindowSeen& window : listXWindows(session.display())) {
      if (window.viewable && window.holdsFocus && window.name == "Brivanta" && window.width == 332) return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually(panelHasKeyboard, kStartLimit)) << readFile(log);
  pressKeys(session.display(), 1, 1, {"Escape"});
  EXPECT_TRUE(eventually([&] { return !panelShows(); }, kStartLimit)) << "Escape closes the tray panel";

  // The desktop file's actions all resolve in the running app. The screen
  // capture follows its disabled menu item: not paired, it is refused with
  // the item's sentence, shown in a notice.
  const auto second = [&](const std::string& action) {
    return runToEnd({BV_BRIVANTA_PROGRAM, "--action=" + action}, session.environment(),
                    session.scratch() / "second.log", kStartLimit);
  };
  for (const char* action : {"open-brivanta", "capture-screen-metrics", "quick-capture"}) {
    EXPECT_EQ(second(action), 0) << action << ": " << readFile(session.scratch() / "second.log");
  }
  EXPECT_TRUE(eventually(
      [&] {
        return readFile(log).find(
                   "the action capture-screen-metrics was not run: Pair this computer with a "
                   "workspace to capture the screen.") != std::string::npos;
      },
      kStartLimit))
      << readFile(log);
  // The toggle takes a value, which a plain start cannot give.
  EXPECT_EQ(second("toggle-mac-runner"), 1);
  session.screenshot("not-available-notice");

  // The menu's "Review Files…" opens the review window (with nothing in
  // it), and "Settings…" the settings window.
  for (const auto& entry : items) {
    if (entry.text != "Settings…" && entry.text != "Review Files…") continue;
    GVariant* clicked =
        callOnBus(session.busAddress(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_string(""), static_cast<guint32>(0)));
    if (clicked) g_variant_unref(clicked);
  }
  for (const char* window : {"Review local evidence", "Settings"}) {
    EXPECT_TRUE(eventually([&] { return !viewableWindowSizes(session.display(), window).empty(); }, kStartLimit))
        << window << readFile(log);
  }
  session.screenshot("program-settings");

  EXPECT_EQ(second("quit"), 0) << readFile(session.scratch() / "second.log");
  EXPECT_EQ(waitForExit(app.pid(), 30s), 0) << readFile(log);
}

}  // namespace
}  // namespace bv::test
