#include "platform/linux/secret/key_store_factory.h"

#include <gio/gio.h>

#include <memory>

#include "api/file_key_store.h"
#include "bv/bundle_info.h"
#include "platform/linux/secret/keychain_key_store.h"

namespace bv::KeyStoreFactory {

namespace {

// Long enough for a keyring daemon that the bus starts on demand.
constexpr int kProbeTimeoutMs = 5000;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

}  // namespace

std::string serviceName(std::string_view bundleIdentifier) {
  if (bundleIdentifier.empty()) return "com.brivanta.mac.device-key";
  return std::string(bundleIdentifier) + ".device-key";
}

bool hasSecretService() {
  // A private connection: the probe leaves no shared bus state behind.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return false;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  g_free(address);
  if (!bus) return false;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return reply != nullptr;
}

std::unique_ptr<KeyStoring> make() {
  const std::string service = serviceName(bundle::kIdentifier);
  if (hasSecretService()) return std::make_unique<KeychainKeyStore>(service);
  return std::make_unique<FileKeyStore>(FileKeyStore::directoryFor(service));
}

}  // namespace bv::KeyStoreFactory
