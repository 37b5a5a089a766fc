/*
 * Tests the key stores behind KeyStoring. One parameterized contract runs against the file store,
 * the in-memory store, and a pending store already supplied with a file store. Further tests cover
 * the file store's layout, modes, token format and error handling, then the pending store's
 * waiting, failure and stop rules. FileKeyStoreTest points XDG_DATA_HOME at a temporary folder for
 * each test and restores it afterwards, so directoryFor resolves inside that folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/identity/file_key_store.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/key_store_error.h"
#include "api/identity/pending_key_store.h"
#include "core/concurrency/cancelled.h"
#include "core/files/file_error.h"
#include "support/temp_dir.h"

using namespace bv;
namespace fs = std::filesystem;

namespace {

// Only the access token varies, so two samples such as acc-1 and acc-2 differ in exactly one
// member.
DeviceTokens sampleTokens(std::string access = "acc-1") {
  return DeviceTokens{"dev_1", "ws_1", "acme", std::move(access), "2026-01-02T03:04:05Z", "ref-1", TokenType::dpop};
}

// Masks to the permission, setuid, setgid and sticky bits, so an owner-only file reads as 0600.
// lstat reports on a symlink itself rather than its target.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A new inode after a save shows that a new file replaced the old one, rather than the old file
// being rewritten in place.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Writes the given bytes directly, bypassing the store, to plant content the store must then
// judge.
void writeRaw(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// name becomes the test-name suffix; make builds a store on a folder that it may ignore.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<KeyStoring>(const fs::path&)> make;
};

class KeyStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  test::TempDir temp;
  // Members are initialized in declaration order, so temp exists before make receives a path
  // inside it.
  std::unique_ptr<KeyStoring> store = GetParam().make(temp.path() / "store");
};

}  // namespace

// What every store promises through the interface.
TEST_P(KeyStoreContract, SavesLoadsReplacesAndDeletes) {
  // On an empty store, loads return nothing and deleting what is absent must not throw.
  EXPECT_FALSE(store->loadDeviceKey());
  EXPECT_FALSE(store->loadDeviceTokens());
  store->deleteDeviceKey();
  store->deleteDeviceTokens();
  store->deleteAll();

  // The key holds a NUL and a 0xff byte, and the explicit length of 8 keeps everything after the
  // NUL, so a store that treated the key as C text would lose bytes.
  const std::string key("\x00\x01\xff key", 8);
  store->saveDeviceKey(key);
  store->saveDeviceTokens(sampleTokens());
  EXPECT_EQ(store->loadDeviceKey(), key);
  EXPECT_EQ(store->loadDeviceTokens(), sampleTokens());

  store->saveDeviceKey("second");
  store->saveDeviceTokens(sampleTokens("acc-2"));
  EXPECT_EQ(store->loadDeviceKey(), "second");
  EXPECT_EQ(store->loadDeviceTokens(), sampleTokens("acc-2"));

  // Deleting the tokens leaves the key in place; deleteAll then removes both.
  store->deleteDeviceTokens();
  EXPECT_FALSE(store->loadDeviceTokens());
  EXPECT_EQ(store->loadDeviceKey(), "second");
  store->saveDeviceTokens(sampleTokens());
  store->deleteAll();
  EXPECT_FALSE(store->loadDeviceKey());
  EXPECT_FALSE(store->loadDeviceTokens());
}

// The name function makes the test names end in /file, /memory and /pending.
INSTANTIATE_TEST_SUITE_P(
    Stores, KeyStoreContract,
    ::testing::Values(StoreKind{"file", [](const fs::path& dir) { return std::make_unique<FileKeyStore>(dir); }},
                      StoreKind{"memory", [](const fs::path&) { return std::make_unique<InMemoryKeyStore>(); }},
                      StoreKind{"pending",
                                [](const fs::path& dir) {
                                  // The store is supplied at once, so the contract checks that
                                  // every call is passed on to the file store.
                                  auto pending = std::make_unique<PendingKeyStore>();
                                  pending->supply(std::make_shared<FileKeyStore>(dir));
                                  return pending;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

class FileKeyStoreTest : public ::testing::Test {
 protected:
  // Keeps any earlier XDG_DATA_HOME before pointing it at temp/data. TearDown puts it back, or
  // unsets it if there was none.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) savedDataHome = old;
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  }
  void TearDown() override {
    if (savedDataHome) {
      ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  test::TempDir temp;
  std::optional<std::string> savedDataHome;
};

TEST_F(FileKeyStoreTest, FirstSaveCreatesOwnerOnlyFoldersAndFiles) {
  // The '/' in the name becomes '_' in the folder name, which sits under a fixed path below
  // XDG_DATA_HOME.
  FileKeyStore store(FileKeyStore::directoryFor("com.example.app/beta.device-key"));
  const fs::path dir = temp.path() / "data" / "Brivanta" / "device-store" / "com.example.app_beta.device-key";
  EXPECT_EQ(store.directory(), dir);

  EXPECT_FALSE(store.loadDeviceKey());
  EXPECT_FALSE(store.loadDeviceTokens());
  // Loading from a folder that does not exist returns nothing and creates nothing, not even the
  // data folder.
  EXPECT_FALSE(fs::exists(temp.path() / "data"));

  store.saveDeviceKey(std::string(32, 'k'));
  store.saveDeviceTokens(sampleTokens());
  // The first save creates every missing folder from temp/data down with mode 0700 and each file
  // with mode 0600. The key file holds exactly the 32 bytes given.
  for (const fs::path& folder : {temp.path() / "data", temp.path() / "data" / "Brivanta",
                                 temp.path() / "data" / "Brivanta" / "device-store", dir}) {
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
  EXPECT_EQ(modeOf(dir / "device-key.bin"), 0600u);
  EXPECT_EQ(modeOf(dir / "device-tokens.json"), 0600u);
  EXPECT_EQ(fs::file_size(dir / "device-key.bin"), 32u);
}

TEST_F(FileKeyStoreTest, SavingReplacesTheFileWholeAndResetsItsMode) {
  FileKeyStore store(temp.path() / "store");
  store.saveDeviceKey("first");
  const fs::path file = temp.path() / "store" / "device-key.bin";
  const ino_t before = inodeOf(file);
  // After the file is loosened to 0644, the next save must bring it back to 0600 rather than keep
  // the old file's mode.
  fs::permissions(file, fs::perms(0644));

  store.saveDeviceKey("second");
  EXPECT_NE(inodeOf(file), before);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(store.loadDeviceKey(), "second");
  // Only the key file remains, so no temporary or leftover file stays in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path() / "store")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FileKeyStoreTest, StoredTokensAreTheSevenMembers) {
  FileKeyStore store(temp.path() / "store");
  store.saveDeviceTokens(sampleTokens());
  std::ifstream in(temp.path() / "store" / "device-tokens.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Members come out in sorted order with no spaces, and TokenType::dpop is written as "DPoP".
  EXPECT_EQ(text, R"({"accessToken":"acc-1","accessTokenExpiresAt":"2026-01-02T03:04:05Z","deviceId":"dev_1",)"
                  R"("refreshToken":"ref-1","tokenType":"DPoP","workspaceId":"ws_1","workspaceSlug":"acme"})");
}

TEST_F(FileKeyStoreTest, UnusableTokensAreCorruptNotAbsent) {
  // Loading ignores an unknown member such as "extra", and the order of members in the file does
  // not matter.
  const std::string valid = R"({"deviceId":"d","workspaceId":"w","workspaceSlug":"s","accessToken":"a",)"
                            R"("accessTokenExpiresAt":"e","refreshToken":"r","tokenType":"DPoP","extra":1})";
  FileKeyStore store(temp.path() / "store");
  store.saveDeviceKey("k");  // creates the folder
  writeRaw(temp.path() / "store" / "device-tokens.json", valid);
  EXPECT_EQ(store.loadDeviceTokens(), (DeviceTokens{"d", "w", "s", "a", "e", "r", TokenType::dpop}));

  // Each text must throw KeyStoreError with corruptData rather than read as no tokens. The texts
  // are a lower-case tokenType, a missing refreshToken, a number where a string belongs, cut-off
  // JSON, and an empty file.
  for (
      const char* text : {
          R"({"deviceId":"d","workspaceId":"w","workspaceSlug":"s","accessToken":"a","accessTokenExpiresAt":"e","refreshToken":"r","tokenType":"dpop"})",
          R"({"deviceId":"d","workspaceId":"w","workspaceSlug":"s","accessToken":"a","accessTokenExpiresAt":"e","tokenType":"DPoP"})",
          R"({"deviceId":7,"workspaceId":"w","workspaceSlug":"s","accessToken":"a","accessTokenExpiresAt":"e","refreshToken":"r","tokenType":"DPoP"})",
          R"({"deviceId":"d")",
          "",
      }) {
    writeRaw(temp.path() / "store" / "device-tokens.json", text);
    try {
      store.loadDeviceTokens();
      ADD_FAILURE() << text;
    } catch (const KeyStoreError& error) {
      EXPECT_EQ(error.kind(), KeyStoreError::Case::corruptData) << text;
    }
  }
}

TEST_F(FileKeyStoreTest, FileSystemErrorsPassThrough) {
  // A folder where a file belongs: reading and removing it fail for real.
  FileKeyStore store(temp.path() / "store");
  // Putting a non-empty folder where device-key.bin belongs makes reading, removing and replacing
  // it each fail in the file system. Each must throw FileError rather than return nothing.
  fs::create_directories(temp.path() / "store" / "device-key.bin" / "inside");
  EXPECT_THROW(store.loadDeviceKey(), FileError);
  EXPECT_THROW(store.deleteDeviceKey(), FileError);
  EXPECT_THROW(store.saveDeviceKey("k"), FileError);

  // A file where the store's folder belongs.
  writeRaw(temp.path() / "blocked", "x");
  // Creating the store's folder fails because a regular file sits on its path.
  FileKeyStore blocked(temp.path() / "blocked" / "store");
  EXPECT_THROW(blocked.saveDeviceTokens(sampleTokens()), FileError);
}

// When the key cannot be removed, deleteAll throws and the tokens can still be read.
TEST_F(FileKeyStoreTest, DeleteAllKeepsTheTokensWhenTheKeyCannotBeDeleted) {
  FileKeyStore store(temp.path() / "store");
  store.saveDeviceTokens(sampleTokens());
  fs::create_directories(temp.path() / "store" / "device-key.bin" / "inside");
  EXPECT_THROW(store.deleteAll(), FileError);
  EXPECT_EQ(store.loadDeviceTokens(), sampleTokens());
}

// A call that comes before the store is chosen waits for it; a store that
// could not be chosen fails every call with its reason; the first word counts.
TEST(PendingKeyStoreTest, CallsWaitForTheChoiceAndAFailedChoiceFailsEveryCall) {
  // The early thread may call before or after supply, and either way it must get the chosen
  // store's tokens. join comes before the check, so the thread's write to loaded is visible.
  PendingKeyStore pending;
  auto chosen = std::make_shared<InMemoryKeyStore>();
  chosen->saveDeviceTokens(sampleTokens());
  std::optional<DeviceTokens> loaded;
  std::jthread early([&] { loaded = pending.loadDeviceTokens(); });
  pending.supply(chosen);
  early.join();
  EXPECT_EQ(loaded, sampleTokens());
  // A fail after supply is ignored, so deleteDeviceTokens still reaches the chosen store.
  pending.fail(std::make_exception_ptr(KeyStoreError::corruptData()));
  pending.deleteDeviceTokens();
  EXPECT_EQ(chosen->loadDeviceTokens(), std::nullopt);

  PendingKeyStore failed;
  // Here the failure comes first, so the later supply is ignored and all six calls rethrow the
  // stored KeyStoreError.
  failed.fail(std::make_exception_ptr(KeyStoreError::unexpectedStatus(-25300, "no keyring answers")));
  failed.supply(chosen);
  const std::function<void()> calls[] = {
      [&] { failed.loadDeviceKey(); },
      [&] { failed.saveDeviceKey("k"); },
      [&] { failed.deleteDeviceKey(); },
      [&] { failed.loadDeviceTokens(); },
      [&] { failed.saveDeviceTokens(sampleTokens()); },
      [&] { failed.deleteDeviceTokens(); },
  };
  for (const auto& call : calls) EXPECT_THROW(call(), KeyStoreError);
}

// A keyring prompt left open must not hold a quit: the stop ends every wait
// with bv::Cancelled, and every call after it that finds no store; a store
// chosen before the stop is still used.
TEST(PendingKeyStoreTest, TheStopEndsTheWaitsForAStoreNeverChosen) {
  // No store is ever supplied, so both threads block in loadDeviceKey until the stop.
  std::stop_source quitting;
  PendingKeyStore pending(quitting.get_token());
  std::atomic<int> cancelled = 0;
  std::vector<std::jthread> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.emplace_back([&] {
      try {
        pending.loadDeviceKey();
      } catch (const Cancelled&) {
        ++cancelled;
      }
    });
  }
  // A thread that calls only after the stop must also throw Cancelled, so the count is 2 whatever
  // the timing. Clearing the vector joins the threads, so the count is final before it is checked.
  quitting.request_stop();
  waiting.clear();
  EXPECT_EQ(cancelled, 2);
  // With no store chosen, a call after the stop throws Cancelled at once.
  EXPECT_THROW(pending.saveDeviceTokens(sampleTokens()), Cancelled);

  std::stop_source later;
  PendingKeyStore chosenFirst(later.get_token());
  auto chosen = std::make_shared<InMemoryKeyStore>();
  chosenFirst.supply(chosen);
  // A store supplied before the stop keeps receiving calls after it.
  later.request_stop();
  chosenFirst.saveDeviceTokens(sampleTokens());
  EXPECT_EQ(chosen->loadDeviceTokens(), sampleTokens());
}
