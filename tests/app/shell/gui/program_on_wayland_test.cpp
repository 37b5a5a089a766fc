// The real program in a headless Wayland session with the desktop portal:
// it starts, opens its quick capture panel, its main window and its review
// window, opens its tray panel and its settings window through its tray item
// and its computer-use HUD, refuses a screen capture while this computer is
// not paired, as its disabled buttons say, and quits, all driven over D-Bus (keyboard input from outside does
// not reach GTK 3 windows under sway): each window is mapped, and no
// toolkit warning is in its output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "support/dbus/dbus_mock.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/eventually.h"
#include "support/gui/gui_session.h"
#include "support/temp_dir.h"
#include "support/toolkit_warnings.h"
#include "support/wayland_session.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

// Generous: a sanitizer build of GTK starts slowly on a loaded machine.
constexpr auto kStartLimit = 60s;

// The titles of the windows sway shows now, one per mapped toplevel; with
// `floatingOnly`, of those it floats.
std::vector<std::string> swayWindowTitles(const WaylandSession& session, bool floatingOnly = false) {
  std::vector<std::string> titles;
  for (const auto& window : session.windows()) {
    if (window.floating || !floatingOnly) titles.push_back(window.title);
  }
  return titles;
}

// The id of the tray menu's item labelled `label`, or -1.
gint32 menuItemId(const std::string& busAddress, const std::string& item, const std::string& label) {
  GVariant* layout = callOnBus(busAddress, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return -1;
  gint32 found = -1;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text) && label == text) g_variant_get_child(child, 0, "i", &found);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return found;
}

// The program's environment in `session`: its folders in `scratch`, `bus`
// as its session and system bus.
std::map<std::string, std::string> programEnvironment(const WaylandSession& session, const TempDir& scratch,
                                                      const DBusTestBus& bus) {
  auto environment = session.environment();
  for (const char* dir : {"home", "config", "data", "cache", "bridge"}) {
    std::filesystem::create_directories(scratch.path() / dir);
    ::chmod((scratch.path() / dir).c_str(), 0700);
  }
  environment.insert({{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
                      {"NO_AT_BRIDGE", "1"},
                      {"GTK_A11Y", "none"},
                      {"HOME", (scratch.path() / "home").string()},
                      {"XDG_CONFIG_HOME", (scratch.path() / "config").string()},
                      {"XDG_DATA_HOME", (scratch.path() / "data").string()},
                      {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                      {"BRIVANTA_BRIDGE_DIR", (scratch.path() / "bridge").string()},
                      // Nothing reaches an X server: the program speaks Wayland alone.
                      {"DISPLAY", ""}});
  return environment;
}

TEST(ProgramOnWayland, StartsOpensItsWindowsRefusesACaptureUnpairedAndQuits) {
  TempDir scratch;
  DBusTestBus bus;
  WaylandSession session(scratch.path(), bus.address(), WaylandSession::Portal::screenshot);
  auto environment = programEnvironment(session, scratch, bus);
  // The line that says an action was refused.
  environment["G_MESSAGES_DEBUG"] = "brivanta-app";
  // A tray host, so the app shows its item and the item its panel and menu.
  const auto watcherFile = scratch.path() / "status_notifier_watcher.py";
  std::ofstream(watcherFile) << kStatusNotifierWatcherTemplate;
  DBusMockService watcher(bus, "org.kde.StatusNotifierWatcher", {"--template", watcherFile.string()});
  ASSERT_TRUE(watcher.ready()) << bus.log();
  const auto log = scratch.path() / "brivanta.log";
  ChildProcess app({BV_BRIVANTA_PROGRAM, "--print-ready"}, environment, std::nullopt, log);
  ASSERT_TRUE(
      eventually([&] { return readFile(log).find("Brivanta: main window shown") != std::string::npos; }, kStartLimit))
      << readFile(log) << session.log();
  const auto second = [&](const std::string& action) {
    return runToEnd({BV_BRIVANTA_PROGRAM, "--action=" + action}, environment, scratch.path() / "second.log",
                    kStartLimit);
  };
  for (const char* action : {"quick-capture", "open-brivanta", "review-files"}) {
    EXPECT_EQ(second(action), 0) << action << ": " << readFile(scratch.path() / "second.log");
  }

  // Each window is mapped: sway lists it by its title.
  std::vector<std::string> titles;
  const auto shown = [&](const std::string& title, std::ptrdiff_t times = 1) {
    return eventually(
        [&] {
          titles = swayWindowTitles(session);
          return std::count(titles.begin(), titles.end(), title) >= times;
        },
        20s);
  };
  for (const char* title : {"Brivanta", "Quick Capture", "Review local evidence"}) {
    EXPECT_TRUE(shown(title)) << title << " is not shown: " << ::testing::PrintToString(titles);
  }
  // The tray item's click opens the tray panel, a second "Brivanta" window
  // beside the main one.
  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(app.pid()) + "-1";
  ASSERT_TRUE(bus.waitForName(item, 20s)) << readFile(log);
  if (GVariant* reply = callOnBus(bus.address(), item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "Activate", g_variant_new("(ii)", 600, 20)))
    g_variant_unref(reply);
  EXPECT_TRUE(shown("Brivanta", 2)) << "the tray panel is not shown: " << ::testing::PrintToString(titles);
  // The tray menu's "Settings…" opens the settings window.
  const gint32 settings = menuItemId(bus.address(), item, "Settings…");
  ASSERT_GE(settings, 0) << readFile(log);
  if (GVariant* reply =
          callOnBus(bus.address(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", settings, "clicked", g_variant_new_string(""), static_cast<guint32>(0))))
    g_variant_unref(reply);
  EXPECT_TRUE(shown("Settings")) << ::testing::PrintToString(titles) << readFile(log);
  // The computer-use HUD, through the app's action.
  EXPECT_EQ(second("computer-use-hud"), 0) << readFile(scratch.path() / "second.log");
  EXPECT_TRUE(shown("Brivanta Computer Use")) << ::testing::PrintToString(titles) << readFile(log);
  // Not paired, the capture the menus and buttons disable is refused with
  // their sentence, and nothing is taken.
  EXPECT_EQ(second("capture-screen-metrics"), 0) << readFile(scratch.path() / "second.log");
  EXPECT_TRUE(eventually(
      [&] {
        return readFile(log).find(
                   "the action capture-screen-metrics was not run: Pair this computer with a "
                   "workspace to capture the screen.") != std::string::npos;
      },
      kStartLimit))
      << readFile(log);

  EXPECT_EQ(second("quit"), 0) << readFile(scratch.path() / "second.log");
  EXPECT_EQ(waitForExit(app.pid(), 10s), 0) << readFile(log);
  for (const std::string& line : toolkitWarningLines(readFile(log))) ADD_FAILURE() << line;
  EXPECT_EQ(readFile(log).find("Screen capture failed"), std::string::npos) << readFile(log);
}

// Started by the desktop shortcut the settings give, with no copy running:
// the app comes up and opens the quick capture panel; a file handed in and
// still waiting at the next start has its review window back. Both float
// beside the main window, their parent.
TEST(ProgramOnWayland, AShortcutStartsTheAppAndWhatOpensAtStartFloatsBesideTheMainWindow) {
  TempDir scratch;
  DBusTestBus bus;
  WaylandSession session(scratch.path(), bus.address(), WaylandSession::Portal::none);
  const auto environment = programEnvironment(session, scratch, bus);
  const auto log = scratch.path() / "brivanta.log";
  const auto floats = [&](const std::string& title) {
    std::vector<std::string> titles;
    const bool found = eventually(
        [&] {
          titles = swayWindowTitles(session, true);
          return std::count(titles.begin(), titles.end(), title) > 0;
        },
        kStartLimit);
    if (!found) ADD_FAILURE() << title << " does not float: " << ::testing::PrintToString(titles) << readFile(log);
  };
  const auto run = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(runToEnd(argv, environment, scratch.path() / "second.log", kStartLimit), 0)
        << readFile(scratch.path() / "second.log");
  };

  auto app = std::make_unique<ChildProcess>(std::vector<std::string>{BV_BRIVANTA_PROGRAM, "--action=quick-capture"},
                                            environment, std::nullopt, log);
  floats("Quick Capture");
  const auto file = scratch.path() / "week.csv";
  std::ofstream(file) << "Metric,Value\nSignups,42\n";
  run({file.string()});
  // Handed in by another program, the review maps once the user opens it.
  run({"--action=review-files"});
  floats("Review local evidence");
  ASSERT_TRUE(keptForReview(scratch.path() / "data", "Signups", kStartLimit)) << readFile(log);
  run({"--action=quit"});
  EXPECT_EQ(waitForExit(app->pid(), 30s), 0) << readFile(log);

  app = std::make_unique<ChildProcess>(std::vector<std::string>{BV_BRIVANTA_PROGRAM}, environment, std::nullopt, log);
  floats("Review local evidence");
  run({"--action=quit"});
  EXPECT_EQ(waitForExit(app->pid(), 30s), 0) << readFile(log);
  for (const std::string& line : toolkitWarningLines(readFile(log))) ADD_FAILURE() << line;
}

// A file waits for review from the last run, and the app is started by the
// quick capture shortcut or the computer-use HUD's action: the review that
// comes back does not take the keyboard from the panel asked for (what the
// user types goes there); it shows once the panel is closed.
TEST(ProgramOnWayland, WhatComesBackAtAColdStartLeavesTheKeyboardToThePanelAskedFor) {
  TempDir scratch;
  DBusTestBus bus;
  WaylandSession session(scratch.path(), bus.address(), WaylandSession::Portal::none);
  auto environment = programEnvironment(session, scratch, bus);
  // The lines that say when the review came back, and that it waits.
  environment["G_MESSAGES_DEBUG"] = "brivanta-evidence brivanta-platform";
  constexpr const char* kBack = "what waited for review at the last quit is back";
  constexpr const char* kWaits = "shows once the app's panels are closed";
  constexpr const char* kUnopened = "waits until the user opens it";
  constexpr const char* kReview = "Review local evidence";
  const auto log = scratch.path() / "brivanta.log";
  const auto run = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(runToEnd(argv, environment, scratch.path() / "second.log", kStartLimit), 0)
        << readFile(scratch.path() / "second.log");
  };
  const auto shown = [&](const std::string& title) {
    const auto titles = swayWindowTitles(session);
    return std::count(titles.begin(), titles.end(), title) > 0;
  };
  const auto focused = [&] {
    for (const auto& window : session.windows()) {
      if (window.focused) return window.title;
    }
    return std::string();
  };

  auto app = std::make_unique<ChildProcess>(std::vector<std::string>{BV_BRIVANTA_PROGRAM, "--print-ready"}, environment,
                                            std::nullopt, log);
  ASSERT_TRUE(
      eventually([&] { return readFile(log).find("Brivanta: main window shown") != std::string::npos; }, kStartLimit))
      << readFile(log) << session.log();
  const auto file = scratch.path() / "week.csv";
  std::ofstream(file) << "Metric,Value\nSignups,42\n";
  run({file.string()});
  // Handed in by another program, the review is not mapped (sway would give
  // it the keyboard) until the user opens it.
  ASSERT_TRUE(eventually([&] { return readFile(log).find(kUnopened) != std::string::npos; }, kStartLimit))
      << readFile(log);
  EXPECT_FALSE(shown(kReview));
  EXPECT_EQ(focused(), "Brivanta");
  run({"--action=review-files"});
  ASSERT_TRUE(eventually([&] { return shown(kReview); }, kStartLimit)) << readFile(log);
  ASSERT_TRUE(keptForReview(scratch.path() / "data", "Signups", kStartLimit)) << readFile(log);
  run({"--action=quit"});
  ASSERT_EQ(waitForExit(app->pid(), 30s), 0) << readFile(log);

  const struct {
    const char* action;
    const char* panel;
  } cases[] = {{"quick-capture", "Quick Capture"}, {"computer-use-hud", "Brivanta Computer Use"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::filesystem::remove(log);
    app = std::make_unique<ChildProcess>(
        std::vector<std::string>{BV_BRIVANTA_PROGRAM, std::string("--action=") + c.action}, environment, std::nullopt,
        log);
    // Whichever comes first, the panel or the review, the panel ends with
    // the keyboard: a review back after the panel waits.
    ASSERT_TRUE(eventually(
        [&] {
          const std::string said = readFile(log);
          return focused() == c.panel && said.find(kBack) != std::string::npos &&
                 (said.find(kWaits) != std::string::npos || shown(kReview));
        },
        kStartLimit))
        << "focused: " << focused() << "; " << ::testing::PrintToString(swayWindowTitles(session)) << readFile(log);
    EXPECT_EQ(focused(), c.panel);
    ASSERT_TRUE(session.command(std::string("[title=\"") + c.panel + "\"] kill"));
    EXPECT_TRUE(eventually([&] { return shown(kReview); }, kStartLimit))
        << ::testing::PrintToString(swayWindowTitles(session)) << readFile(log);
    run({"--action=quit"});
    EXPECT_EQ(waitForExit(app->pid(), 30s), 0) << readFile(log);
    for (const std::string& line : toolkitWarningLines(readFile(log))) ADD_FAILURE() << line;
  }
}

}  // namespace
}  // namespace bv::test
