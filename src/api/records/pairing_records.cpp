/*
 * Converts the pairing exchange, device session, refresh and push-token bodies to and from JSON
 * objects. Each encode writes every field under its own key. Each decode requires every key,
 * because no field is read through optional. Enum fields go through the text tables declared in
 * the header.
 */
#include "api/records/pairing_records.h"

namespace bv {

json::Value encode(const PairExchangeRequest& r) {
  return json::Object{{"code", r.code},
                      {"codeVerifier", r.codeVerifier},
                      {"state", r.state},
                      {"deviceName", r.deviceName},
                      {"appVersion", r.appVersion},
                      {"protocolVersion", r.protocolVersion}};
}

// Both tokens are written in clear text into the object, so whatever stores or sends this value
// holds them as they are.
json::Value encode(const DeviceTokens& t) {
  return json::Object{{"deviceId", t.deviceId},
                      {"workspaceId", t.workspaceId},
                      {"workspaceSlug", t.workspaceSlug},
                      {"accessToken", t.accessToken},
                      {"accessTokenExpiresAt", t.accessTokenExpiresAt},
                      {"refreshToken", t.refreshToken},
                      {"tokenType", encode(t.tokenType)}};
}

json::Value encode(const RefreshRequest& r) { return json::Object{{"refreshToken", r.refreshToken}}; }

json::Value encode(const PushTokenRequest& r) {
  return json::Object{{"token", r.token}, {"environment", encode(r.environment)}};
}

PairExchangeRequest decodePairExchangeRequest(const json::Node& n) {
  // Brace initialization is positional, and five of these fields are strings, so this order must
  // match PairExchangeRequest's member order exactly.
  return PairExchangeRequest{n["code"].string(),       n["codeVerifier"].string(), n["state"].string(),
                             n["deviceName"].string(), n["appVersion"].string(),   n["protocolVersion"].int64()};
}

DeviceTokens decodeDeviceTokens(const json::Node& n) {
  // Same positional rule: six string fields in a row, matched to DeviceTokens' members by order
  // alone.
  return DeviceTokens{n["deviceId"].string(),         n["workspaceId"].string(),          n["workspaceSlug"].string(),
                      n["accessToken"].string(),      n["accessTokenExpiresAt"].string(), n["refreshToken"].string(),
                      decodeTokenType(n["tokenType"])};
}

RefreshRequest decodeRefreshRequest(const json::Node& n) { return RefreshRequest{n["refreshToken"].string()}; }

PushTokenRequest decodePushTokenRequest(const json::Node& n) {
  return PushTokenRequest{n["token"].string(), decodePushTokenEnvironment(n["environment"])};
}

}  // namespace bv
