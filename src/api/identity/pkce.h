#pragma once

#include <string>
#include <string_view>

#include "core/crypto/random.h"

namespace bv {

// Code verifier and S256 challenge (RFC 7636) of the browser flows.
namespace PKCE {

// Base64url of 32 secure random bytes (43 characters). A failing random
// source stops the program: no verifier is ever made from anything else.
std::string verifier();
std::string verifier(RandomSource& random);

// Base64url of the SHA-256 digest of the verifier (43 characters).
std::string challenge(std::string_view verifier);

}  // namespace PKCE

}  // namespace bv
