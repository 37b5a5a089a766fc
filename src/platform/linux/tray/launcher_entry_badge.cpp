#include "platform/linux/tray/launcher_entry_badge.h"

#include <gio/gio.h>

#include <mutex>

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/exported_object.h"

namespace bv {

namespace {

constexpr const char* kPath = "/com/brivanta/mac/LauncherEntry";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg name="appURI" type="s" direction="out"/><arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <signal name="Update"><arg name="appURI" type="s"/><arg name="properties" type="a{sv}"/></signal>
  </interface>
</node>)xml";

}  // namespace

struct LauncherEntryBadge::Shared {
  explicit Shared(std::string uri) : appURI(std::move(uri)) {}

  const std::string appURI;
  std::mutex mutex;
  std::int64_t count = 0;

  // Set and cleared on the context thread.
  glib::ObjectPtr<GDBusConnection> bus;
  guint object = 0;

  // "(sa{sv})": the app and its count.
  GVariant* state() {
    std::lock_guard lock(mutex);
    return state(count);
  }
  GVariant* state(std::int64_t shown) const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(shown));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(shown >= 1));
    return g_variant_new("(sa{sv})", appURI.c_str(), &properties);
  }
};

namespace {

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              GDBusMethodInvocation* invocation, gpointer data) {
  if (auto shared = glib::ownerOrRefuse<LauncherEntryBadge::Shared>(data, invocation)) {
    g_dbus_method_invocation_return_value(invocation, shared->state());
  }
}

const GDBusInterfaceVTable kVTable = {onMethod, nullptr, nullptr, {}};

}  // namespace

LauncherEntryBadge::LauncherEntryBadge(std::string appURI, std::string sessionBusAddress)
    : sessionBusAddress_(std::move(sessionBusAddress)), shared_(std::make_shared<Shared>(std::move(appURI))) {}

void LauncherEntryBadge::start() {
  std::lock_guard lock(shared_->mutex);
  if (thread_) return;
  thread_ = std::make_unique<glib::ContextThread>("bv-badge");
  // The caller (the main thread) does not wait for the bus. This tells the
  // count set before the start; those set later are posted behind it.
  thread_->post([shared = shared_, address = sessionBusAddress_, initial = shared_->count] {
    std::string failure;
    shared->bus = glib::openBus(address, G_BUS_TYPE_SESSION, failure);
    if (!shared->bus) {
      log::info(log::domain::platform, "no session bus (" + failure + "), so no dock shows the app's count");
      return;
    }
    shared->object = glib::exportObject(shared->bus.get(), kPath, kIntrospection, kVTable, shared, failure);
    if (!shared->object) {
      log::info(log::domain::platform, "cannot publish the launcher count (" + failure +
                                           "); docks that start later show it only once it changes");
    }
    // Docks already running hear of a count set before the start now.
    if (initial >= 1) {
      g_dbus_connection_emit_signal(shared->bus.get(), nullptr, kPath, kInterface, "Update", shared->state(initial),
                                    nullptr);
    }
  });
}

LauncherEntryBadge::~LauncherEntryBadge() {
  if (!thread_) return;
  thread_->invoke([this] {
    if (!shared_->bus) return;
    if (shared_->object) g_dbus_connection_unregister_object(shared_->bus.get(), shared_->object);
    g_dbus_connection_close_sync(shared_->bus.get(), nullptr, nullptr);
    shared_->bus.reset();
  });
  thread_.reset();
}

void LauncherEntryBadge::setCount(std::optional<std::int64_t> count) {
  const std::int64_t shown = count.value_or(0) >= 1 ? *count : 0;
  std::lock_guard lock(shared_->mutex);
  // Docks are told of changes only: each Update wakes every one of them.
  if (shown == shared_->count) return;
  shared_->count = shown;
  // Before the start the count is kept, and told once the bus is open.
  if (!thread_) return;
  // The caller (the main thread) does not wait for the bus.
  thread_->post([shared = shared_, shown] {
    if (!shared->bus) return;
    g_dbus_connection_emit_signal(shared->bus.get(), nullptr, kPath, kInterface, "Update", shared->state(shown),
                                  nullptr);
  });
}

}  // namespace bv
