#include "platform/linux/secret/key_store_factory.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "api/file_key_store.h"
#include "bv/bundle_info.h"
#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/secret/keychain_key_store.h"

namespace bv::KeyStoreFactory {

namespace {

// Long enough for a keyring daemon that the bus starts on demand.
constexpr int kProbeTimeoutMs = 5000;

// Why no Secret Service answers on the session bus; none when one does.
std::optional<std::string> secretServiceMissing() {
  // A private connection: the probe leaves no shared bus state behind.
  std::string failure;
  auto bus = glib::openBus({}, G_BUS_TYPE_SESSION, failure);
  if (!bus) return "no session bus: " + failure;
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, glib::out(error)));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return std::string(error->message);
  return std::nullopt;
}

}  // namespace

std::string serviceName(std::string_view bundleIdentifier) {
  if (bundleIdentifier.empty()) return "com.brivanta.mac.device-key";
  return std::string(bundleIdentifier) + ".device-key";
}

bool hasSecretService() { return !secretServiceMissing(); }

std::unique_ptr<KeyStoring> make() {
  const std::string service = serviceName(bundle::kIdentifier);
  const auto missing = secretServiceMissing();
  if (!missing) return std::make_unique<KeychainKeyStore>(service);
  log::info(log::domain::platform, "no Secret Service answers (" + *missing +
                                       "); the device key and session are kept in owner-only files instead");
  return std::make_unique<FileKeyStore>(FileKeyStore::directoryFor(service));
}

}  // namespace bv::KeyStoreFactory
