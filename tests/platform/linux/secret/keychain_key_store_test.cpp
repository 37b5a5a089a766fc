#include "platform/linux/secret/keychain_key_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/identity/key_store_error.h"
#include "keyring_fixture.h"

using namespace bv;
namespace fs = std::filesystem;

namespace {

// Writes an item the way another copy of the program would, bypassing the
// store's encoding.
void storeRawItem(const std::string& service, const char* account, const std::string& bytes) {
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.brivanta.mac.GenericPassword";
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GError* error = nullptr;
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error, "service",
                                    service.c_str(), "account", account, nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
}

DeviceTokens sampleTokens(std::string access) {
  return DeviceTokens{"dev_1", "ws_1", "acme", std::move(access), "2026-01-02T03:04:05Z", "ref-1", TokenType::dpop};
}

class KeychainKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::Keyring::shared().ready)
        << "gnome-keyring-daemon did not start: " << test::Keyring::shared().bus.log();
  }
  // A service of its own per test, so tests do not see each other's items.
  KeychainKeyStore store{std::string("com.example.test.") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

}  // namespace

TEST_F(KeychainKeyStoreTest, SavesReplacesLoadsAndDeletes) {
  EXPECT_FALSE(store.loadDeviceKey());
  EXPECT_FALSE(store.loadDeviceTokens());
  store.deleteDeviceKey();
  store.deleteAll();

  const std::string first("\x00\x01\x02 first key bytes \xff", 21);
  store.saveDeviceKey(first);
  EXPECT_EQ(store.loadDeviceKey(), first);
  store.saveDeviceKey("second");
  EXPECT_EQ(store.loadDeviceKey(), "second");

  store.saveDeviceTokens(sampleTokens("a1"));
  store.saveDeviceTokens(sampleTokens("a2"));
  EXPECT_EQ(store.loadDeviceTokens(), sampleTokens("a2"));

  store.deleteDeviceTokens();
  EXPECT_FALSE(store.loadDeviceTokens());
  EXPECT_EQ(store.loadDeviceKey(), "second");
  store.saveDeviceTokens(sampleTokens("a3"));
  store.deleteAll();
  EXPECT_FALSE(store.loadDeviceKey());
  EXPECT_FALSE(store.loadDeviceTokens());
}

TEST_F(KeychainKeyStoreTest, ItemsBelongToTheirService) {
  KeychainKeyStore other(store.service() + ".other");
  store.saveDeviceKey("mine");
  EXPECT_FALSE(other.loadDeviceKey());
  other.deleteAll();
  EXPECT_EQ(store.loadDeviceKey(), "mine");
  store.deleteAll();
}

TEST_F(KeychainKeyStoreTest, TokensThatDoNotDecodeAreCorrupt) {
  for (
      const char* junk : {
          R"({"deviceId":"d","workspaceId":"w","workspaceSlug":"s","accessToken":"a","accessTokenExpiresAt":"e","refreshToken":"r","tokenType":"Bearer"})",
          R"({"deviceId":"d","workspaceId":"w","workspaceSlug":"s","accessToken":"a","accessTokenExpiresAt":"e","tokenType":"DPoP"})",
          "not json",
      }) {
    storeRawItem(store.service(), "device-tokens", junk);
    try {
      store.loadDeviceTokens();
      ADD_FAILURE() << junk;
    } catch (const KeyStoreError& error) {
      EXPECT_EQ(error.kind(), KeyStoreError::Case::corruptData);
    }
  }
  store.deleteAll();
}

namespace {

// Runs `call` and expects it to fail as a key store error of `kind` whose
// detail says `cause`; `what` names the call in the failure message.
void expectStoreFailure(const std::function<void()>& call, const std::string& what, KeyStoreError::Case kind,
                        const std::string& cause) {
  try {
    call();
    ADD_FAILURE() << what << " did not fail";
  } catch (const KeyStoreError& error) {
    EXPECT_EQ(error.kind(), kind) << what;
    EXPECT_NE(error.detail().find(cause), std::string::npos) << what << ": " << error.detail();
  }
}

}  // namespace

// Without a default keyring saving asks for a new one; nothing here can show
// that prompt (the first-use test answers it), so saving fails and says why.
TEST_F(KeychainKeyStoreTest, WithoutADefaultKeyringWhoseCreationIsRefusedSavingFailsAndSaysWhy) {
  const test::WithoutDefaultKeyring noDefault;
  expectStoreFailure([&] { store.saveDeviceKey("key"); }, "saving the key", KeyStoreError::Case::noKeyring,
                     "new keyring was dismissed");
  expectStoreFailure([&] { store.saveDeviceTokens(sampleTokens("a1")); }, "saving the tokens",
                     KeyStoreError::Case::noKeyring, "new keyring was dismissed");
  // What is not stored still reads as absent and deletes as done.
  EXPECT_FALSE(store.loadDeviceKey());
  store.deleteAll();
}

TEST_F(KeychainKeyStoreTest, ALockedKeyringWhosePromptIsDismissedFailsEveryCallInsteadOfLookingEmpty) {
  store.saveDeviceKey("key");
  store.saveDeviceTokens(sampleTokens("a1"));
  // Locked a second or more after its last write, the daemon's keyring no
  // longer lists its locked items in a search at all, as a keyring locked
  // for a while (a screen lock, a new login) does; without the pause the
  // test would meet that case only now and then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  {
    const test::LockedDefaultKeyring locked;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"loading the key", [&] { store.loadDeviceKey(); }},
        {"loading the tokens", [&] { store.loadDeviceTokens(); }},
        {"saving the key", [&] { store.saveDeviceKey("other"); }},
        {"deleting the key", [&] { store.deleteDeviceKey(); }},
        {"deleting the tokens", [&] { store.deleteDeviceTokens(); }},
    };
    for (const auto& [what, call] : calls) expectStoreFailure(call, what, KeyStoreError::Case::keyringLocked, "locked");
  }
  EXPECT_EQ(store.loadDeviceKey(), "key");
  EXPECT_EQ(store.loadDeviceTokens(), sampleTokens("a1"));
  store.deleteAll();
}

// Locked is not missing: a service with nothing stored reads as none while
// the keyring is open, but as locked while it stays locked, since its items
// may be there unseen.
TEST_F(KeychainKeyStoreTest, NothingStoredReadsAsNoneOnlyWhileTheKeyringIsOpen) {
  EXPECT_FALSE(store.loadDeviceTokens());
  EXPECT_FALSE(store.loadDeviceKey());
  {
    const test::LockedDefaultKeyring locked;
    expectStoreFailure([&] { store.loadDeviceTokens(); }, "loading tokens never stored",
                       KeyStoreError::Case::keyringLocked, "locked");
    expectStoreFailure([&] { store.loadDeviceKey(); }, "loading a key never stored", KeyStoreError::Case::keyringLocked,
                       "locked");
  }
  EXPECT_FALSE(store.loadDeviceTokens());
}
