/*
 * Declares the records for pairing a device, refreshing its session and registering a push token,
 * together with the text tables for their two enums. A pairing exchange sends a code, a verifier,
 * a state value and the device's identity, and its answer is DeviceTokens. A refresh sends only
 * the refresh token, and its answer is a DeviceTokens as well. Enum values go to and from JSON
 * through json::enumText and json::decodeEnum with the tables below.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "api/records/brivanta_version.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Body of the pairing exchange.
struct PairExchangeRequest {
  std::string code;
  std::string codeVerifier;
  std::string state;
  std::string deviceName;
  // The default comes from BrivantaVersion, so a request built without setting these fields
  // carries this build's app and protocol versions.
  std::string appVersion{BrivantaVersion::app};
  std::int64_t protocolVersion = BrivantaVersion::protocolVersion;
  bool operator==(const PairExchangeRequest&) const = default;
};

enum class TokenType { dpop };

// The table has one entry, so "DPoP", in that exact case, is the only text that maps to a
// TokenType.
inline constexpr std::pair<std::string_view, TokenType> kTokenTypeRawValues[] = {{"DPoP", TokenType::dpop}};
inline json::Value encode(TokenType v) { return json::enumText(v, kTokenTypeRawValues); }
inline TokenType decodeTokenType(const json::Node& n) { return json::decodeEnum(n, kTokenTypeRawValues); }

// The device session: answer of the pairing exchange and of the refresh, and
// what the key stores keep.
struct DeviceTokens {
  std::string deviceId;
  std::string workspaceId;
  std::string workspaceSlug;
  std::string accessToken;
  // Kept as the server's text; this header does no parsing or comparison of it.
  std::string accessTokenExpiresAt;
  std::string refreshToken;
  // Defaults to the only value the enum has.
  TokenType tokenType = TokenType::dpop;
  bool operator==(const DeviceTokens&) const = default;
};

struct RefreshRequest {
  std::string refreshToken;
  bool operator==(const RefreshRequest&) const = default;
};

enum class PushTokenEnvironment { development, production };

inline constexpr std::pair<std::string_view, PushTokenEnvironment> kPushTokenEnvironmentRawValues[] = {
    {"development", PushTokenEnvironment::development},
    {"production", PushTokenEnvironment::production},
};
inline json::Value encode(PushTokenEnvironment v) { return json::enumText(v, kPushTokenEnvironmentRawValues); }
inline PushTokenEnvironment decodePushTokenEnvironment(const json::Node& n) {
  return json::decodeEnum(n, kPushTokenEnvironmentRawValues);
}

struct PushTokenRequest {
  std::string token;
  // A default-constructed request says production; a development build has to set this field
  // explicitly.
  PushTokenEnvironment environment = PushTokenEnvironment::production;
  bool operator==(const PushTokenRequest&) const = default;
};

json::Value encode(const PairExchangeRequest& r);
json::Value encode(const DeviceTokens& t);
json::Value encode(const RefreshRequest& r);
json::Value encode(const PushTokenRequest& r);

PairExchangeRequest decodePairExchangeRequest(const json::Node& n);
DeviceTokens decodeDeviceTokens(const json::Node& n);
RefreshRequest decodeRefreshRequest(const json::Node& n);
PushTokenRequest decodePushTokenRequest(const json::Node& n);

}  // namespace bv
