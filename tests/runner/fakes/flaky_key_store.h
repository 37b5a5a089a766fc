/*
 * Wraps an in-memory key store so that a test can make it fail on demand. While locked is set,
 * every load and delete throws a keyring-locked error, and each fail flag makes only its own
 * deletion throw a status error. Saves always pass through, so a locked store still keeps what is
 * saved.
 */
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "api/identity/in_memory_key_store.h"
#include "api/identity/key_store_error.h"

namespace bv::test {

// Keeps both secrets in memory; either deletion can be made to fail, and
// loads can meet a keyring that stays locked.
class FlakyKeyStore final : public KeyStoring {
 public:
  // Atomic so a test can flip the flags while runner threads call in.
  std::atomic<bool> failKeyDeletion{false};
  std::atomic<bool> failTokenDeletion{false};
  std::atomic<bool> locked{false};
  std::atomic<int> tokenLoads{0};

  std::optional<std::string> loadDeviceKey() override {
    if (locked) throw KeyStoreError::keyringLocked("the unlock prompt was dismissed");
    return inner_.loadDeviceKey();
  }
  void saveDeviceKey(std::string_view bytes) override { inner_.saveDeviceKey(bytes); }
  void deleteDeviceKey() override {
    if (locked) throw KeyStoreError::keyringLocked("the unlock prompt was dismissed");
    // The lock is checked first, so a locked store reports the lock even when this flag is also
    // set.
    if (failKeyDeletion) throw KeyStoreError::unexpectedStatus(-25308, "the keyring is locked");
    inner_.deleteDeviceKey();
  }
  std::optional<DeviceTokens> loadDeviceTokens() override {
    // Counted before the lock check, so a load refused by the lock still shows in the count.
    ++tokenLoads;
    if (locked) throw KeyStoreError::keyringLocked("the unlock prompt was dismissed");
    return inner_.loadDeviceTokens();
  }
  void saveDeviceTokens(const DeviceTokens& tokens) override { inner_.saveDeviceTokens(tokens); }
  void deleteDeviceTokens() override {
    if (locked) throw KeyStoreError::keyringLocked("the unlock prompt was dismissed");
    if (failTokenDeletion) throw KeyStoreError::unexpectedStatus(-25308, "the keyring is locked");
    inner_.deleteDeviceTokens();
  }

 private:
  InMemoryKeyStore inner_;
};

}  // namespace bv::test
