/*
 * Converts the presence report and its answer to and from JSON objects. Both directions treat
 * power and serverPaused as optional, and every other field is required.
 */
#include "api/records/presence_records.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const PresenceRequest& r) {
  json::Object o{
      {"protocolVersion", r.protocolVersion}, {"appVersion", r.appVersion}, {"availability", encode(r.availability)}};
  // The lambda picks the DevicePowerState overload of encode for putOptional.
  json::putOptional(o, "power", r.power, [](const DevicePowerState& p) { return encode(p); });
  return o;
}

json::Value encode(const PresenceResponse& r) {
  json::Object o{{"serverTime", r.serverTime}, {"minProtocolVersion", r.minProtocolVersion}};
  json::putOptional(o, "serverPaused", r.serverPaused);
  return o;
}

PresenceRequest decodePresenceRequest(const json::Node& n) {
  return PresenceRequest{n["protocolVersion"].int64(), n["appVersion"].string(),
                         decodePresenceAvailability(n["availability"]), n.optional("power", decodeDevicePowerState)};
}

PresenceResponse decodePresenceResponse(const json::Node& n) {
  // boolean() is a member function, so a lambda wraps it for optional; a missing key gives an
  // empty serverPaused, not false.
  return PresenceResponse{n["serverTime"].string(), n["minProtocolVersion"].int64(),
                          n.optional("serverPaused", [](const json::Node& v) { return v.boolean(); })};
}

}  // namespace bv
