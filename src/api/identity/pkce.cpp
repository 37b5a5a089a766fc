/*
 * Makes PKCE verifiers from 32 random bytes and S256 challenges from them; a throwing random
 * source is logged and aborts the process, so no verifier comes from other input.
 */
#include "api/identity/pkce.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"
#include "core/log/log.h"

namespace bv::PKCE {

std::string verifier(RandomSource& random) {
  std::string bytes;
  try {
    bytes = random.bytes(32);
  } catch (const std::exception& error) {
    log::error(log::domain::api, std::string("the secure random source failed: ") + error.what() + "; stopping");
    std::abort();
  }
  return base64urlEncode(bytes);
}

std::string verifier() {
  SystemRandomSource random;
  return verifier(random);
}

// Hashes the verifier's text as given, not any decoded bytes.
std::string challenge(std::string_view verifier) { return base64urlEncode(sha256(verifier)); }

}  // namespace bv::PKCE
