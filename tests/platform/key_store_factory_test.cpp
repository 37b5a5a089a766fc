/*
 * Tests how KeyStoreFactory picks a key store. It chooses a Secret Service keychain when one
 * answers on the session bus, and otherwise a file store under XDG_DATA_HOME; it also derives a
 * service name from a bundle identifier. ScopedEnv points XDG_DATA_HOME and
 * DBUS_SESSION_BUS_ADDRESS at test values for one scope. The running-service test depends on the
 * shared Keyring fixture, whose constructor sets the session bus address for the whole process.
 */
#include "platform/linux/secret/key_store_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/file_key_store.h"
#include "keyring_fixture.h"
#include "platform/linux/secret/keychain_key_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Saves any earlier value before overwriting it so the destructor can restore it; a variable
  // that was unset is unset again rather than left empty.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Keeps the caller's pointer, so the name must outlive this object, as the string literals
  // passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(KeyStoreFactory, ServiceNameFollowsTheBundle) {
  EXPECT_EQ(KeyStoreFactory::serviceName("com.brivanta.mac"), "com.brivanta.mac.device-key");
  // An empty bundle gives the same name as the first case instead of a bare ".device-key".
  EXPECT_EQ(KeyStoreFactory::serviceName(""), "com.brivanta.mac.device-key");
  EXPECT_EQ(KeyStoreFactory::serviceName("org.example.beta"), "org.example.beta.device-key");
}

TEST(KeyStoreFactory, WithoutASecretServiceTheFileStoreIsChosen) {
  test::TempDir temp;
  ScopedEnv dataHome("XDG_DATA_HOME", temp.path().string());
  const test::DBusTestBus emptyBus;
  // Two ways of having no service: an address whose socket file does not exist, and a live bus on
  // which nothing answers as the Secret Service.
  for (const std::string& address : {"unix:path=" + (temp.path() / "no-bus").string(), emptyBus.address()}) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_FALSE(KeyStoreFactory::hasSecretService()) << address;
    test::LogCapture logged;
    const auto store = KeyStoreFactory::make();
    // Exactly one platform message is expected, and it must say why the file store was chosen.
    EXPECT_THAT(logged.messages(log::domain::platform),
                testing::ElementsAre(testing::AllOf(testing::StartsWith("no Secret Service answers ("),
                                                    testing::EndsWith("kept in owner-only files instead"))));
    const auto* file = dynamic_cast<const FileKeyStore*>(store.get());
    ASSERT_NE(file, nullptr) << address;
    // The file store lives under the data home set above, in a folder named after the service.
    EXPECT_EQ(file->directory(), temp.path() / "Brivanta" / "device-store" / "com.brivanta.mac.device-key");
  }
}

TEST(KeyStoreFactory, ARunningSecretServiceIsChosen) {
  ASSERT_TRUE(test::Keyring::shared().ready) << test::Keyring::shared().bus.log();
  EXPECT_TRUE(KeyStoreFactory::hasSecretService());
  const auto store = KeyStoreFactory::make();
  const auto* keychain = dynamic_cast<const KeychainKeyStore*>(store.get());
  ASSERT_NE(keychain, nullptr);
  EXPECT_EQ(keychain->service(), "com.brivanta.mac.device-key");
}
