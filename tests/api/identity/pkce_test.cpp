/*
 * Checks the PKCE helpers: the challenge derived from a known verifier, and fresh verifiers that
 * have the expected length and alphabet. It also checks that a failing random source terminates
 * the program instead of returning a weak verifier.
 */
#include "api/identity/pkce.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bv;

TEST(PKCE, ChallengeOfTheRfc7636Example) {
  EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, VerifiersAreFreshUnpaddedBase64url) {
  const std::string a = PKCE::verifier();
  const std::string b = PKCE::verifier();
  EXPECT_NE(a, b);
  for (const std::string& v : {a, b}) {
    // 43 unpadded base64url characters carry exactly 32 bytes. 31 bytes would give 42 characters
    // and 33 would give 44.
    ASSERT_EQ(v.size(), 43u);
    EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << v;
  }
}

// The thrown SecureRandomError is not allowed to escape verifier. The process dies with a message
// that must contain the expected text.
TEST(PKCEDeathTest, AFailingRandomSourceStopsTheProgram) {
  struct Broken : RandomSource {
    std::string bytes(size_t) override { throw SecureRandomError("getrandom: out of entropy"); }
  };
  EXPECT_DEATH(
      {
        Broken broken;
        PKCE::verifier(broken);
      },
      "secure random source failed");
}
