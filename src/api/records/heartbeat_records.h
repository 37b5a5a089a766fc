#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Body of the heartbeat; the release sends the same form.
struct HeartbeatRequest {
  std::string attemptId;
  std::int64_t generation = 0;
  bool operator==(const HeartbeatRequest&) const = default;
};
using ReleaseRequest = HeartbeatRequest;

// What the server wants done with a claimed step. `continue` is spelt with a
// trailing underscore since the word is reserved; its raw text is "continue".
enum class HeartbeatDirective { continue_, stop, handoff };

inline constexpr std::pair<std::string_view, HeartbeatDirective> kHeartbeatDirectiveRawValues[] = {
    {"continue", HeartbeatDirective::continue_},
    {"stop", HeartbeatDirective::stop},
    {"handoff", HeartbeatDirective::handoff},
};
inline json::Value encode(HeartbeatDirective v) { return json::enumText(v, kHeartbeatDirectiveRawValues); }
inline HeartbeatDirective decodeHeartbeatDirective(const json::Node& n) {
  return json::decodeEnum(n, kHeartbeatDirectiveRawValues);
}

struct HeartbeatResponse {
  std::string leaseExpiresAt;
  HeartbeatDirective directive = HeartbeatDirective::continue_;
  bool operator==(const HeartbeatResponse&) const = default;
};

json::Value encode(const HeartbeatRequest& r);
json::Value encode(const HeartbeatResponse& r);
HeartbeatRequest decodeHeartbeatRequest(const json::Node& n);
inline ReleaseRequest decodeReleaseRequest(const json::Node& n) { return decodeHeartbeatRequest(n); }
HeartbeatResponse decodeHeartbeatResponse(const json::Node& n);

}  // namespace bv
