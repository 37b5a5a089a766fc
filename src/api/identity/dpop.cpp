#include "api/identity/dpop.h"

#include <chrono>
#include <cstdint>

#include "core/crypto/base64.h"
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

// Compact, sorted members, "/" escaped: the bytes that get signed.
std::string partText(const json::Value& value) { return base64urlEncode(json::write(value, {.escapeSlashes = true})); }

}  // namespace

DPoPError::DPoPError(Case kind) : std::runtime_error(caseName(kind)), case_(kind) {}

namespace DPoP {

std::string htu(std::string_view url) {
  auto parts = splitURL(url);
  if (!parts || url.empty()) throw DPoPError(DPoPError::Case::badURL);
  return parts->withoutQueryAndFragment();
}

std::string proof(const DeviceKey& key, std::string_view method, std::string_view url,
                  std::optional<std::string_view> accessToken, Date now) {
  const DPoPJWK jwk = key.jwk();
  const json::Object header{
      {"alg", "ES256"},
      {"jwk", json::Object{{"crv", jwk.crv}, {"kty", jwk.kty}, {"x", jwk.x}, {"y", jwk.y}}},
      {"typ", "dpop+jwt"},
  };
  const std::int64_t issuedAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  json::Object claims{
      {"htm", asciiUpper(method)},
      {"htu", htu(url)},
      {"iat", issuedAt},
      {"jti", uuidV4()},
  };
  if (accessToken) claims.emplace("ath", base64urlEncode(sha256(*accessToken)));

  const std::string signingInput = partText(header) + "." + partText(claims);
  return signingInput + "." + base64urlEncode(key.sign(signingInput));
}

}  // namespace DPoP

}  // namespace bv
