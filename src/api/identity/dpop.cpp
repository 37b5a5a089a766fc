#include "api/identity/dpop.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/crypto/base64.h"
#include "core/crypto/random.h"
#include "core/crypto/sha256.h"
#include "core/crypto/uuid.h"
#include "core/json/write.h"
#include "core/net/url_parts.h"

namespace bv {

namespace {

const char* caseName(DPoPError::Case kind) {
  switch (kind) {
    case DPoPError::Case::badURL: return "badURL";
    case DPoPError::Case::invalidKey: return "invalidKey";
  }
  return "";
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Counts forks, so that a child never hands out ids its parent may also hand out.
std::atomic<unsigned> forkGeneration{0};

// The system's random bytes for proof ids (public, not secret), drawn 512 at a
// time: one system call serves 32 proofs instead of one each. Each byte is
// handed out once; a forked child starts with an empty pool.
class PooledSystemRandom final : public RandomSource {
 public:
  PooledSystemRandom() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
  }
  PooledSystemRandom(const PooledSystemRandom&) = delete;
  PooledSystemRandom& operator=(const PooledSystemRandom&) = delete;

  std::string bytes(size_t n) override {
    if (n > pool_.size()) return secureRandomBytes(n);
    if (generation_ != forkGeneration.load()) left_ = 0;
    if (left_ < n) {
      const std::string fresh = secureRandomBytes(pool_.size());
      std::memcpy(pool_.data(), fresh.data(), pool_.size());
      left_ = pool_.size();
      generation_ = forkGeneration.load();
    }
    left_ -= n;
    return std::string(pool_.data() + left_, n);
  }

 private:
  std::array<char, 512> pool_{};
  size_t left_ = 0;
  unsigned generation_ = 0;
};

// Compact, sorted members, "/" escaped: the bytes that get signed.
constexpr json::WriteOptions kProofText{.escapeSlashes = true};

}  // namespace

DPoPError::DPoPError(Case kind) : std::runtime_error(caseName(kind)), case_(kind) {}

namespace DPoP {

std::string htu(std::string_view url) {
  if (url.empty() || !isURL(url)) throw DPoPError(DPoPError::Case::badURL);
  // The parts are kept as written, so the address rebuilt without its query
  // and fragment is the text before the first "?" or "#".
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string headerPart(const DPoPJWK& jwk) {
  const json::Object header{
      {"alg", "ES256"},
      {"jwk", json::Object{{"crv", jwk.crv}, {"kty", jwk.kty}, {"x", jwk.x}, {"y", jwk.y}}},
      {"typ", "dpop+jwt"},
  };
  return base64urlEncode(json::write(header, kProofText));
}

std::string proof(const DeviceKey& key, std::string_view method, std::string_view url,
                  std::optional<std::string_view> accessToken, Date now) {
  const std::int64_t issuedAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The claims in the order the JSON writer sorts them, written straight out
  // (the header, fixed per key, comes from the key).
  std::string claims;
  claims.reserve(256 + url.size());
  claims += '{';
  if (accessToken) {
    claims += R"("ath":")";
    appendBase64url(claims, sha256(*accessToken));
    claims += R"(",)";
  }
  claims += R"("htm":)";
  json::appendString(claims, asciiUpper(method), kProofText);
  claims += R"(,"htu":)";
  json::appendString(claims, htu(url), kProofText);
  claims += R"(,"iat":)";
  claims += std::to_string(issuedAt);
  claims += R"(,"jti":")";
  thread_local PooledSystemRandom random;
  claims += uuidV4(random);
  claims += R"("})";

  // The signature adds 86 characters.
  std::string jws;
  jws.reserve(key.proofHeader().size() + claims.size() / 3 * 4 + 96);
  jws += key.proofHeader();
  jws += '.';
  appendBase64url(jws, claims);
  const std::string signature = key.sign(jws);
  jws += '.';
  appendBase64url(jws, signature);
  return jws;
}

}  // namespace DPoP

}  // namespace bv
