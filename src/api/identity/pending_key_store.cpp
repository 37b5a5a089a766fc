/*
 * Holds key-store calls until another thread picks the store. supply() or fail() settles it once
 * under the mutex and wakes every waiter, and each KeyStoring call goes through chosen(), which
 * waits on the condition variable with the stop token. notAnsweringYet() only raises a flag that
 * also wakes waiters, so they throw at once instead of waiting.
 */
#include "api/identity/pending_key_store.h"

#include <stdexcept>
#include <utility>

#include "api/identity/key_store_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

PendingKeyStore::PendingKeyStore(std::stop_token stop) : stop_(std::move(stop)) {}

void PendingKeyStore::supply(std::shared_ptr<KeyStoring> store) {
  if (!store) throw std::invalid_argument("a pending key store needs a store");
  settle(std::move(store), nullptr);
}

void PendingKeyStore::fail(std::exception_ptr failure) {
  if (!failure) throw std::invalid_argument("a pending key store's failure needs an error");
  settle(nullptr, std::move(failure));
}

void PendingKeyStore::notAnsweringYet() {
  {
    std::lock_guard lock(mutex_);
    notAnswering_ = true;
  }
  settled_.notify_all();
}

void PendingKeyStore::settle(std::shared_ptr<KeyStoring> store, std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    // The first settlement wins: once a store or a failure is set, later calls return unchanged,
    // so store_ never changes after it is set.
    if (store_ || failure_) return;
    store_ = std::move(store);
    failure_ = std::move(failure);
  }
  settled_.notify_all();
}

KeyStoring& PendingKeyStore::chosen() {
  std::unique_lock lock(mutex_);
  // The wait gives false only when stop is requested and none of the three conditions holds, so a
  // store already present is still returned after a stop.
  if (!settled_.wait(lock, stop_, [this] { return store_ || failure_ || notAnswering_; })) throw Cancelled{};
  if (failure_) std::rethrow_exception(failure_);
  // Reached only when notAnswering_ is set and nothing has settled; the flag is never cleared, but
  // a later supply puts store_ first.
  if (!store_) throw KeyStoreError::keyringNotAnswering("the keyring has not answered yet");
  // Set once and never replaced: safe to use without the lock.
  return *store_;
}

std::optional<std::string> PendingKeyStore::loadDeviceKey() { return chosen().loadDeviceKey(); }

void PendingKeyStore::saveDeviceKey(std::string_view bytes) { chosen().saveDeviceKey(bytes); }

void PendingKeyStore::deleteDeviceKey() { chosen().deleteDeviceKey(); }

std::optional<DeviceTokens> PendingKeyStore::loadDeviceTokens() { return chosen().loadDeviceTokens(); }

void PendingKeyStore::saveDeviceTokens(const DeviceTokens& tokens) { chosen().saveDeviceTokens(tokens); }

void PendingKeyStore::deleteDeviceTokens() { chosen().deleteDeviceTokens(); }

}  // namespace bv
