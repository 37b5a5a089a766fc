/*
 * Watches the Secret Service for a keyring turning unlocked and posts a callback to the main
 * queue. start() hands listen() to a dedicated GLib context thread. listen() opens the bus and
 * subscribes to two signals; both feed heard(), which remembers each collection's last Locked
 * value. State is shared through a Shared object owned by a shared_ptr. Signal handlers reach it
 * through weak links, and the destructor unsubscribes and closes the bus on that same thread
 * before the thread goes.
 */
#include "platform/linux/secret/keyring_unlocks.h"

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/property_change.h"
#include "platform/linux/glib/weak_link.h"

namespace bv {

// Named apart: the unity build puts this file beside other bus listeners.
namespace unlock_signals {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kService = "org.freedesktop.Secret.Service";
constexpr const char* kCollection = "org.freedesktop.Secret.Collection";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;

}  // namespace unlock_signals

// Held by the owner, the posted listen task and weak links in the subscriptions. Any of them may
// outlive the others for a while.
struct KeyringUnlocks::Shared {
  Shared(MainQueue& q, std::function<void()> fn) : queue(q), unlocked(std::move(fn)) {}

  MainQueue& queue;
  const std::function<void()> unlocked;
  // Only the listening thread touches these.
  glib::ObjectPtr<GDBusConnection> bus;
  std::vector<guint> subscriptions;
  // Each collection's "Locked" as last heard: only a change to unlocked is
  // told, not every change to an open keyring's items.
  std::map<std::string, bool> locked;
  // Atomic because listening() may be read from any thread while listen() sets it on the context
  // thread.
  std::atomic<bool> listening{false};
};

namespace unlock_signals {

using Shared = KeyringUnlocks::Shared;
using Link = glib::WeakLink<Shared>;

// A collection's first report of unlocked counts as an opening, and so does unlocked after locked.
// Unlocked after unlocked does not. For example, the reports false, false, true, false post the
// callback twice. A value that could not be read changes nothing.
void heard(const std::shared_ptr<Shared>& shared, const std::string& path, std::optional<bool> locked) {
  if (!locked) return;
  const auto before = shared->locked.find(path);
  const bool opened = !*locked && (before == shared->locked.end() || before->second);
  shared->locked[path] = *locked;
  if (!opened) return;
  // The posted task holds only a weak pointer, so an unlock that arrives after KeyringUnlocks is
  // gone does nothing.
  shared->queue.post([weak = std::weak_ptr(shared)] {
    if (auto owner = weak.lock()) owner->unlocked();
  });
}

// The collection's "Locked" as it reads now; none when it cannot be read.
std::optional<bool> readLocked(GDBusConnection* bus, const char* path) {
  // No error is collected here: any failed call simply yields none.
  const glib::VariantPtr reply(
      g_dbus_connection_call_sync(bus, kSecrets, path, kProperties, "Get", g_variant_new("(ss)", kCollection, "Locked"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  const glib::VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

void onProperties(GDBusConnection* bus, const gchar*, const gchar* path, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
  auto shared = Link::owner(data);
  if (!shared) return;
  const auto change = glib::changedProperty(parameters, "Locked", G_VARIANT_TYPE_BOOLEAN);
  if (!change) return;
  // PropertiesChanged may carry the new value or merely mark it invalidated. In the second case
  // the value is read back from the service.
  heard(shared, path,
        change->value ? std::optional(g_variant_get_boolean(change->value.get()) != FALSE) : readLocked(bus, path));
}

// CollectionChanged carries only the collection's path, so its Locked is read back.
void onCollectionChanged(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
  auto shared = Link::owner(data);
  if (!shared || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(o)"))) return;
  const gchar* path = nullptr;
  g_variant_get(parameters, "(&o)", &path);
  heard(shared, path, readLocked(bus, path));
}

// Runs on the context thread. Without a bus it logs and returns with listening still false.
void listen(const std::shared_ptr<Shared>& shared, const std::string& address) {
  std::string failure;
  shared->bus = glib::openBus(address, G_BUS_TYPE_SESSION, failure);
  if (!shared->bus) {
    log::warning(log::domain::platform, "no session bus (" + failure +
                                            "), so a keyring unlocked by another program goes unheard until the "
                                            "next start");
    return;
  }
  GDBusConnection* bus = shared->bus.get();
  // Matches PropertiesChanged from the secrets name at any path, with arg0 limited to the
  // collection interface, so item property changes are ignored.
  shared->subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, kSecrets, kProperties, "PropertiesChanged",
                                                                     nullptr, kCollection, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                     onProperties, Link::make(shared), Link::destroy));
  shared->subscriptions.push_back(g_dbus_connection_signal_subscribe(
      bus, kSecrets, kService, "CollectionChanged", kServicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      onCollectionChanged, Link::make(shared), Link::destroy));
  // Set only after both subscriptions are in place.
  shared->listening = true;
}

}  // namespace unlock_signals

KeyringUnlocks::KeyringUnlocks(MainQueue& queue, std::function<void()> unlocked, std::string busAddress)
    : busAddress_(std::move(busAddress)), shared_(std::make_shared<Shared>(queue, std::move(unlocked))) {}

void KeyringUnlocks::start() {
  // A second start() does nothing; there is only one thread.
  if (thread_) return;
  thread_ = std::make_unique<glib::ContextThread>("bv-keyring");
  thread_->post([shared = shared_, address = busAddress_] { unlock_signals::listen(shared, address); });
}

bool KeyringUnlocks::listening() const { return shared_->listening; }

KeyringUnlocks::~KeyringUnlocks() {
  if (!thread_) return;
  // invoke runs this on the context thread and waits for it, because only that thread touches the
  // bus and the subscriptions.
  thread_->invoke([this] {
    for (const guint id : shared_->subscriptions) g_dbus_connection_signal_unsubscribe(shared_->bus.get(), id);
    shared_->subscriptions.clear();
    if (shared_->bus) g_dbus_connection_close_sync(shared_->bus.get(), nullptr, nullptr);
    shared_->bus.reset();
  });
  thread_.reset();
}

}  // namespace bv
