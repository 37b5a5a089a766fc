#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"

namespace bv {

// The public half of the device key as a JSON Web Key.
struct DPoPJWK {
  std::string kty;
  std::string crv;
  std::string x;
  std::string y;
  bool operator==(const DPoPJWK&) const = default;
};

// This computer's P-256 signing key. A value: copies share the same
// immutable key material.
class DeviceKey {
 public:
  // The stored key when the store holds a valid raw scalar; otherwise a new
  // key, saved over whatever was stored. A failing load or save is passed on
  // and no key is returned (a new key whose save failed is discarded).
  static DeviceKey loadOrCreate(KeyStoring& store);

  // A key from its raw form: exactly 32 big-endian bytes of a scalar in
  // [1, n-1]. None otherwise.
  static std::optional<DeviceKey> fromRawRepresentation(std::string_view bytes);

  // A new key from the system's secure random source.
  static DeviceKey generate();

  // The 32-byte private scalar, as the key store keeps it.
  std::string rawRepresentation() const;
  // 0x04 followed by the 32-byte x and y coordinates (65 bytes).
  std::string publicKeyX963() const;

  DPoPJWK jwk() const;
  // The protected header of this key's proofs, base64url-encoded; built once
  // per key, since it holds nothing but the public key.
  const std::string& proofHeader() const;
  // RFC 7638 thumbprint: base64url SHA-256 of the canonical JWK (43 characters).
  std::string thumbprint() const;

  // ES256 over `message`: the 32-byte r followed by the 32-byte s.
  // OpenSSL failures throw std::runtime_error. Safe from any thread.
  std::string sign(std::string_view message) const;

 private:
  struct Material;
  explicit DeviceKey(std::shared_ptr<const Material> material);
  std::shared_ptr<const Material> material_;
};

}  // namespace bv
