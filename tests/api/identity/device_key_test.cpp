/*
 * Tests DeviceKey's import of a raw scalar, its public point and JWK, its persistence through a
 * key store, and its thumbprint. ScriptedStore wraps the in-memory store so a test can count saves
 * and make a load or a save throw. With it the tests show that loadOrCreate reads first, saves
 * only a key it had to generate, and lets store exceptions escape. The thumbprint is compared with
 * the one an external jose script computes, run through test::runNodeTool.
 */
#include "api/identity/device_key.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "api/identity/in_memory_key_store.h"
#include "core/crypto/base64.h"
#include "core/json/write.h"
#include "node_tool.h"

using namespace bv;

namespace {

// Takes two hex digits at a time. The i + 1 bound drops a trailing odd digit, so "0A1" gives the
// single byte 0x0A, and an empty view gives an empty string.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Counts saves and can be told to fail, around an in-memory store.
class ScriptedStore : public InMemoryKeyStore {
 public:
  bool failLoad = false;
  bool failSave = false;
  int saves = 0;

  std::optional<std::string> loadDeviceKey() override {
    if (failLoad) throw std::runtime_error("load refused");
    return InMemoryKeyStore::loadDeviceKey();
  }
  // saves counts every attempt, failing ones included, because the increment comes before the
  // throw.
  void saveDeviceKey(std::string_view bytes) override {
    ++saves;
    if (failSave) throw std::runtime_error("save refused");
    InMemoryKeyStore::saveDeviceKey(bytes);
  }
};

// P-256 order n.
const std::string kOrder = fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

}  // namespace

TEST(DeviceKey, PublicKeyOfAKnownScalar) {
  // Key pair from RFC 6979, appendix A.2.5.
  const auto key =
      DeviceKey::fromRawRepresentation(fromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
  ASSERT_TRUE(key);
  const std::string x = fromHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
  const std::string y = fromHex("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  EXPECT_EQ(key->publicKeyX963(), std::string(1, '\x04') + x + y);
  EXPECT_EQ(key->jwk(), (DPoPJWK{"EC", "P-256", base64urlEncode(x), base64urlEncode(y)}));
}

// Scalars 1 and n - 1 must load and round-trip unchanged. Rejected inputs are 31, 33 and 0 bytes,
// 32 zero bytes, n itself, and 32 bytes of 0xff, which exceed n.
TEST(DeviceKey, RawFormAcceptsOnlyScalarsOfTheGroup) {
  std::string one(31, '\0');
  one += '\x01';
  std::string orderMinusOne = kOrder;
  // Lowering only the last byte of n gives n - 1 because that byte is not zero, so nothing borrows
  // from the byte before it.
  orderMinusOne.back() = static_cast<char>(orderMinusOne.back() - 1);
  for (const std::string& valid : {one, orderMinusOne}) {
    const auto key = DeviceKey::fromRawRepresentation(valid);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->rawRepresentation(), valid);
  }
  for (const std::string& invalid : {std::string(31, '\x11'), std::string(33, '\x11'), std::string(32, '\0'), kOrder,
                                     std::string(32, '\xff'), std::string()}) {
    // Failures are labelled by length because the bytes themselves do not print.
    EXPECT_FALSE(DeviceKey::fromRawRepresentation(invalid)) << invalid.size();
  }
}

// The first call finds nothing, so it generates a key and saves it once. The second call loads
// those 32 bytes and must not save again, and the equal thumbprint shows that it is the same key.
TEST(DeviceKey, LoadOrCreateSavesOnceAndKeepsTheKey) {
  ScriptedStore store;
  const DeviceKey first = DeviceKey::loadOrCreate(store);
  ASSERT_EQ(store.saves, 1);
  EXPECT_EQ(store.loadDeviceKey()->size(), 32u);
  EXPECT_EQ(*store.loadDeviceKey(), first.rawRepresentation());

  const DeviceKey second = DeviceKey::loadOrCreate(store);
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(second.thumbprint(), first.thumbprint());
}

// Bytes of the wrong length, and 32 zero bytes, are treated like a missing key: a new key is
// generated and saved over them. Calling the base saveDeviceKey plants the bytes without counting
// as a save.
TEST(DeviceKey, UnusableStoredBytesAreReplaced) {
  for (const std::string& stored : {std::string(31, '\x11'), std::string(33, '\x11'), std::string(32, '\0')}) {
    ScriptedStore store;
    store.InMemoryKeyStore::saveDeviceKey(stored);
    const DeviceKey key = DeviceKey::loadOrCreate(store);
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(*store.loadDeviceKey(), key.rawRepresentation());
  }
}

// A throwing load escapes before any key is generated, so nothing is saved. A throwing save
// escapes too, and reading the base store directly shows that nothing was kept.
TEST(DeviceKey, StoreFailuresPassThroughAndLeaveNoKey) {
  ScriptedStore unreadable;
  unreadable.failLoad = true;
  EXPECT_THROW(DeviceKey::loadOrCreate(unreadable), std::runtime_error);
  EXPECT_EQ(unreadable.saves, 0);

  ScriptedStore unwritable;
  unwritable.failSave = true;
  EXPECT_THROW(DeviceKey::loadOrCreate(unwritable), std::runtime_error);
  EXPECT_FALSE(unwritable.InMemoryKeyStore::loadDeviceKey());
}

TEST(DeviceKey, NewKeysDiffer) {
  std::set<std::string> thumbprints;
  // Four keys must give four distinct thumbprints, since any repeat would shrink the set.
  for (int i = 0; i < 4; ++i) thumbprints.insert(DeviceKey::generate().thumbprint());
  EXPECT_EQ(thumbprints.size(), 4u);
}

TEST(DeviceKey, ThumbprintMatchesJose) {
  for (int i = 0; i < 3; ++i) {
    const DeviceKey key = DeviceKey::generate();
    const DPoPJWK jwk = key.jwk();
    // 43 characters is unpadded base64url for 32 bytes: 256 bits divided by 6 bits per character,
    // rounded up.
    ASSERT_EQ(jwk.x.size(), 43u);
    ASSERT_EQ(jwk.y.size(), 43u);
    ASSERT_EQ(base64urlDecode(jwk.x)->size(), 32u);
    // Exit status 0 means the script computed a thumbprint, and its output must match ours
    // character for character.
    const std::string jwkText =
        json::write(json::Object{{"kty", jwk.kty}, {"crv", jwk.crv}, {"x", jwk.x}, {"y", jwk.y}});
    const auto result = test::runNodeTool("jwk_thumbprint.mjs", jwkText);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(key.thumbprint(), result.output);
    EXPECT_EQ(key.thumbprint().size(), 43u);
  }
}
