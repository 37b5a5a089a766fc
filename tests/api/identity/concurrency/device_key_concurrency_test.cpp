#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/identity/device_key.h"

namespace bv {
namespace {

// Checks an ES256 signature (r followed by s) over `message` with the key's
// public half only.
bool verifies(const DeviceKey& key, const std::string& message, const std::string& signature) {
  const std::string point = key.publicKeyX963();
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                 OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(raw, EVP_PKEY_free);

  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parsed(ECDSA_SIG_new(), ECDSA_SIG_free);
  const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
  ECDSA_SIG_set0(parsed.get(), BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
  unsigned char der[80];
  unsigned char* cursor = der;
  const int derSize = i2d_ECDSA_SIG(parsed.get(), &cursor);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit_ex(digest.get(), nullptr, "SHA256", nullptr, nullptr, publicKey.get(), nullptr) > 0 &&
         EVP_DigestVerify(digest.get(), der, static_cast<size_t>(derSize),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Copies of one key sign at once on many threads (as the API client's
// requests do); every signature must be its own and valid.
TEST(DeviceKeyConcurrency, CopiesSignAtOnce) {
  const DeviceKey key = DeviceKey::generate();
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::vector<std::vector<std::string>> signatures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, copy = key] {
      for (int i = 0; i < kEach; ++i) signatures[t].push_back(copy.sign("message " + std::to_string(t)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& signature : signatures[t]) {
      ASSERT_EQ(signature.size(), 64u);
      EXPECT_TRUE(verifies(key, "message " + std::to_string(t), signature));
    }
    EXPECT_NE(signatures[t][0], signatures[t][1]);
  }
}

// One in 256 signatures has an r or s below 2^248, which DER writes in
// fewer than 32 bytes: the raw form pads each to 32. Signed one after
// another, all on the same kept context.
TEST(DeviceKeyConcurrency, ShortNumbersOfASignatureArePadded) {
  const DeviceKey key = DeviceKey::generate();
  int padded = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string message = "message " + std::to_string(i);
    const std::string signature = key.sign(message);
    ASSERT_EQ(signature.size(), 64u);
    ASSERT_TRUE(verifies(key, message, signature)) << i;
    if (signature[0] == 0 || signature[32] == 0) ++padded;
  }
  EXPECT_GT(padded, 0);
}

}  // namespace
}  // namespace bv
