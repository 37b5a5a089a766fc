#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"

namespace bv {

// The key store of a launch before it is chosen: choosing can wait on a
// keyring daemon or its prompt, so it happens on a thread of its own while
// the app starts. Every call waits until the store is supplied, then goes to
// it; when choosing failed, every call throws that failure. A call still
// waiting when `stop` is requested (the app quits with the keyring's prompt
// left open) throws bv::Cancelled instead, and so does every later call
// that finds no store. Only worker threads may call it, as with any key
// store.
class PendingKeyStore final : public KeyStoring {
 public:
  explicit PendingKeyStore(std::stop_token stop = {});

  // The first of supply() and fail() counts; later ones are ignored.
  void supply(std::shared_ptr<KeyStoring> store);
  void fail(std::exception_ptr failure);
  // The keyring has not answered within its wait and is asked again: until
  // the store is supplied (or fails), every call throws
  // KeyStoreError::keyringNotAnswering at once instead of waiting.
  void notAnsweringYet();

  std::optional<std::string> loadDeviceKey() override;
  void saveDeviceKey(std::string_view bytes) override;
  void deleteDeviceKey() override;

  std::optional<DeviceTokens> loadDeviceTokens() override;
  void saveDeviceTokens(const DeviceTokens& tokens) override;
  void deleteDeviceTokens() override;

 private:
  // Waits for the store; throws the failure instead when there is one, and
  // bv::Cancelled on the stop.
  KeyStoring& chosen();
  void settle(std::shared_ptr<KeyStoring> store, std::exception_ptr failure);

  const std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any settled_;
  std::shared_ptr<KeyStoring> store_;
  std::exception_ptr failure_;
  bool notAnswering_ = false;
};

}  // namespace bv
