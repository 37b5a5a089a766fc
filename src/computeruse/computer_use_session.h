#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "computeruse/ax_records.h"
#include "core/time/date.h"

namespace bv {

// A session armed for one application. Nothing in this build counts its
// steps or enforces its idle time-out: it is a state the user sees and stops.
struct ArmedSession {
  std::int32_t pid = 0;
  std::string appName;
  std::optional<AXRect> windowFrame;
  std::int64_t maxSteps = 1;
  std::int64_t stepCount = 0;
  double idleTimeoutSeconds = 0;
  Date armedAt;
  Date lastActivity;
  bool operator==(const ArmedSession&) const = default;
};

// The session's state: armed for an application, aborted with a reason, or
// disarmed.
struct SessionState {
  enum class Kind { armed, aborted, disarmed };

  Kind kind = Kind::disarmed;
  std::optional<ArmedSession> session;  // armed only
  std::string reason;                   // aborted only

  static SessionState armed(ArmedSession session) { return {Kind::armed, std::move(session), {}}; }
  static SessionState aborted(std::string reason) { return {Kind::aborted, std::nullopt, std::move(reason)}; }
  static SessionState disarmed() { return {}; }
  bool isArmed() const { return kind == Kind::armed; }

  bool operator==(const SessionState&) const = default;
};

// Why an armed session ended.
namespace abort_reason {
inline constexpr const char* killSwitch = "Kill switch pressed";
inline constexpr const char* stopped = "Stopped by brivant";
inline constexpr const char* locked = "Session locked";
inline constexpr const char* sleeping = "Computer going to sleep";
}  // namespace abort_reason

}  // namespace bv
