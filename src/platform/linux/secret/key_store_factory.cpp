/*
 * Picks where this process keeps its device key and session: the desktop keyring through the
 * Secret Service when one answers on the session bus, else a file store. make() probes the bus
 * first; when the service answers, moveIntoKeychain carries over whatever a file-only launch left
 * on disk. The chosen store then becomes the primary of a KeyStoreSet, with the other store kept
 * as a secondary that every deletion also reaches. A service that is present but too slow throws
 * rather than falling back to files. makeForRevoke applies the same choice to per-slot service
 * names, or skips the probe when a record already says where the secrets live.
 */
#include "platform/linux/secret/key_store_factory.h"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "api/client/failure_log_text.h"
#include "api/identity/file_key_store.h"
#include "api/identity/key_store_error.h"
#include "bv/bundle_info.h"
#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/secret/keychain_key_store.h"

namespace bv::KeyStoreFactory {

namespace {

// Long enough for a keyring daemon that the bus starts on demand.
constexpr int kProbeTimeoutMs = 5000;

// Only corruptData is turned into "no session", so a session file that does not decode does not
// stop the move. Every other store error still propagates to the caller.
std::optional<DeviceTokens> loadSession(KeyStoring& store) {
  try {
    return store.loadDeviceTokens();
  } catch (const KeyStoreError& error) {
    if (error.kind() != KeyStoreError::Case::corruptData) throw;
    return std::nullopt;
  }
}

}  // namespace

// Appends a suffix to a non-empty identifier; for example "app.x" gives "app.x.device-key".
std::string serviceName(std::string_view bundleIdentifier) {
  if (bundleIdentifier.empty()) return "com.brivanta.mac.device-key";
  return std::string(bundleIdentifier) + ".device-key";
}

// Resolves the session bus address and opens a connection of its own to it. It then asks the
// secrets name for the Collections property and sorts the outcome into three cases. Any reply
// means answers. One of four timeout-like errors means notAnswering. Anything else, including
// having no address or no connection, means absent.
SecretService probeSecretService(int timeoutMs) {
  // A private connection: the probe leaves no shared bus state behind.
  const glib::CharsPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return SecretService::absent;
  // MESSAGE_BUS_CONNECTION makes the new connection register with the bus daemon. Without that, a
  // call addressed to the well-known secrets name could not be routed.
  const glib::ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return SecretService::absent;
  GError* raw = nullptr;
  const glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &raw));
  const glib::ErrorPtr error(raw);
  // The connection is closed before the reply is inspected, so it is closed on each of the three
  // returns that follow.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (reply) return SecretService::answers;
  // There, or being started, but no answer in time.
  const bool late = error && (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT));
  // Only the GIO timeout and the D-Bus no-reply and timeout errors count as "late". A refused or
  // unknown name falls through to absent.
  return late ? SecretService::notAnswering : SecretService::absent;
}

bool hasSecretService() { return probeSecretService(kProbeTimeoutMs) == SecretService::answers; }

// The work runs in three stages: read from files, write to the keychain, delete from files. Each
// stage has its own catch, which decides the store to return. Cancelled is rethrown at every stage
// so that cancellation is never reported as a store failure.
KeyStoring& moveIntoKeychain(KeyStoring& files, KeyStoring& keychain, const Report& report) {
  std::optional<std::string> key;
  std::optional<DeviceTokens> session;
  try {
    key = files.loadDeviceKey();
    session = loadSession(files);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    report("couldn't read this computer’s device key and session from the file store (" +
           failureLogText(std::current_exception()) + "); the keyring is used, and a sign-out still deletes the files");
    // When the files cannot be read, nothing is copied and the keychain is used.
    return keychain;
  }
  // With neither a key nor a session on disk there is nothing to move, and the file-delete stage
  // is skipped.
  if (!key && !session) return keychain;
  try {
    // A session on disk replaces the keychain's. The keychain key is overwritten, or deleted when
    // the files hold no key, so an older key is never left paired with the newer session.
    if (session) {
      if (key) {
        keychain.saveDeviceKey(*key);
      } else {
        keychain.deleteDeviceKey();
      }
      keychain.saveDeviceTokens(*session);
    } else if (!keychain.loadDeviceTokens()) {
      keychain.saveDeviceKey(*key);
    }
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    report("couldn't move this computer’s device key and session into the keyring (" +
           failureLogText(std::current_exception()) + "); they stay in the file store and are used from there");
    // When the copy fails partway, the files are kept and used, because they may be the only
    // complete copy.
    return files;
  }
  // Deletion happens only after every write above succeeded. A failure here is reported but still
  // returns the keychain, since the secrets are already there.
  try {
    files.deleteDeviceKey();
    files.deleteDeviceTokens();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    report(
        "moved this computer’s device key and session into the keyring but couldn't delete them from the file store (" +
        failureLogText(std::current_exception()) + "); a sign-out deletes them");
  }
  return keychain;
}

// The file store is built before the probe because it ends up either as the only store, as the
// primary, or as a secondary.
std::unique_ptr<KeyStoreSet> make(std::string_view service, const Report& report) {
  auto files = std::make_unique<FileKeyStore>(FileKeyStore::directoryFor(service));
  std::vector<std::unique_ptr<KeyStoring>> others;
  switch (probeSecretService(kProbeTimeoutMs)) {
    case SecretService::answers: break;
    case SecretService::absent: return std::make_unique<KeyStoreSet>(std::move(files), std::move(others));
    case SecretService::notAnswering:
      // The seconds in the message come from integer division: 5000 ms gives "5 seconds".
      throw KeyStoreError::keyringNotAnswering("the Secret Service did not answer within " +
                                               std::to_string(kProbeTimeoutMs / 1000) + " seconds");
  }

  auto keychain = std::make_unique<KeychainKeyStore>(std::string(service));
  const std::string folder = files->directory().string();
  const auto reportWithFolder = [&](const std::string& line) { report(line + " (" + folder + ")"); };
  // Comparing addresses tells which of the two stores moveIntoKeychain returned. The returned one
  // becomes the primary, and the other is kept so deletions still reach it.
  if (&moveIntoKeychain(*files, *keychain, reportWithFolder) == files.get()) {
    others.push_back(std::move(keychain));
    return std::make_unique<KeyStoreSet>(std::move(files), std::move(others));
  }
  others.push_back(std::move(files));
  return std::make_unique<KeyStoreSet>(std::move(keychain), std::move(others));
}

std::unique_ptr<KeyStoreSet> make() {
  return make(serviceName(bundle::kIdentifier),
              [](const std::string& line) { log::warning(log::domain::platform, line); });
}

// The lock file sits beside the file store's tokens file whichever store is in use. No bus is
// probed here.
std::shared_ptr<SessionRefreshLock> sessionRefreshLock() {
  return std::make_shared<FileSessionRefreshLock>(
      FileKeyStore(FileKeyStore::directoryFor(serviceName(bundle::kIdentifier))).tokensFile());
}

// A known record picks its store directly, with no probe. For keyring, the file store is kept as a
// secondary so deletions also clear it.
DeviceRevoker::KeptStore makeForRevoke(std::string_view slot, std::optional<KeptIn> in) {
  const std::string service = serviceName(bundle::kIdentifier) + "." + std::string(slot);
  if (in == KeptIn::files) return {KeptIn::files, std::make_shared<FileKeyStore>(FileKeyStore::directoryFor(service))};
  if (in == KeptIn::keyring) {
    std::vector<std::unique_ptr<KeyStoring>> others;
    others.push_back(std::make_unique<FileKeyStore>(FileKeyStore::directoryFor(service)));
    return {KeptIn::keyring,
            std::make_shared<KeyStoreSet>(std::make_unique<KeychainKeyStore>(service), std::move(others))};
  }
  // When no record says where the secrets are, the store is chosen by make(), which may probe,
  // move secrets and throw as make() does.
  std::shared_ptr<KeyStoreSet> chosen =
      make(service, [](const std::string& line) { log::warning(log::domain::platform, line); });
  // Whether the keyring was chosen is told by the primary's dynamic type.
  const bool keyring = dynamic_cast<KeychainKeyStore*>(&chosen->primary()) != nullptr;
  // With KeptIn::either, empty files without an answering keyring are no evidence: the keyring
  // might hold the secrets. The call throws instead of answering "files".
  if (in == KeptIn::either && !keyring && !chosen->loadDeviceKey() && !chosen->loadDeviceTokens()) {
    throw KeyStoreError::unexpectedStatus(
        0,
        "no Secret Service answered, and the files hold nothing: the keyring may hold this device's key and session");
  }
  return {keyring ? KeptIn::keyring : KeptIn::files, std::move(chosen)};
}

}  // namespace bv::KeyStoreFactory
