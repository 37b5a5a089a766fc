#include <gtest/gtest.h>

#include <string>

#include "api/identity/key_store_error.h"
#include "keyring_fixture.h"
#include "platform/linux/secret/keychain_key_store.h"

using namespace bv;

namespace {

// A desktop whose keyring daemon runs but has never made a keyring: a new
// account, a window manager without a login keyring, a keyring deleted by
// hand. The first save asks the user for a new keyring's password.
class KeyringFirstUse : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring = test::Keyring::of(test::Keyring::Kind::withoutKeyrings);
    if (!keyring) GTEST_SKIP() << "this process's keyring daemon already has a keyring; run the test alone";
    ASSERT_TRUE(keyring->ready) << "gnome-keyring-daemon did not start: " << keyring->bus.log();
    ASSERT_EQ(test::KeyringControl(keyring->bus.address()).defaultKeyring(), "/");
  }

  test::Keyring* keyring = nullptr;
  KeychainKeyStore store{"com.example.test.first-use"};
};

}  // namespace

TEST_F(KeyringFirstUse, SavingCreatesTheKeyringThroughItsPromptAndRefusingItFailsClearly) {
  EXPECT_FALSE(store.loadDeviceKey());
  store.deleteDeviceTokens();

  gcr_mock_prompter_expect_password_cancel();
  try {
    store.saveDeviceKey("key");
    ADD_FAILURE() << "saving succeeded though the new keyring's prompt was dismissed";
  } catch (const KeyStoreError& error) {
    // Told apart from other failures: the app asks to create a keyring.
    EXPECT_EQ(error.kind(), KeyStoreError::Case::noKeyring);
    EXPECT_NE(error.detail().find("dismissed"), std::string::npos) << error.detail();
  }
  EXPECT_EQ(test::KeyringControl(keyring->bus.address()).defaultKeyring(), "/");

  keyring->answeringTheNewKeyringsPrompt("new keyring password", [&] { store.saveDeviceKey("key"); });
  EXPECT_NE(test::KeyringControl(keyring->bus.address()).defaultKeyring(), "/");
  EXPECT_EQ(store.loadDeviceKey(), "key");
  // The keyring now exists: no further prompt.
  store.saveDeviceKey("second");
  EXPECT_EQ(store.loadDeviceKey(), "second");
  store.deleteAll();
  EXPECT_FALSE(store.loadDeviceKey());
}
