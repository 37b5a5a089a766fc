#include "api/identity/device_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "api/identity/dpop.h"
#include "core/crypto/base64.h"
#include "core/crypto/random.h"
#include "core/crypto/sha256.h"

namespace bv {

namespace {

constexpr size_t kScalarSize = 32;
constexpr size_t kPointSize = 65;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("P-256: ") + what + " failed"); }

template <class T>
T check(T value, const char* what) {
  if (!value) fail(what);
  return value;
}

// Reads one DER INTEGER at `in` (advancing it) into the 32 big-endian bytes
// at `out`. False unless it is a positive number of at most 32 bytes.
bool readScalar(const unsigned char*& in, const unsigned char* end, char* out) {
  if (end - in < 2 || in[0] != 0x02) return false;
  size_t length = in[1];
  in += 2;
  if (length == 0 || length > static_cast<size_t>(end - in) || (in[0] & 0x80) != 0) return false;
  for (; length > 0 && *in == 0; --length) ++in;
  if (length > kScalarSize) return false;
  std::memset(out, 0, kScalarSize - length);
  std::memcpy(out + kScalarSize - length, in, length);
  in += length;
  return true;
}

// The raw form (r then s, 32 bytes each) of a DER ECDSA signature, a
// SEQUENCE of the two INTEGERs r and s, read here rather than through
// OpenSSL's parser and big numbers, which allocate for every signature.
std::string rawSignature(const unsigned char* der, size_t size) {
  std::string raw(2 * kScalarSize, '\0');
  const unsigned char* in = der + 2;
  const unsigned char* end = der + size;
  if (size < 2 || der[0] != 0x30 || der[1] != size - 2 || !readScalar(in, end, raw.data()) ||
      !readScalar(in, end, raw.data() + kScalarSize) || in != end) {
    fail("reading the ECDSA signature");
  }
  return raw;
}

}  // namespace

struct DeviceKey::Material {
  std::string scalar;  // 32 bytes
  std::string point;   // 65 bytes, X9.63 uncompressed
  PKey pkey;
  // Set up once for ES256 over a SHA-256 digest. A signature takes a context
  // no other thread uses: one kept from an earlier signature, else a new
  // duplicate of this one (duplicating only reads it).
  PKeyContext signer;
  mutable std::mutex idleMutex;
  mutable std::vector<PKeyContext> idleSigners;
  DPoPJWK jwk;
  std::string proofHeader;

  ~Material() { OPENSSL_cleanse(scalar.data(), scalar.size()); }
};

DeviceKey::DeviceKey(std::shared_ptr<const Material> material) : material_(std::move(material)) {}

std::optional<DeviceKey> DeviceKey::fromRawRepresentation(std::string_view bytes) {
  if (bytes.size() != kScalarSize) return std::nullopt;
  Group group(check(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "EC_GROUP_new_by_curve_name"));
  BigNum scalar(check(BN_secure_new(), "BN_secure_new"));
  if (!BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), scalar.get())) {
    fail("BN_bin2bn");
  }
  // Valid private keys are 1 … n-1.
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) return std::nullopt;

  Point point(check(EC_POINT_new(group.get()), "EC_POINT_new"));
  if (!EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr)) fail("EC_POINT_mul");
  auto material = std::make_shared<Material>();
  material->scalar.assign(bytes);
  material->point.resize(kPointSize);
  if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                         reinterpret_cast<unsigned char*>(material->point.data()), kPointSize, nullptr) != kPointSize) {
    fail("EC_POINT_point2oct");
  }

  ParamBuilder builder(check(OSSL_PARAM_BLD_new(), "OSSL_PARAM_BLD_new"));
  if (!OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, material->point.data(),
                                        material->point.size())) {
    fail("OSSL_PARAM_BLD_push");
  }
  Params params(check(OSSL_PARAM_BLD_to_param(builder.get()), "OSSL_PARAM_BLD_to_param"));
  PKeyContext context(check(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "EVP_PKEY_CTX_new_from_name"));
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
    fail("EVP_PKEY_fromdata");
  }
  material->pkey.reset(pkey);

  material->signer.reset(check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr), "EVP_PKEY_CTX_new_from_pkey"));
  if (EVP_PKEY_sign_init(material->signer.get()) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(material->signer.get(), EVP_sha256()) <= 0) {
    fail("EVP_PKEY_sign_init");
  }
  const std::string_view publicPoint = material->point;
  material->jwk =
      DPoPJWK{"EC", "P-256", base64urlEncode(publicPoint.substr(1, 32)), base64urlEncode(publicPoint.substr(33, 32))};
  material->proofHeader = DPoP::headerPart(material->jwk);
  return DeviceKey(std::move(material));
}

DeviceKey DeviceKey::generate() {
  // Rejection sampling gives a uniform scalar in 1 … n-1; a 32-byte draw
  // falls outside it with a probability of about 2^-32.
  while (true) {
    std::string candidate = secureRandomBytes(kScalarSize);
    auto key = fromRawRepresentation(candidate);
    OPENSSL_cleanse(candidate.data(), candidate.size());
    if (key) return *std::move(key);
  }
}

DeviceKey DeviceKey::loadOrCreate(KeyStoring& store) {
  if (auto stored = store.loadDeviceKey()) {
    auto key = fromRawRepresentation(*stored);
    OPENSSL_cleanse(stored->data(), stored->size());
    if (key) return *std::move(key);
  }
  DeviceKey key = generate();
  store.saveDeviceKey(key.material_->scalar);
  return key;
}

std::string DeviceKey::rawRepresentation() const { return material_->scalar; }

std::string DeviceKey::publicKeyX963() const { return material_->point; }

DPoPJWK DeviceKey::jwk() const { return material_->jwk; }

const std::string& DeviceKey::proofHeader() const { return material_->proofHeader; }

std::string DeviceKey::thumbprint() const {
  const DPoPJWK key = jwk();
  // The members RFC 7638 requires for an EC key, in lexicographic order; the
  // values hold nothing JSON would escape.
  const std::string canonical =
      R"({"crv":")" + key.crv + R"(","kty":")" + key.kty + R"(","x":")" + key.x + R"(","y":")" + key.y + R"("})";
  const Sha256Digest digest = sha256(canonical);
  return base64urlEncode(digest);
}

std::string DeviceKey::sign(std::string_view message) const {
  const Sha256Digest digest = sha256(message);
  PKeyContext context;
  {
    const std::lock_guard lock(material_->idleMutex);
    if (!material_->idleSigners.empty()) {
      context = std::move(material_->idleSigners.back());
      material_->idleSigners.pop_back();
    }
  }
  if (!context) context.reset(check(EVP_PKEY_CTX_dup(material_->signer.get()), "EVP_PKEY_CTX_dup"));
  // A DER ECDSA P-256 signature takes at most 72 bytes.
  unsigned char der[80];
  size_t derSize = sizeof der;
  if (EVP_PKEY_sign(context.get(), der, &derSize, digest.data(), digest.size()) <= 0) fail("EVP_PKEY_sign");
  {
    const std::lock_guard lock(material_->idleMutex);
    material_->idleSigners.push_back(std::move(context));
  }
  return rawSignature(der, derSize);
}

}  // namespace bv
