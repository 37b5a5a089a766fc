#include "platform/linux/tray/launcher_entry_badge.h"

#include <gio/gio.h>

#include <mutex>

#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"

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

GDBusNodeInfo* introspection() {
  // Parsed once and kept for the life of the process.
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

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
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count >= 1));
    return g_variant_new("(sa{sv})", appURI.c_str(), &properties);
  }
};

namespace {

struct Link {
  std::weak_ptr<LauncherEntryBadge::Shared> shared;
};

void freeLink(gpointer data) { delete static_cast<Link*>(data); }

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto shared = static_cast<Link*>(data)->shared.lock();
  if (!shared) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "closing");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, shared->state());
}

const GDBusInterfaceVTable kVTable = {onMethod, nullptr, nullptr, {}};

}  // namespace

LauncherEntryBadge::LauncherEntryBadge(std::string appURI, std::string sessionBusAddress)
    : shared_(std::make_shared<Shared>(std::move(appURI))), thread_(std::make_unique<glib::ContextThread>()) {
  thread_->invoke([this, &sessionBusAddress] {
    std::string failure;
    shared_->bus = glib::openBus(sessionBusAddress, G_BUS_TYPE_SESSION, failure);
    // Without a session bus there is no dock to tell.
    if (!shared_->bus) return;
    shared_->object = g_dbus_connection_register_object(shared_->bus.get(), kPath, introspection()->interfaces[0],
                                                        &kVTable, new Link{shared_}, freeLink, nullptr);
  });
}

LauncherEntryBadge::~LauncherEntryBadge() {
  thread_->invoke([this] {
    if (!shared_->bus) return;
    if (shared_->object) g_dbus_connection_unregister_object(shared_->bus.get(), shared_->object);
    g_dbus_connection_close_sync(shared_->bus.get(), nullptr, nullptr);
    shared_->bus.reset();
  });
  thread_.reset();
}

void LauncherEntryBadge::setCount(std::optional<std::int64_t> count) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->count = count.value_or(0) >= 1 ? *count : 0;
  }
  thread_->invoke([this] {
    if (!shared_->bus) return;
    g_dbus_connection_emit_signal(shared_->bus.get(), nullptr, kPath, kInterface, "Update", shared_->state(),
                                  nullptr);
  });
}

}  // namespace bv
