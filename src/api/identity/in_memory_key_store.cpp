/*
 * Implements every KeyStoring operation on two optional fields, each call under the object's
 * mutex. Loads return copies, saves overwrite whatever was held, and deletes empty the field.
 */
#include "api/identity/in_memory_key_store.h"

namespace bv {

std::optional<std::string> InMemoryKeyStore::loadDeviceKey() {
  std::lock_guard guard(lock_);
  return key_;
}

void InMemoryKeyStore::saveDeviceKey(std::string_view bytes) {
  std::lock_guard guard(lock_);
  key_ = std::string(bytes);
}

void InMemoryKeyStore::deleteDeviceKey() {
  std::lock_guard guard(lock_);
  key_.reset();
}

std::optional<DeviceTokens> InMemoryKeyStore::loadDeviceTokens() {
  std::lock_guard guard(lock_);
  return tokens_;
}

void InMemoryKeyStore::saveDeviceTokens(const DeviceTokens& tokens) {
  std::lock_guard guard(lock_);
  tokens_ = tokens;
}

void InMemoryKeyStore::deleteDeviceTokens() {
  std::lock_guard guard(lock_);
  tokens_.reset();
}

}  // namespace bv
