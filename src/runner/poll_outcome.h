#pragma once

#include <cstdint>
#include <optional>

#include "api/records/run_snapshot_records.h"

namespace bv {

// What one claim pass produced; the loop chooses the next status and wait by it.
struct PollOutcome {
  enum class Kind {
    idle,             // the server had no work
    wait,             // the server said to wait, and why
    upgradeRequired,  // the server wants a newer protocol
    noSession,        // no device session when the claim was due
    expired,          // the capture named in the claim has expired
    released,         // a claimed step was released unexecuted
    executed,         // a claimed step ran, whether it succeeded or not
    failed,           // the claim request failed
  };

  Kind kind = Kind::failed;
  // idle and wait.
  std::int64_t retryAfterSeconds = 0;
  // wait only.
  std::optional<WaitReason> reason;
  // upgradeRequired only.
  std::int64_t minProtocolVersion = 0;

  bool operator==(const PollOutcome&) const = default;

  static PollOutcome of(Kind kind) { return PollOutcome{kind, 0, std::nullopt, 0}; }
};

}  // namespace bv
