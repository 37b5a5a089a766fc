/*
 * Declares the records of a run snapshot and the closed vocabularies inside them. Each enum comes
 * with a table pairing every enumerator with its snake_case wire text, and each type has an encode
 * overload and a decodeX function. RunSnapshot nests a RunInfo, an optional Artifact and a
 * Continuation beside a vector of WorkerSnapshot, so decoding a snapshot walks down into those
 * records and encoding builds the same tree back. Timestamps such as createdAt and updatedAt stay
 * strings, and every record defaults equality member by member.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/step_kind.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Wire text differs from the enumerator only in case style: waitingInput travels as
// "waiting_input", and the other nine are spelled as their names.
enum class RunStatus { queued, running, waitingInput, pausing, paused, stopping, completed, partial, failed, stopped };
// Pairs of text and enumerator, the same shape step_kind.h hands to json::enumText and
// json::decodeEnum; a new enumerator belongs in this table too, since it is the only place here
// that ties a wire text to it.
inline constexpr std::pair<std::string_view, RunStatus> kRunStatusRawValues[] = {
    {"queued", RunStatus::queued},       {"running", RunStatus::running}, {"waiting_input", RunStatus::waitingInput},
    {"pausing", RunStatus::pausing},     {"paused", RunStatus::paused},   {"stopping", RunStatus::stopping},
    {"completed", RunStatus::completed}, {"partial", RunStatus::partial}, {"failed", RunStatus::failed},
    {"stopped", RunStatus::stopped},
};

// Shares eight raw values with RunStatus but is a type of its own.
enum class WorkerStatus {
  pending,
  waitingInput,
  waitingDevice,
  queued,
  claimed,
  retryWait,
  pausing,
  paused,
  stopping,
  completed,
  failed,
  stopped
};
// The four texts pending, waiting_device, claimed and retry_wait exist only for workers; the eight
// others are spelled as in kRunStatusRawValues.
inline constexpr std::pair<std::string_view, WorkerStatus> kWorkerStatusRawValues[] = {
    {"pending", WorkerStatus::pending},
    {"waiting_input", WorkerStatus::waitingInput},
    {"waiting_device", WorkerStatus::waitingDevice},
    {"queued", WorkerStatus::queued},
    {"claimed", WorkerStatus::claimed},
    {"retry_wait", WorkerStatus::retryWait},
    {"pausing", WorkerStatus::pausing},
    {"paused", WorkerStatus::paused},
    {"stopping", WorkerStatus::stopping},
    {"completed", WorkerStatus::completed},
    {"failed", WorkerStatus::failed},
    {"stopped", WorkerStatus::stopped},
};

// Why a run, a worker or a claim waits.
enum class WaitReason {
  needsDashboardEvidence,
  macBusy,
  macOffline,
  macPaused,
  macIncompatible,
  waitingDependencies,
  cloudNotPermitted,
  checkpointIncompatible,
  budgetExhausted,
  deadlinePassed,
  liveTabContext,
  unapprovedFile,
  hostedUnavailable
};
// Thirteen reasons, each written as its enumerator name in snake_case, e.g. needsDashboardEvidence
// as "needs_dashboard_evidence".
inline constexpr std::pair<std::string_view, WaitReason> kWaitReasonRawValues[] = {
    {"needs_dashboard_evidence", WaitReason::needsDashboardEvidence},
    {"mac_busy", WaitReason::macBusy},
    {"mac_offline", WaitReason::macOffline},
    {"mac_paused", WaitReason::macPaused},
    {"mac_incompatible", WaitReason::macIncompatible},
    {"waiting_dependencies", WaitReason::waitingDependencies},
    {"cloud_not_permitted", WaitReason::cloudNotPermitted},
    {"checkpoint_incompatible", WaitReason::checkpointIncompatible},
    {"budget_exhausted", WaitReason::budgetExhausted},
    {"deadline_passed", WaitReason::deadlinePassed},
    {"live_tab_context", WaitReason::liveTabContext},
    {"unapproved_file", WaitReason::unapprovedFile},
    {"hosted_unavailable", WaitReason::hostedUnavailable},
};

// Where a run or worker may execute.
enum class Placement { macPreferred, macRequired, cloudOnly };
inline constexpr std::pair<std::string_view, Placement> kPlacementRawValues[] = {
    {"mac_preferred", Placement::macPreferred},
    {"mac_required", Placement::macRequired},
    {"cloud_only", Placement::cloudOnly},
};

enum class FallbackPolicy { manual, automatic };
inline constexpr std::pair<std::string_view, FallbackPolicy> kFallbackPolicyRawValues[] = {
    {"manual", FallbackPolicy::manual},
    {"automatic", FallbackPolicy::automatic},
};

// The kind of runner that executes work.
enum class RunnerKind { mac, cloud };
inline constexpr std::pair<std::string_view, RunnerKind> kRunnerKindRawValues[] = {
    {"mac", RunnerKind::mac},
    {"cloud", RunnerKind::cloud},
};

// One worker of a run.
struct WorkerSnapshot {
  // Role defaults to child, so a WorkerSnapshot built without a role counts as a child worker.
  enum class Role { child, coordinator };

  std::string id;
  std::string key;
  Role role = Role::child;
  StepKind stepKind = StepKind::chatTurn;
  WorkerStatus status = WorkerStatus::pending;
  Placement placement = Placement::macPreferred;
  // Either runner or waitReason may be absent, and equality treats an absent value as different
  // from any present one.
  std::optional<RunnerKind> runner;
  std::optional<WaitReason> waitReason;
  std::int64_t revision = 0;
  std::optional<std::string> receiptId;
  std::string updatedAt;
  bool operator==(const WorkerSnapshot&) const = default;
};
// Kept outside the struct beside the other tables; its two rows pair "child" and "coordinator"
// with Role's two enumerators.
inline constexpr std::pair<std::string_view, WorkerSnapshot::Role> kWorkerSnapshotRoleRawValues[] = {
    {"child", WorkerSnapshot::Role::child},
    {"coordinator", WorkerSnapshot::Role::coordinator},
};

// A run as the server describes it. Timestamps stay the server's texts.
struct RunSnapshot {
  struct RunInfo {
    std::string id;
    std::string workflow;
    std::int64_t workflowVersion = 0;
    std::string title;
    RunStatus status = RunStatus::queued;
    Placement placement = Placement::macPreferred;
    // A default-constructed RunInfo is a queued, mac-preferred run with manual fallback and
    // revision 0.
    FallbackPolicy fallbackPolicy = FallbackPolicy::manual;
    std::int64_t revision = 0;
    // deadlineAt is the only optional timestamp in RunInfo; createdAt and updatedAt are plain
    // strings, empty in a default-constructed record.
    std::optional<std::string> deadlineAt;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const RunInfo&) const = default;
  };

  struct Artifact {
    std::string id;
    std::string kind;
    std::string title;
    std::string savedAt;
    std::optional<std::string> docPath;
    bool operator==(const Artifact&) const = default;
  };

  struct Continuation {
    bool available = false;
    // blocker reuses WaitReason, so a continuation's blocker comes from the same thirteen texts as
    // a worker's wait reason.
    std::optional<WaitReason> blocker;
    // Equality compares this list element by element, so the same names in another order make two
    // continuations unequal.
    std::vector<std::string> stillNeedsMac;
    bool operator==(const Continuation&) const = default;
  };

  std::int64_t protocolVersion = 0;
  RunInfo run;
  std::vector<WorkerSnapshot> workers;
  // The artifact is optional as a whole; inside it only docPath may be absent.
  std::optional<Artifact> artifact;
  Continuation continuation;
  std::int64_t cursor = 0;
  // Defaulted equality compares every member in declaration order, nested records and the workers
  // vector included, so two snapshots are equal only when their workers match one for one in the
  // same order.
  bool operator==(const RunSnapshot&) const = default;
};

// Overloads are chosen by argument type: the enum ones turn one enumerator into a value, and the
// struct ones build whole objects.
json::Value encode(RunStatus status);
json::Value encode(WorkerStatus status);
json::Value encode(WaitReason reason);
json::Value encode(Placement placement);
json::Value encode(FallbackPolicy policy);
json::Value encode(RunnerKind kind);
json::Value encode(WorkerSnapshot::Role role);
json::Value encode(const WorkerSnapshot& worker);
json::Value encode(const RunSnapshot::RunInfo& run);
json::Value encode(const RunSnapshot::Artifact& artifact);
json::Value encode(const RunSnapshot::Continuation& continuation);
json::Value encode(const RunSnapshot& snapshot);

// Decoders carry the type in their names because C++ cannot overload on return type alone; each
// reads from a json::Node and returns the record.
RunStatus decodeRunStatus(const json::Node& n);
WorkerStatus decodeWorkerStatus(const json::Node& n);
WaitReason decodeWaitReason(const json::Node& n);
Placement decodePlacement(const json::Node& n);
FallbackPolicy decodeFallbackPolicy(const json::Node& n);
RunnerKind decodeRunnerKind(const json::Node& n);
WorkerSnapshot::Role decodeWorkerSnapshotRole(const json::Node& n);
WorkerSnapshot decodeWorkerSnapshot(const json::Node& n);
RunSnapshot::RunInfo decodeRunSnapshotRunInfo(const json::Node& n);
RunSnapshot::Artifact decodeRunSnapshotArtifact(const json::Node& n);
RunSnapshot::Continuation decodeRunSnapshotContinuation(const json::Node& n);
RunSnapshot decodeRunSnapshot(const json::Node& n);

}  // namespace bv
