/*
 * Declares a KeyStoring that holds the key and the session as optional members, where none means
 * nothing is stored.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"

namespace bv {

// Keeps both secrets in this object only; nothing fails.
class InMemoryKeyStore : public KeyStoring {
 public:
  std::optional<std::string> loadDeviceKey() override;
  void saveDeviceKey(std::string_view bytes) override;
  void deleteDeviceKey() override;

  std::optional<DeviceTokens> loadDeviceTokens() override;
  void saveDeviceTokens(const DeviceTokens& tokens) override;
  void deleteDeviceTokens() override;

 private:
  // Held by every operation, so calls from different threads never interleave on the two fields.
  std::mutex lock_;
  std::optional<std::string> key_;
  std::optional<DeviceTokens> tokens_;
};

}  // namespace bv
