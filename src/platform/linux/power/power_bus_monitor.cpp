/*
 * Follows the power-profiles daemon under both its bus names, plus UPower's signals, from a
 * dedicated GLib context thread. The state lives in a Shared object that shared_ holds strongly
 * and each callback reaches through a weak link. The constructor posts the setup to that thread.
 * When a name appears, a blocking Get reads ActiveProfile; PropertiesChanged updates the value,
 * and a vanished name drops its entry. Every update goes through setProfile, which locks, edits
 * the per-service map and posts to the main-queue watchers.
 */
#include "platform/linux/power/power_bus_monitor.h"

#include "core/concurrency/main_queue_listeners.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/property_change.h"
#include "platform/linux/glib/weak_link.h"

namespace bv {

namespace {

struct ProfilesService {
  const char* name;
  const char* path;
  const char* interface;
};

// Newer daemons own both names; older ones only the first.
constexpr ProfilesService kProfileServices[] = {
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
};

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kPowerSaver = "power-saver";
constexpr int kCallTimeoutMs = 2000;

}  // namespace

struct PowerBusMonitor::Shared {
  Shared(MainQueue& q, std::function<void()> onUPower) : watchers(q), onUPowerChange(std::move(onUPower)) {}

  // Guards powerSaver only; the watchers and the UPower callback are not under it.
  mutable std::mutex mutex;
  // By service name: whether its active profile is the power saver.
  std::map<std::string, bool> powerSaver;
  MainQueueListeners<> watchers;
  const std::function<void()> onUPowerChange;

  // Only the context thread touches these.
  glib::ObjectPtr<GDBusConnection> bus;
  std::vector<guint> subscriptions;
  std::vector<guint> nameWatches;

  // A nullopt profile removes the service's entry, so an unreadable or vanished daemon stops
  // counting. Watchers are posted on every call, whether or not the value changed.
  void setProfile(const std::string& service, std::optional<std::string_view> profile) {
    {
      std::lock_guard lock(mutex);
      if (profile) {
        powerSaver[service] = *profile == kPowerSaver;
      } else {
        powerSaver.erase(service);
      }
    }
    // Posted outside the lock.
    notify();
  }

  void notify() { watchers.post(); }
};

namespace {

using Shared = PowerBusMonitor::Shared;

// The service a callback is about (none for UPower's).
using Link = glib::WeakLink<Shared, const ProfilesService*>;

// On the monitor's thread, which has nothing else to wait for.
void readActiveProfile(GDBusConnection* bus, const Link& link) {
  // The link holds Shared weakly; once the monitor has released it, the callback does nothing.
  auto shared = link.weakOwner.lock();
  if (!shared) return;
  glib::ErrorPtr error;
  // NO_AUTO_START keeps the Get from starting the daemon. Blocking here only stalls the monitor's
  // own thread, and kCallTimeoutMs caps the wait at 2 s.
  glib::VariantPtr reply(
      g_dbus_connection_call_sync(bus, link.about->name, link.about->path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", link.about->interface, "ActiveProfile"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, glib::out(error)));
  if (!reply) {
    log::warning(log::domain::platform, std::string("cannot read the power profile of ") + link.about->name + " (" +
                                            error->message + "); low-power mode is not taken from it");
    shared->setProfile(link.about->name, std::nullopt);
    return;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  glib::VariantPtr value(boxed);
  // An ActiveProfile that is not a string counts as no profile.
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
    shared->setProfile(link.about->name, std::string_view(g_variant_get_string(value.get(), nullptr)));
  } else {
    shared->setProfile(link.about->name, std::nullopt);
  }
}

void onProfileAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  readActiveProfile(bus, Link::of(data));
}

void onProfileVanished(GDBusConnection*, const gchar*, gpointer data) {
  const auto& link = Link::of(data);
  if (auto shared = link.weakOwner.lock()) shared->setProfile(link.about->name, std::nullopt);
}

void onProfileProperties(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
  const auto& link = Link::of(data);
  auto shared = link.weakOwner.lock();
  if (!shared) return;
  // A change to ActiveProfile that carries no value falls back to reading the property by call.
  const auto change = glib::changedProperty(parameters, "ActiveProfile", G_VARIANT_TYPE_STRING);
  if (!change) return;
  if (change->value) {
    shared->setProfile(link.about->name, std::string_view(g_variant_get_string(change->value.get(), nullptr)));
  } else {
    readActiveProfile(bus, link);
  }
}

void onUPowerChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    gpointer data) {
  // Runs on the context thread; the signal's contents are not examined, only passed on as a prompt
  // to the owner.
  if (auto shared = Link::owner(data); shared && shared->onUPowerChange) shared->onUPowerChange();
}

}  // namespace

PowerBusMonitor::PowerBusMonitor(MainQueue& queue, std::string systemBusAddress, std::function<void()> upowerChanged)
    : shared_(std::make_shared<Shared>(queue, std::move(upowerChanged))),
      thread_(std::make_unique<glib::ContextThread>("bv-power-bus")) {
  // The caller (the app's main thread) does not wait for the bus; the
  // closure holds the state until it has run, on the thread the destructor
  // joins.
  thread_->post([shared = shared_, address = std::move(systemBusAddress)] {
    std::string failure;
    shared->bus = glib::openBus(address, G_BUS_TYPE_SYSTEM, failure);
    if (!shared->bus) {
      log::warning(log::domain::platform, "no system bus (" + failure + "), so low-power mode stays off");
      return;
    }
    GDBusConnection* bus = shared->bus.get();
    // Each service gets its own signal subscription and name watch, each with a fresh link handed
    // to GLib along with Link::destroy to free it.
    for (const auto& service : kProfileServices) {
      shared->subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, service.name, "org.freedesktop.DBus.Properties", "PropertiesChanged", service.path, service.interface,
          G_DBUS_SIGNAL_FLAGS_NONE, onProfileProperties, Link::make(shared, &service), Link::destroy));
      // The name watcher reports appeared or vanished once the owner is known, so the first
      // profile is read without waiting for a change.
      shared->nameWatches.push_back(g_bus_watch_name_on_connection(bus, service.name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                                   onProfileAppeared, onProfileVanished,
                                                                   Link::make(shared, &service), Link::destroy));
    }
    // Subscribes to UPower's name on both the generic Properties interface and UPower's own, for
    // any member and path. Without a callback, neither subscription is made.
    for (const char* interface : {"org.freedesktop.DBus.Properties", kUPower}) {
      if (!shared->onUPowerChange) break;
      shared->subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, kUPower, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onUPowerChange,
          Link::make(shared, nullptr), Link::destroy));
    }
  });
}

PowerBusMonitor::~PowerBusMonitor() {
  // Runs on the context thread that made the watches and subscriptions, before that thread is
  // reset.
  thread_->invoke([this] {
    for (guint id : shared_->nameWatches) g_bus_unwatch_name(id);
    // Without a bus, setup returned early and made no subscriptions, so only the name watches list
    // can be non-empty.
    if (shared_->bus) {
      for (guint id : shared_->subscriptions) g_dbus_connection_signal_unsubscribe(shared_->bus.get(), id);
      g_dbus_connection_close_sync(shared_->bus.get(), nullptr, nullptr);
    }
    shared_->bus.reset();
  });
  thread_.reset();
}

// True when any present service is on power-saver. For example, the old name on power-saver and
// the new one on balanced gives true; an empty map gives false.
bool PowerBusMonitor::lowPowerMode() const {
  std::lock_guard lock(shared_->mutex);
  for (const auto& [service, saver] : shared_->powerSaver) {
    if (saver) return true;
  }
  return false;
}

Subscription PowerBusMonitor::watch(std::function<void()> onChange) {
  return shared_->watchers.add(std::move(onChange));
}

}  // namespace bv
