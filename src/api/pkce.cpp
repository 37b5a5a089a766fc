/*
 * Makes PKCE verifiers of 32 random bytes in base64url and their SHA-256 challenges; a throwing
 * random source is reported on stderr, then the process aborts.
 */
#include "api/pkce.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"

namespace bv::PKCE {

std::string verifier(RandomSource& random) {
  std::string bytes;
  try {
    bytes = random.bytes(32);
  } catch (const std::exception& error) {
    // fputs writes straight to stderr, so the message is out before abort ends the process without
    // cleanup.
    std::fputs("fatal: the secure random source failed: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    std::abort();
  }
  return base64urlEncode(bytes);
}

std::string verifier() {
  SystemRandomSource random;
  return verifier(random);
}

std::string challenge(std::string_view verifier) { return base64urlEncode(sha256(verifier)); }

}  // namespace bv::PKCE
