/*
 * Checks that the launcher entry badge tells docks its count over a private test bus only when the
 * shown count changes, keeps a count set before it starts, and answers a dock that asks for it. A
 * Dock listens for Update signals on its own glib context thread and stores them under a mutex,
 * and each test waits until enough have arrived before comparing the whole list. queryPeers plays
 * a dock that starts later: it finds the badge among the bus's unique names and calls Query on
 * each one in turn.
 */
#include "platform/linux/tray/launcher_entry_badge.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

using Update = std::tuple<std::string, std::int64_t, bool>;

// Unpacks an Update's (s a{sv}) arguments into uri, count and count-visible; a missing key leaves
// count at -1 and visible false. The uri is borrowed from parameters and copied into the tuple,
// and properties is a new reference, so it is released here.
Update readUpdate(GVariant* parameters) {
  const gchar* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  gint64 count = -1;
  gboolean visible = FALSE;
  g_variant_lookup(properties, "count", "x", &count);
  g_variant_lookup(properties, "count-visible", "b", &visible);
  Update update{uri, count, visible != FALSE};
  g_variant_unref(properties);
  return update;
}

// A dock: follows the Update signals on the bus.
class Dock {
 public:
  // The connection is opened and the subscription made on thread_, so the callback runs on that
  // thread rather than the test's; this is why mutex_ guards updates_. Null sender and path match
  // Update from any peer and any object.
  explicit Dock(const std::string& address) {
    thread_.invoke([&] {
      std::string failure;
      bus_ = glib::openBus(address, G_BUS_TYPE_SESSION, failure);
      subscription_ = g_dbus_connection_signal_subscribe(
          bus_.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
             gpointer data) {
            auto* self = static_cast<Dock*>(data);
            std::lock_guard lock(self->mutex_);
            self->updates_.push_back(readUpdate(parameters));
          },
          this, nullptr);
    });
  }
  // Unsubscribing comes before closing, and both run on the thread that owns the connection, so no
  // callback is left pointing at this Dock once it is gone.
  ~Dock() {
    thread_.invoke([&] {
      g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
      g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
      bus_.reset();
    });
  }

  // Waits for `count` updates in all.
  std::vector<Update> updates(std::size_t count) {
    // Returns every update seen, which can be more than count if more arrived in time; the tests'
    // equality checks then catch any extra ones.
    test::eventually([&] {
      std::lock_guard lock(mutex_);
      return updates_.size() >= count;
    });
    std::lock_guard lock(mutex_);
    return updates_;
  }

 private:
  // Declared first, so it is destroyed last, after the destructor body has released bus_ on it.
  glib::ContextThread thread_{"test-bus"};
  glib::ObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  std::mutex mutex_;
  std::vector<Update> updates_;
};

}  // namespace

// Traced: nothing shown yet, so nullopt sends nothing; 3 sends (3, true); the repeated 3 sends
// nothing; 0 sends (0, false); nullopt is already hidden and sends nothing; 12 sends (12, true);
// the second 12 sends nothing; the final nullopt sends (0, false). That gives four updates, and a
// hidden count arrives as 0 with visibility off.
TEST(LauncherEntryBadgeTest, TheCountGoesToTheDockOnlyWhenItChangesAndZeroOrNoneHidesIt) {
  test::DBusTestBus bus;
  Dock dock(bus.address());
  LauncherEntryBadge badge(LauncherEntryBadge::kAppURI, bus.address());
  badge.start();
  // Nothing shown yet: clearing tells no dock. Repeats tell none either.
  const std::vector<std::optional<std::int64_t>> counts = {std::nullopt, 3, 3, 0, std::nullopt, 12, 12, std::nullopt};
  for (const auto& count : counts) badge.setCount(count);
  const std::string app = "application://com.brivanta.mac.desktop";
  EXPECT_EQ(dock.updates(4), (std::vector<Update>{{app, 3, true}, {app, 0, false}, {app, 12, true}, {app, 0, false}}));
}

// The app starts the badge after its window's first frame: a count set
// before is told once it starts, and only once.
TEST(LauncherEntryBadgeTest, ACountSetBeforeTheStartReachesTheDockOnceItStarts) {
  test::DBusTestBus bus;
  Dock dock(bus.address());
  LauncherEntryBadge badge(LauncherEntryBadge::kAppURI, bus.address());
  // The count set before start is held and sent by the first start; the second start sends
  // nothing, nor does setting 7 again, so only 8 adds a second update.
  badge.setCount(7);
  badge.start();
  badge.start();
  badge.setCount(7);
  badge.setCount(8);
  const std::string app = "application://com.brivanta.mac.desktop";
  EXPECT_EQ(dock.updates(2), (std::vector<Update>{{app, 7, true}, {app, 8, true}}));
}

// What a dock that asks the bus's peers for the count hears; none when no
// peer answers yet.
static std::optional<Update> queryPeers(const std::string& address) {
  // The badge's connection has no well-known name: find it among the peers.
  GVariant* names = test::callOnBus(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "ListNames", nullptr);
  if (!names) return std::nullopt;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  std::vector<std::string> peers;
  while (g_variant_iter_next(iter, "&s", &name)) {
    // Only unique names, which start with ':', can be the badge's connection.
    if (name[0] == ':') peers.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);

  for (const auto& peer : peers) {
    GError* error = nullptr;
    // A fresh connection for each peer. If one cannot be made, the whole query gives up and
    // reports no answer.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
      g_clear_error(&error);
      return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, peer.c_str(), "/com/brivanta/mac/LauncherEntry", "com.canonical.Unity.LauncherEntry", "Query",
        nullptr, G_VARIANT_TYPE("(sa{sv})"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    // A peer without the badge's object fails the call within the 2000 ms timeout and is skipped;
    // the first peer that answers gives the result.
    if (!reply) continue;
    const Update update = readUpdate(reply);
    g_variant_unref(reply);
    return update;
  }
  return std::nullopt;
}

TEST(LauncherEntryBadgeTest, ADockThatStartsLaterAsksForTheCount) {
  test::DBusTestBus bus;
  LauncherEntryBadge badge(LauncherEntryBadge::kAppURI, bus.address());
  badge.setCount(5);
  badge.start();
  std::optional<Update> answered;
  // Polled, since the badge's object may not be on the bus right after start; answered is set
  // inside the lambda so the last reply can be checked afterwards.
  ASSERT_TRUE(test::eventually([&] { return (answered = queryPeers(bus.address())).has_value(); }));
  EXPECT_EQ(answered, (Update{"application://com.brivanta.mac.desktop", 5, true}));
}
