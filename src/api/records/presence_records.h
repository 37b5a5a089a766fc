/*
 * Declares the body this device sends to report its presence and the server's answer, with the
 * text table for the availability enum. The request carries the build's protocol and app versions
 * by default. The answer carries the server time and a minimum protocol version, and possibly a
 * paused flag.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/records/brivanta_version.h"
#include "api/records/device_power_state.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// These four values and their text are the whole vocabulary; decodePresenceAvailability uses the
// same table as encode, so the two stay in step.
enum class PresenceAvailability { available, busy, paused, sleeping };

inline constexpr std::pair<std::string_view, PresenceAvailability> kPresenceAvailabilityRawValues[] = {
    {"available", PresenceAvailability::available},
    {"busy", PresenceAvailability::busy},
    {"paused", PresenceAvailability::paused},
    {"sleeping", PresenceAvailability::sleeping},
};
inline json::Value encode(PresenceAvailability v) { return json::enumText(v, kPresenceAvailabilityRawValues); }
inline PresenceAvailability decodePresenceAvailability(const json::Node& n) {
  return json::decodeEnum(n, kPresenceAvailabilityRawValues);
}

// Body of the presence report.
struct PresenceRequest {
  // Defaulted from BrivantaVersion like the pairing request, so callers usually set only
  // availability and power.
  std::int64_t protocolVersion = BrivantaVersion::protocolVersion;
  std::string appVersion{BrivantaVersion::app};
  PresenceAvailability availability = PresenceAvailability::available;
  // Left empty when no power state is known; it is then handed to putOptional rather than written
  // as part of the object.
  std::optional<DevicePowerState> power;
  bool operator==(const PresenceRequest&) const = default;
};

struct PresenceResponse {
  std::string serverTime;
  // Kept as a plain number; this header does not compare it with the device's own protocol
  // version.
  std::int64_t minProtocolVersion = 0;
  // Absent when the server does not say.
  std::optional<bool> serverPaused;
  bool operator==(const PresenceResponse&) const = default;
};

json::Value encode(const PresenceRequest& r);
json::Value encode(const PresenceResponse& r);

PresenceRequest decodePresenceRequest(const json::Node& n);
PresenceResponse decodePresenceResponse(const json::Node& n);

}  // namespace bv
