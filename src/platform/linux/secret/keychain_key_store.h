#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"

namespace bv {

// The device key and session as two items of the user's Secret Service
// (the desktop keyring), told apart by their "service" and "account"
// attributes: "device-key" and "device-tokens". Saving replaces the item's
// secret, in the default keyring; every call unlocks the default keyring
// first, since a locked one may hide its items. Saving without any keyring
// has the service make the default one, which asks the user for its
// password. A keyring that stays locked (its unlock prompt dismissed) throws
// KeyStoreError::keyringLocked, whether or not its items show: a locked item
// never reads as absent nor is passed over by a deletion. No keyring made
// (that prompt dismissed) throws KeyStoreError::noKeyring; other service
// failures KeyStoreError::unexpectedStatus with the service's error code.
// No lock is taken, the
// service serialises calls; every call may prompt, so none belongs on the
// main thread.
class KeychainKeyStore final : public KeyStoring {
 public:
  // Touches nothing until used.
  explicit KeychainKeyStore(std::string service);

  const std::string& service() const { return service_; }

  std::optional<std::string> loadDeviceKey() override;
  void saveDeviceKey(std::string_view bytes) override;
  void deleteDeviceKey() override;

  std::optional<DeviceTokens> loadDeviceTokens() override;
  void saveDeviceTokens(const DeviceTokens& tokens) override;
  void deleteDeviceTokens() override;

 private:
  std::optional<std::string> load(const char* account) const;
  void save(const char* account, const char* label, std::string_view bytes) const;
  void remove(const char* account) const;

  const std::string service_;
};

}  // namespace bv
