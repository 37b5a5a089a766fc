/*
 * Tests how KeyStoreFactory picks where a device's key and tokens live. It uses a Secret Service
 * keychain when one answers and a file store otherwise; the files' secrets move into the keychain,
 * and the file store stays as a second store for sign-out. It also covers makeForRevoke, which
 * follows what a device's record says, and KeyStoreSet, which deletes from every store but loads
 * and saves through the first. ScopedEnv points XDG_DATA_HOME and DBUS_SESSION_BUS_ADDRESS at a
 * temporary folder and a test bus for one scope. FailingKeyStore throws on chosen call kinds and
 * records every call, and Reports collects the lines a factory reports.
 */
#include "platform/linux/secret/key_store_factory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/identity/file_key_store.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/key_store_error.h"
#include "keyring_fixture.h"
#include "platform/linux/secret/key_store_set.h"
#include "platform/linux/secret/keychain_key_store.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A third setenv argument of 1 overwrites any value already set, so the old value is saved first
  // for the destructor.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back the saved value, or unsets the variable when there was none, so later tests see the
  // environment as it was. name_ is the caller's pointer, not a copy; every use here passes a
  // literal.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The tokens differ only in their access token, which the cases use to tell which source won.
DeviceTokens sampleTokens(std::string access) {
  return DeviceTokens{"dev_1", "ws_1", "acme", std::move(access), "2026-01-02T03:04:05Z", "ref-1", TokenType::dpop};
}

// The two secrets of one store, as loaded.
struct Held {
  std::optional<std::string> key;
  std::optional<DeviceTokens> tokens;
  bool operator==(const Held&) const = default;
};

Held held(KeyStoring& store) { return {store.loadDeviceKey(), store.loadDeviceTokens()}; }

// An absent part is left untouched, not deleted, so a Held of nullopt means nothing was put.
void put(KeyStoring& store, const Held& secrets) {
  if (secrets.key) store.saveDeviceKey(*secrets.key);
  if (secrets.tokens) store.saveDeviceTokens(*secrets.tokens);
}

// A store whose every call of the chosen kinds fails; it lists its calls.
class FailingKeyStore final : public InMemoryKeyStore {
 public:
  bool failLoads = false;
  bool failSaves = false;
  bool failDeletes = false;
  std::vector<std::string> calls;

  std::optional<std::string> loadDeviceKey() override {
    check("load key", failLoads);
    return InMemoryKeyStore::loadDeviceKey();
  }
  void saveDeviceKey(std::string_view bytes) override {
    check("save key", failSaves);
    InMemoryKeyStore::saveDeviceKey(bytes);
  }
  void deleteDeviceKey() override {
    check("delete key", failDeletes);
    InMemoryKeyStore::deleteDeviceKey();
  }
  std::optional<DeviceTokens> loadDeviceTokens() override {
    check("load tokens", failLoads);
    return InMemoryKeyStore::loadDeviceTokens();
  }
  void saveDeviceTokens(const DeviceTokens& tokens) override {
    check("save tokens", failSaves);
    InMemoryKeyStore::saveDeviceTokens(tokens);
  }
  void deleteDeviceTokens() override {
    check("delete tokens", failDeletes);
    InMemoryKeyStore::deleteDeviceTokens();
  }

 private:
  // The call is recorded before the throw, so calls also lists attempts that failed. Tests later
  // search the reports for this message text.
  void check(const std::string& call, bool fail) {
    calls.push_back(call);
    if (fail) throw KeyStoreError::unexpectedStatus(2, "the keyring is locked");
  }
};

// The lines a factory reported.
struct Reports {
  std::vector<std::string> lines;
  // The sink captures this, so the Reports must outlive every use of the sink.
  KeyStoreFactory::Report sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

}  // namespace

TEST(KeyStoreFactory, ServiceNameFollowsTheBundle) {
  EXPECT_EQ(KeyStoreFactory::serviceName("com.brivanta.mac"), "com.brivanta.mac.device-key");
  // An empty bundle falls back to com.brivanta.mac, giving the same name as the first line.
  EXPECT_EQ(KeyStoreFactory::serviceName(""), "com.brivanta.mac.device-key");
  EXPECT_EQ(KeyStoreFactory::serviceName("org.example.beta"), "org.example.beta.device-key");
}

TEST(KeyStoreFactory, WithoutASecretServiceTheFileStoreIsChosen) {
  test::TempDir temp;
  ScopedEnv dataHome("XDG_DATA_HOME", temp.path().string());
  const test::DBusTestBus emptyBus;
  // Neither a socket where nothing listens nor a bus with no Secret Service on it counts as having
  // one.
  for (const std::string& address : {"unix:path=" + (temp.path() / "no-bus").string(), emptyBus.address()}) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_FALSE(KeyStoreFactory::hasSecretService()) << address;
    const auto store = KeyStoreFactory::make();
    EXPECT_TRUE(store->others().empty()) << address;
    const auto* file = dynamic_cast<const FileKeyStore*>(&store->primary());
    ASSERT_NE(file, nullptr) << address;
    // The folder is XDG_DATA_HOME, then Brivanta/device-store, then the service name.
    EXPECT_EQ(file->directory(), temp.path() / "Brivanta" / "device-store" / "com.brivanta.mac.device-key");
  }
}

// A Secret Service that is there but does not answer in time (a busy login)
// is not known yet, never absent: the files are not taken in its place.
TEST(KeyStoreFactory, ASecretServiceThatDoesNotAnswerInTimeIsNotKnownYet) {
  const test::DBusTestBus bus;
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // The service's calls wait in a context nothing runs.
  GMainContext* stalled = g_main_context_new();
  g_main_context_push_thread_default(stalled);
  GError* error = nullptr;
  // The connection is created while stalled is the thread default, so it hands incoming method
  // calls to that context. Nothing ever iterates that context, so the probe's call gets no answer.
  GDBusConnection* service = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Secret.Service'>"
      "<property name='Collections' type='ao' access='read'/></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable kNoAnswers{};
  ASSERT_GT(g_dbus_connection_register_object(service, "/org/freedesktop/secrets", node->interfaces[0], &kNoAnswers,
                                              nullptr, nullptr, nullptr),
            0u);
  // Owning org.freedesktop.secrets makes the service look present on the bus.
  GVariant* owned = g_dbus_connection_call_sync(
      service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  // Popped once the connection exists, so later calls on this thread use the usual default
  // context.
  g_main_context_pop_thread_default(stalled);

  EXPECT_EQ(KeyStoreFactory::probeSecretService(200), KeyStoreFactory::SecretService::notAnswering);

  // Closing the connection gives up the name, so the same probe then finds no owner and reports
  // absent.
  g_dbus_connection_close_sync(service, nullptr, nullptr);
  g_object_unref(service);
  g_dbus_node_info_unref(node);
  g_main_context_unref(stalled);
  EXPECT_EQ(KeyStoreFactory::probeSecretService(200), KeyStoreFactory::SecretService::absent);
}

// Without a Secret Service a kept device's record is trusted where it says
// its secrets are: a keyring that does not answer, or empty files where a
// record does not say which store, are not known now, never empty.
TEST(KeyStoreFactory, AKeptDevicesStoreIsTheOneItsRecordNamesAndAnUnansweredKeyringIsNoEmptyOne) {
  test::TempDir temp;
  ScopedEnv dataHome("XDG_DATA_HOME", temp.path().string());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());

  // With no record and no Secret Service, the file store is used and starts empty.
  const auto chosen = KeyStoreFactory::makeForRevoke("revoke-new", std::nullopt);
  EXPECT_EQ(chosen.in, KeptIn::files);
  EXPECT_FALSE(chosen.store->loadDeviceKey().has_value());

  // A record naming the keyring keeps the keyring store even though the keyring cannot answer, so
  // loads throw instead of reading as empty.
  const auto keyring = KeyStoreFactory::makeForRevoke("revoke-k", KeptIn::keyring);
  EXPECT_EQ(keyring.in, KeptIn::keyring);
  EXPECT_THROW(keyring.store->loadDeviceTokens(), KeyStoreError);

  // With either and no files yet, the factory cannot tell where the secrets are and throws. Once a
  // key is saved to the files, either resolves to them.
  EXPECT_THROW(KeyStoreFactory::makeForRevoke("revoke-old", KeptIn::either), KeyStoreError);
  KeyStoreFactory::makeForRevoke("revoke-old", KeptIn::files).store->saveDeviceKey("kept key");
  const auto old = KeyStoreFactory::makeForRevoke("revoke-old", KeptIn::either);
  EXPECT_EQ(old.in, KeptIn::files);
  EXPECT_EQ(old.store->loadDeviceKey(), "kept key");
}

TEST(KeyStoreFactory, ARunningSecretServiceIsChosen) {
  ASSERT_TRUE(test::Keyring::shared().ready) << test::Keyring::shared().bus.log();
  EXPECT_TRUE(KeyStoreFactory::hasSecretService());
  const auto store = KeyStoreFactory::make();
  const auto* keychain = dynamic_cast<const KeychainKeyStore*>(&store->primary());
  ASSERT_NE(keychain, nullptr);
  EXPECT_EQ(keychain->service(), "com.brivanta.mac.device-key");
  // The file store of the same service stays within reach of a sign-out.
  ASSERT_EQ(store->others().size(), 1u);
  EXPECT_NE(dynamic_cast<const FileKeyStore*>(store->others()[0].get()), nullptr);
}

TEST(KeyStoreFactory, TheFilesSecretsMoveIntoTheKeychainAndTheFilesGo) {
  const DeviceTokens fresh = sampleTokens("fresh");
  const DeviceTokens old = sampleTokens("old");
  struct Case {
    const char* name;
    Held files;
    Held keychain;
    Held after;
  };
  // From these cases, tokens on disk mean a pairing, and the keychain then takes exactly the
  // disk's pair, key or no key. A key alone on disk moves in only when the keychain holds no
  // tokens.
  const Case cases[] = {
      {"nothing on disk", {}, {"old-key", old}, {"old-key", old}},
      {"a newer pairing on disk", {"new-key", fresh}, {"old-key", old}, {"new-key", fresh}},
      {"a session on disk without its key", {std::nullopt, fresh}, {"old-key", old}, {std::nullopt, fresh}},
      // A key that was never paired does not replace a pairing.
      {"only a key on disk, a session in the keychain", {"new-key", std::nullopt}, {"old-key", old}, {"old-key", old}},
      {"only a key on disk, none in the keychain", {"new-key", std::nullopt}, {}, {"new-key", std::nullopt}},
  };
  for (const auto& c : cases) {
    InMemoryKeyStore files;
    InMemoryKeyStore keychain;
    put(files, c.files);
    put(keychain, c.keychain);
    Reports reports;
    KeyStoring& used = KeyStoreFactory::moveIntoKeychain(files, keychain, reports.sink());
    // In every case the keychain is used, the files end up empty and nothing is reported.
    EXPECT_EQ(&used, &keychain) << c.name;
    EXPECT_EQ(held(keychain), c.after) << c.name;
    EXPECT_EQ(held(files), Held{}) << c.name;
    EXPECT_TRUE(reports.lines.empty()) << c.name;
  }
}

TEST(KeyStoreFactory, AMoveThatFailsKeepsUsingWhereTheSecretsAreAndSaysWhy) {
  struct Case {
    const char* name;
    bool failFileLoads;
    bool failKeychainSaves;
    bool failFileDeletes;
    bool usesFiles;
  };
  const Held onDisk{"new-key", sampleTokens("fresh")};
  // Unreadable files leave the keychain in use, a keychain that cannot store leaves the files in
  // use, and files that cannot be deleted leave the keychain in use.
  const Case cases[] = {
      {"the files cannot be read", true, false, false, false},
      {"the keychain cannot store", false, true, false, true},
      {"the files cannot be deleted", false, false, true, false},
  };
  for (const auto& c : cases) {
    FailingKeyStore files;
    InMemoryKeyStore keychain;
    put(files, onDisk);
    files.failLoads = c.failFileLoads;
    files.failDeletes = c.failFileDeletes;
    FailingKeyStore failingKeychain;
    failingKeychain.failSaves = c.failKeychainSaves;
    // The cast gives both branches of the conditional the same type, KeyStoring&.
    KeyStoring& target = c.failKeychainSaves ? static_cast<KeyStoring&>(failingKeychain) : keychain;
    Reports reports;
    KeyStoring& used = KeyStoreFactory::moveIntoKeychain(files, target, reports.sink());
    EXPECT_EQ(&used, c.usesFiles ? static_cast<KeyStoring*>(&files) : &target) << c.name;
    // Loads are allowed again so that held can read what stayed on disk.
    files.failLoads = false;
    EXPECT_EQ(held(files), onDisk) << c.name;  // nothing is lost
    ASSERT_EQ(reports.lines.size(), 1u) << c.name;
    EXPECT_NE(reports.lines[0].find("the keyring is locked"), std::string::npos) << c.name << ": " << reports.lines[0];
  }
}

TEST(KeyStoreSet, DeletingTriesEveryStoreAndPassesTheFirstFailureOn) {
  auto primary = std::make_unique<FailingKeyStore>();
  auto other = std::make_unique<FailingKeyStore>();
  primary->saveDeviceKey("key");
  other->saveDeviceKey("key");
  other->saveDeviceTokens(sampleTokens("a"));
  primary->failDeletes = true;
  auto* first = primary.get();
  auto* second = other.get();
  std::vector<std::unique_ptr<KeyStoring>> others;
  others.push_back(std::move(other));
  KeyStoreSet set(std::move(primary), std::move(others));

  EXPECT_THROW(set.deleteDeviceKey(), KeyStoreError);
  EXPECT_THROW(set.deleteDeviceTokens(), KeyStoreError);
  EXPECT_EQ(held(*second), Held{});
  // The primary shows one delete key and one delete tokens, and each throws there. The other store
  // is still emptied, so the failure is passed on only after every store was tried.
  EXPECT_EQ(first->calls, (std::vector<std::string>{"save key", "delete key", "delete tokens"}));

  // Loads and saves reach the first store only.
  first->failDeletes = false;
  set.saveDeviceTokens(sampleTokens("b"));
  EXPECT_EQ(set.loadDeviceTokens(), sampleTokens("b"));
  EXPECT_EQ(held(*second), Held{});
}

// A computer that ran once without a Secret Service kept its secrets in
// files; with the keyring back, they move in and a sign-out leaves none.
class KeyStoreFactoryMove : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::Keyring::shared().ready) << test::Keyring::shared().bus.log(); }
  // Removes both the keychain items and the files of this test's service, so no test sees
  // another's leftovers.
  void TearDown() override {
    keychain.deleteAll();
    files().deleteAll();
  }

  // directoryFor resolves under XDG_DATA_HOME, which dataHome has already set by the time this
  // runs.
  FileKeyStore files() const { return FileKeyStore(FileKeyStore::directoryFor(service)); }

  test::TempDir temp;
  // Member order matters: dataHome reads temp's path and keychain is built from service, so each
  // is declared after what it uses.
  ScopedEnv dataHome{"XDG_DATA_HOME", temp.path().string()};
  // Named after the running test, so each test has items of its own.
  const std::string service =
      std::string("com.example.move.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  KeychainKeyStore keychain{service};
  Reports reports;
};

TEST_F(KeyStoreFactoryMove, SecretsLeftInFilesMoveIntoTheKeyringAndSignOutLeavesNone) {
  FileKeyStore onDisk = files();
  put(onDisk, {"file-key", sampleTokens("from-file")});

  const auto store = KeyStoreFactory::make(service, reports.sink());
  EXPECT_TRUE(reports.lines.empty()) << reports.lines[0];
  EXPECT_NE(dynamic_cast<const KeychainKeyStore*>(&store->primary()), nullptr);
  // The file store's secrets now sit in the keychain items for the same service.
  EXPECT_EQ(held(keychain), (Held{"file-key", sampleTokens("from-file")}));
  EXPECT_FALSE(std::filesystem::exists(onDisk.directory() / "device-key.bin"));
  EXPECT_FALSE(std::filesystem::exists(onDisk.directory() / "device-tokens.json"));

  // Another copy wrote the files again; a sign-out deletes them as well.
  put(onDisk, {"file-key", sampleTokens("again")});
  store->deleteDeviceKey();
  store->deleteDeviceTokens();
  EXPECT_EQ(held(keychain), Held{});
  EXPECT_EQ(held(onDisk), Held{});
}

TEST_F(KeyStoreFactoryMove, AKeyringThatCannotStoreLeavesTheFilesInUseAndSignOutStillReachesBoth) {
  FileKeyStore onDisk = files();
  put(onDisk, {"file-key", sampleTokens("from-file")});
  keychain.saveDeviceTokens(sampleTokens("stale"));
  std::unique_ptr<KeyStoreSet> store;
  {
    // The default keyring is missing only while make runs. make's save into the keychain therefore
    // fails, while the deletes further down can reach the keychain again.
    const test::WithoutDefaultKeyring noDefault;
    store = KeyStoreFactory::make(service, reports.sink());
  }
  ASSERT_EQ(reports.lines.size(), 1u);
  // The single report gives the keyring's reason and names the folder whose files stay in use.
  EXPECT_NE(reports.lines[0].find("new keyring was dismissed"), std::string::npos) << reports.lines[0];
  EXPECT_NE(reports.lines[0].find(onDisk.directory().string()), std::string::npos) << reports.lines[0];
  EXPECT_NE(dynamic_cast<const FileKeyStore*>(&store->primary()), nullptr);
  // Loads now come from the files, not from the stale keychain tokens.
  EXPECT_EQ(store->loadDeviceTokens(), sampleTokens("from-file"));

  store->deleteDeviceKey();
  store->deleteDeviceTokens();
  EXPECT_EQ(held(onDisk), Held{});
  // The stale keychain tokens go too, since deletes reach every store.
  EXPECT_EQ(held(keychain), Held{});
}
