#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/identity/device_key.h"
#include "core/time/date.h"

namespace bv {

// Errors of request signing. what() is the case name.
class DPoPError : public std::runtime_error {
 public:
  enum class Case {
    badURL,      // the request address cannot be turned into an "htu" value
    invalidKey,  // declared for a key that cannot be used; nothing raises it
  };
  explicit DPoPError(Case kind);
  Case kind() const { return case_; }
  friend bool operator==(const DPoPError& a, const DPoPError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

// Proof-of-possession tokens (RFC 9449) signed with the device key.
namespace DPoP {

// A fresh compact JWS for one request: a new "jti" and a new signature on
// every call. "ath" is present only with an access token. Throws DPoPError
// (badURL), json::EncodeError, or the signer's std::runtime_error.
std::string proof(const DeviceKey& key, std::string_view method, std::string_view url,
                  std::optional<std::string_view> accessToken, Date now);

// The base64url of a proof's protected header for the key `jwk`: "alg",
// "jwk" (its four public members) and "typ", sorted and compact.
std::string headerPart(const DPoPJWK& jwk);

// The address without its query and fragment, everything else exactly as
// written. Throws DPoPError(badURL) when the address does not split.
std::string htu(std::string_view url);

}  // namespace DPoP

}  // namespace bv
