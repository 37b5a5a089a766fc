/*
 * Converts run snapshots to and from JSON: the run's own information, its workers, an optional
 * artifact and the continuation state. Each enum is encoded and decoded with the same raw-value
 * table, so text written here reads back to the same value. The composite encoders call the enum
 * encoders and arrayOf, and the composite decoders call the matching decoders field by field, in
 * the order the structs declare their members. Optional fields are written through putOptional and
 * read through optional, and every other key must be present.
 */
#include "api/records/run_snapshot_records.h"

#include "core/json/codec.h"

namespace bv {

namespace {

constexpr auto encodeValue = [](const auto& value) { return encode(value); };

std::string decodeString(const json::Node& n) { return n.string(); }

}  // namespace

// These encode and decode pairs each share one table, so adding an enum case means adding its text
// to that table only.
json::Value encode(RunStatus status) { return json::enumText(status, kRunStatusRawValues); }
json::Value encode(WorkerStatus status) { return json::enumText(status, kWorkerStatusRawValues); }
json::Value encode(WaitReason reason) { return json::enumText(reason, kWaitReasonRawValues); }
json::Value encode(Placement placement) { return json::enumText(placement, kPlacementRawValues); }
json::Value encode(FallbackPolicy policy) { return json::enumText(policy, kFallbackPolicyRawValues); }
json::Value encode(RunnerKind kind) { return json::enumText(kind, kRunnerKindRawValues); }
json::Value encode(WorkerSnapshot::Role role) { return json::enumText(role, kWorkerSnapshotRoleRawValues); }

json::Value encode(const WorkerSnapshot& w) {
  // Keys are written in this order, but decodeWorkerSnapshot fills the struct in member order; the
  // two orders differ and do not have to match.
  json::Object o{{"id", w.id},
                 {"key", w.key},
                 {"role", encode(w.role)},
                 {"stepKind", encode(w.stepKind)},
                 {"status", encode(w.status)},
                 {"placement", encode(w.placement)},
                 {"revision", w.revision},
                 {"updatedAt", w.updatedAt}};
  json::putOptional(o, "runner", w.runner, encodeValue);
  json::putOptional(o, "waitReason", w.waitReason, encodeValue);
  json::putOptional(o, "receiptId", w.receiptId);
  return o;
}

json::Value encode(const RunSnapshot::RunInfo& r) {
  json::Object o{{"id", r.id},
                 {"workflow", r.workflow},
                 {"workflowVersion", r.workflowVersion},
                 {"title", r.title},
                 {"status", encode(r.status)},
                 {"placement", encode(r.placement)},
                 {"fallbackPolicy", encode(r.fallbackPolicy)},
                 {"revision", r.revision},
                 {"createdAt", r.createdAt},
                 {"updatedAt", r.updatedAt}};
  json::putOptional(o, "deadlineAt", r.deadlineAt);
  return o;
}

json::Value encode(const RunSnapshot::Artifact& a) {
  json::Object o{{"id", a.id}, {"kind", a.kind}, {"title", a.title}, {"savedAt", a.savedAt}};
  json::putOptional(o, "docPath", a.docPath);
  return o;
}

json::Value encode(const RunSnapshot::Continuation& c) {
  // stillNeedsMac is always written, even when it is empty; only blocker can be left out.
  json::Object o{{"available", c.available}, {"stillNeedsMac", json::stringArray(c.stillNeedsMac)}};
  json::putOptional(o, "blocker", c.blocker, encodeValue);
  return o;
}

json::Value encode(const RunSnapshot& s) {
  // The artifact is the only optional part of a snapshot; cursor and protocolVersion are always
  // written as integers.
  json::Object o{{"protocolVersion", s.protocolVersion},
                 {"run", encode(s.run)},
                 {"workers", json::arrayOf(s.workers, encodeValue)},
                 {"continuation", encode(s.continuation)},
                 {"cursor", s.cursor}};
  json::putOptional(o, "artifact", s.artifact, encodeValue);
  return o;
}

RunStatus decodeRunStatus(const json::Node& n) { return json::decodeEnum(n, kRunStatusRawValues); }
WorkerStatus decodeWorkerStatus(const json::Node& n) { return json::decodeEnum(n, kWorkerStatusRawValues); }
WaitReason decodeWaitReason(const json::Node& n) { return json::decodeEnum(n, kWaitReasonRawValues); }
Placement decodePlacement(const json::Node& n) { return json::decodeEnum(n, kPlacementRawValues); }
FallbackPolicy decodeFallbackPolicy(const json::Node& n) { return json::decodeEnum(n, kFallbackPolicyRawValues); }
RunnerKind decodeRunnerKind(const json::Node& n) { return json::decodeEnum(n, kRunnerKindRawValues); }
WorkerSnapshot::Role decodeWorkerSnapshotRole(const json::Node& n) {
  return json::decodeEnum(n, kWorkerSnapshotRoleRawValues);
}

WorkerSnapshot decodeWorkerSnapshot(const json::Node& n) {
  // Positional initialization: runner, waitReason and receiptId sit between placement and revision
  // because that is where WorkerSnapshot declares them.
  return WorkerSnapshot{n["id"].string(),
                        n["key"].string(),
                        decodeWorkerSnapshotRole(n["role"]),
                        decodeStepKind(n["stepKind"]),
                        decodeWorkerStatus(n["status"]),
                        decodePlacement(n["placement"]),
                        n.optional("runner", decodeRunnerKind),
                        n.optional("waitReason", decodeWaitReason),
                        n["revision"].int64(),
                        n.optional("receiptId", decodeString),
                        n["updatedAt"].string()};
}

RunSnapshot::RunInfo decodeRunSnapshotRunInfo(const json::Node& n) {
  // The optional deadlineAt comes before createdAt here to match RunInfo's member order, even
  // though encode writes it last.
  return RunSnapshot::RunInfo{n["id"].string(),
                              n["workflow"].string(),
                              n["workflowVersion"].int64(),
                              n["title"].string(),
                              decodeRunStatus(n["status"]),
                              decodePlacement(n["placement"]),
                              decodeFallbackPolicy(n["fallbackPolicy"]),
                              n["revision"].int64(),
                              n.optional("deadlineAt", decodeString),
                              n["createdAt"].string(),
                              n["updatedAt"].string()};
}

RunSnapshot::Artifact decodeRunSnapshotArtifact(const json::Node& n) {
  return RunSnapshot::Artifact{n["id"].string(), n["kind"].string(), n["title"].string(), n["savedAt"].string(),
                               n.optional("docPath", decodeString)};
}

RunSnapshot::Continuation decodeRunSnapshotContinuation(const json::Node& n) {
  // The blocker is read with optional, so a continuation with no "blocker" key decodes with an
  // empty blocker.
  return RunSnapshot::Continuation{n["available"].boolean(), n.optional("blocker", decodeWaitReason),
                                   n["stillNeedsMac"].arrayOf(decodeString)};
}

RunSnapshot decodeRunSnapshot(const json::Node& n) {
  // The artifact is decoded before the continuation to follow RunSnapshot's member order, while
  // encode writes "continuation" first.
  return RunSnapshot{n["protocolVersion"].int64(),
                     decodeRunSnapshotRunInfo(n["run"]),
                     n["workers"].arrayOf(decodeWorkerSnapshot),
                     n.optional("artifact", decodeRunSnapshotArtifact),
                     decodeRunSnapshotContinuation(n["continuation"]),
                     n["cursor"].int64()};
}

}  // namespace bv
