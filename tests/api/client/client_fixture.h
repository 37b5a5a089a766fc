#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "api/client/api_client.h"
#include "api/client/fake_transport.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/key_store_error.h"
#include "core/json/write.h"

namespace bv::test {

// A device session named by its letter: tokens "access-<x>" / "refresh-<x>".
inline DeviceTokens session(const std::string& letter, const std::string& deviceId = "dev-1") {
  return DeviceTokens{deviceId,       "ws-1", "acme", "access-" + letter, "2030-01-01T00:00:00Z", "refresh-" + letter,
                      TokenType::dpop};
}

inline std::string tokensJSON(const DeviceTokens& tokens) { return json::write(encode(tokens)); }

// An in-memory store whose calls can be made to fail, one switch per call.
class SwitchableKeyStore final : public KeyStoring {
 public:
  std::atomic<bool> failLoadTokens{false};
  std::atomic<bool> keyringLocked{false};
  std::atomic<bool> failSaveTokens{false};
  std::atomic<bool> failDeleteKey{false};
  std::atomic<bool> failDeleteTokens{false};
  std::atomic<int> keyLoads{0};
  std::atomic<int> tokenLoads{0};

  std::optional<std::string> loadDeviceKey() override {
    ++keyLoads;
    return inner.loadDeviceKey();
  }
  void saveDeviceKey(std::string_view bytes) override { inner.saveDeviceKey(bytes); }
  void deleteDeviceKey() override {
    if (failDeleteKey) throw KeyStoreError::unexpectedStatus(-25300);
    inner.deleteDeviceKey();
  }
  std::optional<DeviceTokens> loadDeviceTokens() override {
    ++tokenLoads;
    if (failLoadTokens) throw KeyStoreError::corruptData();
    if (keyringLocked) throw KeyStoreError::keyringLocked("dismissed");
    return inner.loadDeviceTokens();
  }
  void saveDeviceTokens(const DeviceTokens& tokens) override {
    if (failSaveTokens) throw KeyStoreError::unexpectedStatus(-25299);
    inner.saveDeviceTokens(tokens);
  }
  void deleteDeviceTokens() override {
    if (failDeleteTokens) throw KeyStoreError::unexpectedStatus(-25244);
    inner.deleteDeviceTokens();
  }

  InMemoryKeyStore inner;
};

// A client over a fake transport and a store, paired with session "a" unless
// a test says otherwise.
class ClientFixture : public ::testing::Test {
 protected:
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<SwitchableKeyStore> store = std::make_shared<SwitchableKeyStore>();
  std::unique_ptr<APIClient> client;

  void SetUp() override { start(session("a")); }

  // A new client whose store holds `saved` (none: unpaired).
  void start(std::optional<DeviceTokens> saved) {
    client.reset();
    store->inner.deleteDeviceTokens();
    if (saved) store->inner.saveDeviceTokens(*saved);
    client = std::make_unique<APIClient>(std::string(kBaseURL), transport, store, "9.9.9-test");
  }

  // The refresh rotates session "from" to session "to".
  void scriptRefresh(const std::string& to) {
    transport->script("POST session/refresh", jsonAnswer(200, tokensJSON(session(to))));
  }

  std::string header(std::size_t request, const std::string& name) const {
    const auto all = transport->requests();
    if (request >= all.size()) return "<no request>";
    const auto found = all[request].headers.find(name);
    return found == all[request].headers.end() ? "<absent>" : found->second;
  }
};

// The APIError a call throws; a test failure when it throws none or another type.
template <class F>
APIError apiErrorOf(F&& call) {
  try {
    call();
  } catch (const APIError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "threw another error: " << e.what();
    return APIError::http(-1, std::nullopt);
  }
  ADD_FAILURE() << "did not throw";
  return APIError::http(-1, std::nullopt);
}

}  // namespace bv::test
