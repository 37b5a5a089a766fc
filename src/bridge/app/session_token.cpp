/*
 * Makes the bridge's session token as lower-case hex of fixed-length random bytes, and compares a
 * presented token with it in constant time.
 */
#include "bridge/app/session_token.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <span>

#include "core/crypto/hex.h"
#include "core/crypto/random.h"

namespace bv {

std::string makeSessionToken(const std::function<std::string(std::size_t)>& randomBytes) {
  const std::string bytes = randomBytes(kSessionTokenBytes);
  // A short read is refused rather than padded or hashed up, so every token has the full length.
  if (bytes.size() != kSessionTokenBytes) throw SecureRandomError("the random source gave too few bytes");
  return hexLower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool sessionTokensMatch(std::string_view presented, std::string_view expected) {
  // Lengths are checked first because CRYPTO_memcmp compares a fixed count; an empty presented
  // token never matches.
  if (presented.empty() || presented.size() != expected.size()) return false;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace bv
