#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/records/pairing_records.h"

namespace bv {

// Where this computer's two secrets live between launches: the device key
// (its raw 32-byte private scalar, opaque to the store) and the device
// session. Every requirement may throw: KeyStoreError, or the file system's
// or JSON encoder's error unchanged. Loading what is not stored gives none;
// deleting what is not stored succeeds.
class KeyStoring {
 public:
  virtual ~KeyStoring() = default;

  virtual std::optional<std::string> loadDeviceKey() = 0;
  virtual void saveDeviceKey(std::string_view bytes) = 0;
  virtual void deleteDeviceKey() = 0;

  virtual std::optional<DeviceTokens> loadDeviceTokens() = 0;
  virtual void saveDeviceTokens(const DeviceTokens& tokens) = 0;
  virtual void deleteDeviceTokens() = 0;

  // Deletes the key, then the tokens; a failure ends it and is passed on, so
  // the tokens stay when the key could not be deleted.
  void deleteAll();
};

// The stored JSON form of the device session, shared by the persistent stores.
std::string encodeStoredDeviceTokens(const DeviceTokens& tokens);
// Stored bytes that do not decode as a device session throw KeyStoreError::corruptData.
DeviceTokens decodeStoredDeviceTokens(std::string_view bytes);

}  // namespace bv
