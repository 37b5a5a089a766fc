/*
 * Converts the heartbeat request, which release also uses, and its response. The request echoes a
 * claim's attempt and generation, and the response returns a lease expiry and the server's
 * directive.
 */
#include "api/records/heartbeat_records.h"

namespace bv {

json::Value encode(const HeartbeatRequest& r) {
  return json::Object{{"attemptId", r.attemptId}, {"generation", r.generation}};
}

json::Value encode(const HeartbeatResponse& r) {
  return json::Object{{"leaseExpiresAt", r.leaseExpiresAt}, {"directive", encode(r.directive)}};
}

HeartbeatRequest decodeHeartbeatRequest(const json::Node& n) {
  return HeartbeatRequest{n["attemptId"].string(), n["generation"].int64()};
}

HeartbeatResponse decodeHeartbeatResponse(const json::Node& n) {
  return HeartbeatResponse{n["leaseExpiresAt"].string(), decodeHeartbeatDirective(n["directive"])};
}

}  // namespace bv
