#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records/brivanta_version.h"
#include "api/records/claim_capture.h"
#include "api/records/device_power_state.h"
#include "api/records/run_snapshot_records.h"
#include "api/records/step_kind.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// A step kind and version this machine offers in its claims.
struct SupportedStep {
  StepKind stepKind = StepKind::chatTurn;
  std::int64_t stepVersion = 1;
  bool operator==(const SupportedStep&) const = default;
};

// Body of the claim operation.
struct ClaimRequest {
  std::int64_t protocolVersion = BrivantaVersion::protocolVersion;
  std::string appVersion{BrivantaVersion::app};
  std::vector<SupportedStep> supportedSteps;
  // Only when claiming the metrics step of a confirmed capture.
  std::optional<ClaimCapture> capture;
  std::optional<DevicePowerState> power;
  bool operator==(const ClaimRequest&) const = default;
};

// One reference to an input of a claimed step.
struct InputRef {
  enum class Kind { receipt, checkpoint, captureGrant, conversation };

  Kind kind = Kind::receipt;
  std::string id;
  std::optional<std::string> hash;
  bool operator==(const InputRef&) const = default;
};

inline constexpr std::pair<std::string_view, InputRef::Kind> kInputRefKindRawValues[] = {
    {"receipt", InputRef::Kind::receipt},
    {"checkpoint", InputRef::Kind::checkpoint},
    {"capture_grant", InputRef::Kind::captureGrant},
    {"conversation", InputRef::Kind::conversation},
};
inline json::Value encode(InputRef::Kind v) { return json::enumText(v, kInputRefKindRawValues); }
inline InputRef::Kind decodeInputRefKind(const json::Node& n) { return json::decodeEnum(n, kInputRefKindRawValues); }

// One claimed step. Attempt and generation are echoed in heartbeat, release and commit.
struct ClaimDescriptor {
  std::string runId;
  std::string workerId;
  std::string stepId;
  std::string attemptId;
  std::int64_t generation = 0;
  std::string leaseExpiresAt;
  std::int64_t workerRevision = 0;
  StepKind stepKind = StepKind::chatTurn;
  std::int64_t stepVersion = 0;
  std::vector<InputRef> inputRefs;
  bool operator==(const ClaimDescriptor&) const = default;
};

// Answer of the claim operation, tagged on the wire by "result".
struct ClaimResponse {
  struct Claimed {
    ClaimDescriptor claim;
    bool operator==(const Claimed&) const = default;
  };
  struct Idle {
    std::int64_t retryAfterSeconds = 0;
    bool operator==(const Idle&) const = default;
  };
  struct Wait {
    WaitReason reason = WaitReason::macBusy;
    std::int64_t retryAfterSeconds = 0;
    bool operator==(const Wait&) const = default;
  };
  // The capture named in the request has expired.
  struct Expired {
    bool operator==(const Expired&) const = default;
  };
  struct UpgradeRequired {
    std::int64_t minProtocolVersion = 0;
    bool operator==(const UpgradeRequired&) const = default;
  };

  std::variant<Claimed, Idle, Wait, Expired, UpgradeRequired> result;
  // Every answer carries it; absent on the wire reads as false.
  bool serverPaused = false;
  bool operator==(const ClaimResponse&) const = default;
};

json::Value encode(const SupportedStep& s);
json::Value encode(const ClaimRequest& r);
json::Value encode(const InputRef& r);
json::Value encode(const ClaimDescriptor& d);
json::Value encode(const ClaimResponse& r);

SupportedStep decodeSupportedStep(const json::Node& n);
ClaimRequest decodeClaimRequest(const json::Node& n);
InputRef decodeInputRef(const json::Node& n);
ClaimDescriptor decodeClaimDescriptor(const json::Node& n);
ClaimResponse decodeClaimResponse(const json::Node& n);

}  // namespace bv
