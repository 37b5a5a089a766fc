/*
 * Exercises the tray's StatusNotifierItem on a private bus against a watcher mocked from a Python
 * template. The tests cover registration, the item's properties, the dbusmenu layout and its
 * events, activation, and what happens with no watcher or no bus. The Tray fixture builds items
 * whose callbacks record into its vectors and reaches the item's objects with calls over the bus.
 * Callbacks run on a ManualMainQueue that only runs when a test drains it through
 * eventually(queue, ...). Calls that the main queue must answer therefore go out from another
 * thread through callDraining while the test thread drains the queue.
 */
#include "platform/linux/tray/status_notifier_item.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/linux/tray/dbus_menu_layout.h"
#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

// Well-known name of the watcher mock that items register with.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// Interface through which the tray reads the menu and sends clicks.
constexpr const char* kMenu = "com.canonical.dbusmenu";

// Replies that a test ignores are released here; null, from a failed call, is allowed.
void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}

// Writes the watcher template into the bus's scratch folder and returns its path for the mock to
// load.
std::string watcherTemplate(const test::DBusTestBus& bus) {
  const auto path = bus.scratch() / "status_notifier_watcher.py";
  std::ofstream(path) << test::kStatusNotifierWatcherTemplate;
  return path.string();
}

// One top-level menu item as GetLayout reports it. Properties a reply leaves out keep the values
// readLayout starts from: empty label, enabled, empty type. description has its own default so the
// four-field initializers in the tests expect it empty.
struct Entry {
  int id;
  std::string label;
  bool enabled;
  std::string type;
  // Its "accessible-desc".
  std::string description = {};
  bool operator==(const Entry&) const = default;
};

// Printed by gtest when a comparison fails; description is left out.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.id << " \"" << e.label << "\" " << e.enabled << " " << e.type << "}";
}

struct Layout {
  std::uint32_t revision = 0;
  std::vector<Entry> children;
};

// Takes ownership of reply and releases it, so callers pass call results straight in; a null reply
// gives revision 0 and no children. Only the root's direct children are read, each unboxed from
// its variant, and their own children are dropped.
Layout readLayout(GVariant* reply) {
  Layout out;
  if (!reply) return out;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &out.revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
    Entry entry{id, "", true, ""};
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    gboolean enabled = TRUE;
    // enabled stays TRUE unless the item sends the key.
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
    if (g_variant_lookup(properties, "accessible-desc", "&s", &text)) entry.description = text;
    out.children.push_back(entry);
    g_variant_unref(grandchildren);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

// SetUp fails the test early, with the bus log, if the watcher mock never came up.
class Tray : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(watcher.ready()) << bus.log(); }

  // Once it is published under its name: the bus is opened off the caller's thread.
  std::unique_ptr<StatusNotifierItem> makeItem(const std::string& address) {
    // The item opens the bus off the calling thread, so its bus name only appears later; the queue
    // is drained while waiting for it.
    auto made = std::make_unique<StatusNotifierItem>(
        queue, TrayAppearance{"Brivanta", "view-app-grid-symbolic", "Brivanta", "", ""},
        StatusNotifierCallbacks{.activate = [this](const TrayActivation& a) { activations.push_back(a); },
                                .menu = [this] { return menu(); },
                                .shownChanged = [this](bool shown) { shownChanges.push_back(shown); }},
        StatusNotifierOptions{.sessionBusAddress = address, .id = "com.brivanta.mac"});
    EXPECT_TRUE(test::eventually(queue, [&] { return !made->busName().empty(); })) << bus.log();
    return made;
  }

  // The dock menu's items, as the app gives them.
  std::vector<TrayMenuItem> menu() {
    // Rebuilt on each call from paired and paused, so a test changes those fields and then has the
    // item ask again. The toggle is enabled only when paired and otherwise carries a description
    // for accessibility clients. Traced against the expected layout, the second field is enabled
    // and the third marks a separator.
    return {{paired ? "Ready" : "Not paired", false, false, {}},
            {"", true, true, {}},
            {paused ? "Resume this computer" : "Pause this computer", paired, false,
             [this] { chosen.push_back("toggle"); }, paired ? "" : "This computer isn’t paired."},
            {"", true, true, {}},
            {"Open Brivanta", true, false, [this] { chosen.push_back("open"); }},
            {"Settings…", true, false, [this] { chosen.push_back("settings"); }},
            {"Open in Browser", true, false, [this] { chosen.push_back("browser"); }},
            {"Quit Brivanta", true, false, [this] { chosen.push_back("quit"); }}};
  }

  // Blocks the test thread, so it suits only methods the item answers without the main queue.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments) {
    return test::callOnBus(bus.address(), item->busName().c_str(), path, interface, method, arguments);
  }
  // A call that the main queue answers: the queue is drained while it waits.
  GVariant* callDraining(const char* path, const char* interface, const char* method, GVariant* arguments) {
    // The call runs on another thread because its answer waits on the queue, which only this
    // thread drains.
    auto reply = std::async(std::launch::async, [&] { return call(path, interface, method, arguments); });
    EXPECT_TRUE(test::eventually(queue, [&] { return reply.wait_for(0s) == std::future_status::ready; }));
    return reply.get();
  }
  // Asks from the root (id 0) to full depth (-1) with no property filter.
  Layout layout() { return readLayout(call("/MenuBar", kMenu, "GetLayout", g_variant_new_parsed("(0, -1, @as [])"))); }
  // Sends a clicked event with int32 0 as data and timestamp 0.
  void click(int id) {
    drop(call("/MenuBar", kMenu, "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
  }

  // bus comes before watcher, which is built on it; item is declared last, so it is destroyed
  // before the queue and the bus it uses.
  test::DBusTestBus bus;
  test::DBusMockService watcher{bus, kWatcher, test::DBusMockService::templateArguments(watcherTemplate(bus))};
  ManualMainQueue queue;
  bool paired = true;
  bool paused = false;
  std::vector<std::string> chosen;
  std::vector<TrayActivation> activations;
  std::vector<bool> shownChanges;
  std::unique_ptr<StatusNotifierItem> item;
};

}  // namespace

// Each underscore is doubled so it shows literally and not as a mnemonic. With one item, 2 and -1
// are not ids, and a layout asked for from unknown parent 5 is null.
TEST(DBusMenuLayoutTest, LabelsKeepTheirUnderscores) {
  EXPECT_EQ(dbusMenuLabel("Open_in __ it"), "Open__in ____ it");
  EXPECT_FALSE(isDBusMenuId({{"a"}}, 2));
  EXPECT_FALSE(isDBusMenuId({{"a"}}, -1));
  EXPECT_EQ(dbusMenuLayout({{"a"}}, 5, -1, {}), nullptr);
}

TEST_F(Tray, TheItemRegistersWithTheWatcherAndShowsItsPropertiesAndMenu) {
  item = makeItem(bus.address());
  ASSERT_TRUE(test::eventually(queue, [&] { return !shownChanges.empty(); })) << bus.log();
  EXPECT_EQ(shownChanges, std::vector<bool>{true});
  EXPECT_TRUE(item->shown());
  EXPECT_EQ(item->busName().rfind("org.kde.StatusNotifierItem-", 0), 0u) << item->busName();

  // The mock records each call as a timestamp and its arguments; the first argument of the first
  // RegisterStatusNotifierItem must be the item's own bus name.
  GVariant* calls = test::callOnBus(bus.address(), kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock",
                                    "GetMethodCalls", g_variant_new("(s)", "RegisterStatusNotifierItem"));
  ASSERT_NE(calls, nullptr);
  GVariant* args = nullptr;
  GVariantIter* iter = nullptr;
  g_variant_get(calls, "(a(tav))", &iter);
  guint64 time = 0;
  ASSERT_TRUE(g_variant_iter_next(iter, "(t@av)", &time, &args));
  GVariant* boxed = g_variant_get_child_value(args, 0);
  GVariant* service = g_variant_get_variant(boxed);
  EXPECT_EQ(g_variant_get_string(service, nullptr), item->busName());
  g_variant_unref(service);
  g_variant_unref(boxed);
  g_variant_unref(args);
  g_variant_iter_free(iter);
  g_variant_unref(calls);

  // Both "5"s are checked below, as the tooltip text and as XAyatanaLabel.
  item->setAppearance({"Brivanta (5)", "view-app-grid-symbolic", "Brivanta", "5", "5"});
  GVariant* all = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* properties = g_variant_get_child_value(all, 0);
  // A missing key gives "<missing>", so a failure shows what was absent rather than crashing on
  // null.
  const auto text = [&](const char* name) {
    const gchar* value = nullptr;
    return g_variant_lookup(properties, name, "&s", &value) ? std::string(value) : std::string("<missing>");
  };
  EXPECT_EQ(text("Id"), "com.brivanta.mac");
  EXPECT_EQ(text("Title"), "Brivanta (5)");
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("IconName"), "view-app-grid-symbolic");
  EXPECT_EQ(text("XAyatanaLabel"), "5");
  const gchar* menuPath = nullptr;
  EXPECT_TRUE(g_variant_lookup(properties, "Menu", "&o", &menuPath));
  EXPECT_STREQ(menuPath, "/MenuBar");
  gboolean isMenu = TRUE;
  EXPECT_TRUE(g_variant_lookup(properties, "ItemIsMenu", "b", &isMenu));
  EXPECT_FALSE(isMenu);
  const gchar *tipIcon = nullptr, *tipTitle = nullptr, *tipText = nullptr;
  GVariant* pixmaps = nullptr;
  // The tooltip is a struct of icon name, pixmaps, title and text; pixmaps is a new reference,
  // released below.
  EXPECT_TRUE(g_variant_lookup(properties, "ToolTip", "(&s@a(iiay)&s&s)", &tipIcon, &pixmaps, &tipTitle, &tipText));
  EXPECT_STREQ(tipTitle, "Brivanta");
  EXPECT_STREQ(tipText, "5");
  if (pixmaps) g_variant_unref(pixmaps);
  g_variant_unref(properties);
  g_variant_unref(all);

  const auto shown = layout();
  // Ids run from 1 in the order the app gives; separators report type "separator" with an empty
  // label.
  EXPECT_EQ(shown.children, (std::vector<Entry>{{1, "Ready", false, ""},
                                                {2, "", true, "separator"},
                                                {3, "Pause this computer", true, ""},
                                                {4, "", true, "separator"},
                                                {5, "Open Brivanta", true, ""},
                                                {6, "Settings…", true, ""},
                                                {7, "Open in Browser", true, ""},
                                                {8, "Quit Brivanta", true, ""}}));
}

TEST_F(Tray, TheMenuIsAskedForAgainBeforeItOpensAndItsItemsActOnTheMainQueue) {
  item = makeItem(bus.address());
  const auto before = layout();

  paused = true;
  // AboutToShow rebuilds the menu from the callback on the main queue, so it needs callDraining.
  // paused changed the toggle's label, so an update is needed and the revision rises.
  GVariant* reply = callDraining("/MenuBar", kMenu, "AboutToShow", g_variant_new("(i)", 0));
  ASSERT_NE(reply, nullptr);
  gboolean needUpdate = FALSE;
  g_variant_get(reply, "(b)", &needUpdate);
  g_variant_unref(reply);
  EXPECT_TRUE(needUpdate);
  const auto after = layout();
  EXPECT_GT(after.revision, before.revision);
  EXPECT_EQ(after.children[2].label, "Resume this computer");

  // Nothing changed: no update.
  reply = callDraining("/MenuBar", kMenu, "AboutToShow", g_variant_new("(i)", 0));
  g_variant_get(reply, "(b)", &needUpdate);
  g_variant_unref(reply);
  EXPECT_FALSE(needUpdate);

  // Neither a disabled item nor a separator reaches the app, so only the toggle and quit are
  // recorded.
  click(1);  // the status line: disabled
  click(2);  // a separator
  click(3);
  click(8);
  ASSERT_TRUE(test::eventually(queue, [&] { return chosen.size() >= 2; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"toggle", "quit"}));

  // Unpaired: the toggle is disabled and does nothing.
  paired = false;
  // menuChanged has the item ask for the menu again, so the layout reflects paired being false.
  item->menuChanged();
  EXPECT_FALSE(layout().children[2].enabled);
  // Accessibility clients hear why, as it is now.
  EXPECT_EQ(layout().children[2].description, "This computer isn’t paired.");
  // The description was empty while paired.
  EXPECT_EQ(before.children[2].description, "");
  click(3);
  click(5);
  // The click on the disabled toggle adds nothing, so open is the third and last choice.
  ASSERT_TRUE(test::eventually(queue, [&] { return chosen.size() >= 3; }));
  EXPECT_EQ(chosen.back(), "open");
  EXPECT_EQ(chosen.size(), 3u);
}

TEST_F(Tray, ClickingTheItemActivatesOnTheMainQueue) {
  item = makeItem(bus.address());
  // The token applies to the next Activate only: the second activation arrives without one, and
  // the coordinates pass through as given.
  drop(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
            g_variant_new("(s)", "token-1")));
  drop(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 120, 8)));
  drop(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0)));
  ASSERT_TRUE(test::eventually(queue, [&] { return activations.size() >= 2; }));
  EXPECT_EQ(activations[0].x, 120);
  EXPECT_EQ(activations[0].y, 8);
  EXPECT_EQ(activations[0].activationToken, "token-1");
  EXPECT_EQ(activations[1].activationToken, std::nullopt);
}

TEST(TrayWithoutWatcher, SaysSoAndRegistersOnceAWatcherComes) {
  test::DBusTestBus bus;
  ManualMainQueue queue;
  test::CapturedLog logged;
  std::vector<bool> shownChanges;
  StatusNotifierItem item(
      queue, TrayAppearance{"Brivanta", "view-app-grid-symbolic", "Brivanta", "", ""},
      StatusNotifierCallbacks{
          .activate = {}, .menu = {}, .shownChanged = [&](bool shown) { shownChanges.push_back(shown); }},
      StatusNotifierOptions{.sessionBusAddress = bus.address(), .id = "com.brivanta.mac"});
  // With no watcher the item logs a single warning and stays hidden; registration follows once a
  // watcher takes the name, reported as shown once.
  ASSERT_TRUE(test::eventually(queue, [&] { return !logged.records().empty(); }));
  EXPECT_FALSE(item.shown());
  const std::vector<test::CapturedLog::Record> said = {
      {log::Level::warning, "brivanta-platform",
       "no StatusNotifierWatcher on the session bus, so no tray shows the app's item; the app works without it"}};
  EXPECT_EQ(logged.records(), said);
  test::DBusMockService watcher(bus, kWatcher, test::DBusMockService::templateArguments(watcherTemplate(bus)));
  ASSERT_TRUE(watcher.ready());
  ASSERT_TRUE(test::eventually(queue, [&] { return !shownChanges.empty(); }));
  EXPECT_EQ(shownChanges, std::vector<bool>{true});
}

// A session bus that is missing, or slow to answer, holds up neither the
// item's maker (the main thread) nor anything else: the item is not shown,
// and the failure is logged once when it comes.
TEST(TrayWithoutBus, NeitherAMissingNorASlowBusHoldsTheCallerAndTheFailureIsLoggedOnce) {
  // Both cases must log exactly one failure starting "no session bus (", leave the item hidden
  // with no bus name, and never report it shown. The missing bus is a socket path in an empty
  // temporary folder. The slow one is a SilentBus: nothing is logged while it stays silent, which
  // shows the constructor returned without waiting, and the failure comes only once it hangs up.
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "a bus that never answers, then hangs up" : "no bus");
    test::TempDir temp;
    test::SilentBus silent;
    ManualMainQueue queue;
    test::CapturedLog logged;
    std::vector<bool> shownChanges;
    StatusNotifierItem item(
        queue, TrayAppearance{"Brivanta", "view-app-grid-symbolic", "Brivanta", "", ""},
        StatusNotifierCallbacks{
            .activate = {}, .menu = {}, .shownChanged = [&](bool shown) { shownChanges.push_back(shown); }},
        StatusNotifierOptions{
            .sessionBusAddress = slow ? silent.address() : "unix:path=" + (temp.path() / "none").string(),
            .id = "com.brivanta.mac"});
    if (slow) {
      EXPECT_TRUE(logged.records().empty()) << "still waiting for the bus";
      silent.hangUp();
    }
    ASSERT_TRUE(test::eventually(queue, [&] { return !logged.records().empty(); }));
    const auto said = logged.messages("brivanta-platform");
    ASSERT_EQ(said.size(), 1u) << logged.text();
    EXPECT_EQ(said.front().rfind("no session bus (", 0), 0u) << said.front();
    EXPECT_FALSE(item.shown());
    EXPECT_EQ(item.busName(), "");
    EXPECT_TRUE(shownChanges.empty());
  }
}
