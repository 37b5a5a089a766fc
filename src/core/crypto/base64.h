#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv {

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(std::span<const uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Strict: the length is a multiple of 4, padding only at the end, no
// whitespace, and the unused bits of the last character are zero, so every
// byte string has exactly one accepted text. Returns the bytes.
std::optional<std::string> base64Decode(std::string_view text);

// Base64url (RFC 4648 section 5) without padding.
std::string base64urlEncode(std::span<const uint8_t> bytes);
std::string base64urlEncode(std::string_view bytes);
// Appends the encoding to `out`.
void appendBase64url(std::string& out, std::span<const uint8_t> bytes);
void appendBase64url(std::string& out, std::string_view bytes);

// Refuses "=", "+", "/", whitespace, a length that no byte string encodes to
// (4n+1) and non-zero unused bits. Returns the bytes.
std::optional<std::string> base64urlDecode(std::string_view text);

}  // namespace bv
