/*
 * Wraps a primary key store and any number of secondary ones behind the KeyStoring interface.
 * Loads and saves go to the primary alone. Each deletion runs on the primary and then on every
 * secondary in order.
 */
#include "platform/linux/secret/key_store_set.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include "core/concurrency/cancelled.h"

namespace bv {

KeyStoreSet::KeyStoreSet(std::unique_ptr<KeyStoring> primary, std::vector<std::unique_ptr<KeyStoring>> others)
    : primary_(std::move(primary)), others_(std::move(others)) {
  // Rejected here because every forwarding method dereferences primary_ without a check.
  if (!primary_) throw std::invalid_argument("a key store set needs a primary store");
}

std::optional<std::string> KeyStoreSet::loadDeviceKey() { return primary_->loadDeviceKey(); }

void KeyStoreSet::saveDeviceKey(std::string_view bytes) { primary_->saveDeviceKey(bytes); }

void KeyStoreSet::deleteDeviceKey() { deleteEverywhere(&KeyStoring::deleteDeviceKey); }

std::optional<DeviceTokens> KeyStoreSet::loadDeviceTokens() { return primary_->loadDeviceTokens(); }

void KeyStoreSet::saveDeviceTokens(const DeviceTokens& tokens) { primary_->saveDeviceTokens(tokens); }

void KeyStoreSet::deleteDeviceTokens() { deleteEverywhere(&KeyStoring::deleteDeviceTokens); }

// Cancelled escapes at once and skips the stores not yet tried. Any other error is held until
// every store has been tried, then the first one is rethrown.
void KeyStoreSet::deleteEverywhere(void (KeyStoring::*remove)()) {
  std::exception_ptr failure;
  const auto attempt = [&](KeyStoring& store) {
    try {
      (store.*remove)();
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // The first failure is reported; the other stores are still tried.
      if (!failure) failure = std::current_exception();
    }
  };
  attempt(*primary_);
  for (const auto& other : others_) attempt(*other);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace bv
