/*
 * Tests the JSON decoding and encoding of a run snapshot, which holds a run record, a list of
 * workers, an optional artifact, a continuation and a cursor. Every case starts from one full
 * fixture text. `edited()` applies a single change to the parsed tree and writes it back, so each
 * case differs from a known-good document by exactly one edit. Accepted edits are checked with a
 * predicate on the decoded value, and rejected ones must make `decodeRunSnapshot` throw
 * `json::DecodeError` for the whole snapshot. A last test sends each wire word of the enum
 * vocabularies through decode and encode.
 */
#include "api/records/run_snapshot_records.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/json/codec.h"

using namespace bv;

namespace {

// Every member is filled, including optional ones such as `deadlineAt`, `runner`, `receiptId` and
// the artifact, so the full decode can be compared with a complete value. Worker 0 has a
// `waitReason` but no `runner` or `receiptId`, and worker 1 has the reverse, so both sides of each
// worker optional are exercised.
constexpr std::string_view kSnapshot = R"({
  "protocolVersion": 1,
  "run": {"id": "run_1", "workflow": "weekly_review", "workflowVersion": 3, "title": "Week 2",
          "status": "waiting_input", "placement": "mac_preferred", "fallbackPolicy": "manual",
          "revision": 7, "deadlineAt": "2026-01-09T17:00:00Z",
          "createdAt": "2026-01-05T08:00:00Z", "updatedAt": "2026-01-05T09:00:00Z"},
  "workers": [
    {"id": "wrk_1", "key": "metrics", "role": "child", "stepKind": "weekly_review.metrics",
     "status": "waiting_input", "placement": "mac_required", "waitReason": "needs_dashboard_evidence",
     "revision": 2, "updatedAt": "2026-01-05T09:00:00Z"},
    {"id": "wrk_2", "key": "draft", "role": "coordinator", "stepKind": "weekly_review.draft",
     "status": "retry_wait", "placement": "cloud_only", "runner": "cloud", "revision": 5,
     "receiptId": "rcp_9", "updatedAt": "2026-01-05T09:01:00Z"}
  ],
  "artifact": {"id": "art_1", "kind": "doc", "title": "Draft", "savedAt": "2026-01-05T09:02:00Z", "docPath": "/d/1"},
  "continuation": {"available": false, "blocker": "mac_offline", "stillNeedsMac": ["metrics"]},
  "cursor": 42
})";

using Edit = std::function<void(json::Object&)>;

// Returns a mutable reference into the tree, so the edit lambdas change in place the object that
// `edited()` later writes.
json::Object& member(json::Object& o, const char* key) { return o.at(key).asObject(); }
// Reaches the i-th element of the `workers` array, also by mutable reference.
json::Object& worker(json::Object& o, std::size_t i) { return o.at("workers").asArray().at(i).asObject(); }

// The fixture with one edit applied, as text.
std::string edited(const Edit& edit) {
  // The edit is made on the parsed tree rather than on the text, and `json::write` reserialises
  // it, so the decoder sees written JSON and not the literal fixture.
  json::Value root = json::parse(kSnapshot);
  edit(root.asObject());
  return json::write(root);
}

// Wraps `decodeText` with `decodeRunSnapshot` so each case is one call; the rejection test relies
// on failures surfacing here as `json::DecodeError`.
RunSnapshot decode(std::string_view text) { return json::decodeText(text, decodeRunSnapshot); }

}  // namespace

TEST(RunSnapshotRecords, DecodesEveryField) {
  const RunSnapshot s = decode(kSnapshot);
  // Built positionally, so the order follows the record types: version, run, workers, artifact,
  // continuation, cursor. Within a worker the order is id, key, role, stepKind, status, placement,
  // runner, waitReason, revision, receiptId, updatedAt.
  const RunSnapshot expected{
      1,
      {"run_1", "weekly_review", 3, "Week 2", RunStatus::waitingInput, Placement::macPreferred, FallbackPolicy::manual,
       7, "2026-01-09T17:00:00Z", "2026-01-05T08:00:00Z", "2026-01-05T09:00:00Z"},
      {{"wrk_1", "metrics", WorkerSnapshot::Role::child, StepKind::weeklyReviewMetrics, WorkerStatus::waitingInput,
        Placement::macRequired, std::nullopt, WaitReason::needsDashboardEvidence, 2, std::nullopt,
        "2026-01-05T09:00:00Z"},
       {"wrk_2", "draft", WorkerSnapshot::Role::coordinator, StepKind::weeklyReviewDraft, WorkerStatus::retryWait,
        Placement::cloudOnly, RunnerKind::cloud, std::nullopt, 5, "rcp_9", "2026-01-05T09:01:00Z"}},
      RunSnapshot::Artifact{"art_1", "doc", "Draft", "2026-01-05T09:02:00Z", "/d/1"},
      {false, WaitReason::macOffline, {"metrics"}},
      42};
  EXPECT_EQ(s, expected);
  // Encoding, writing and decoding again must give the same value, so encode keeps everything the
  // decoder reads.
  EXPECT_EQ(decode(json::write(encode(s))), s);
}

TEST(RunSnapshotRecords, EncodingLeavesAbsentMembersOutAndDropsUnknownOnes) {
  // A null artifact must decode as absent, unknown members at the top level and inside run must be
  // accepted, and a removed `deadlineAt` must leave the optional empty.
  RunSnapshot s = decode(edited([](json::Object& o) {
    o["artifact"] = nullptr;
    o["extra"] = "x";
    member(o, "run")["extra"] = 1;
    member(o, "run").erase("deadlineAt");
  }));
  EXPECT_FALSE(s.artifact);
  EXPECT_FALSE(s.run.deadlineAt);
  const json::Value written = encode(s);
  // Absent optionals are left out of the written object rather than written as null, and unknown
  // members read on decode are not kept.
  EXPECT_FALSE(written.asObject().contains("artifact"));
  EXPECT_FALSE(written.asObject().contains("extra"));
  // The expected text lists keys in alphabetical order and has no `deadlineAt` or `extra`, so a
  // change to the writer's key order or to optional handling shows up here.
  EXPECT_EQ(json::write(written.asObject().at("run")),
            R"({"createdAt":"2026-01-05T08:00:00Z","fallbackPolicy":"manual","id":"run_1","placement":"mac_preferred",)"
            R"("revision":7,"status":"waiting_input","title":"Week 2","updatedAt":"2026-01-05T09:00:00Z",)"
            R"("workflow":"weekly_review","workflowVersion":3})");
  // Worker 0 has no `runner` or `receiptId`, so neither key is written, while its `waitReason` is.
  EXPECT_EQ(json::write(written.asObject().at("workers").asArray().at(0)),
            R"({"id":"wrk_1","key":"metrics","placement":"mac_required","revision":2,"role":"child",)"
            R"("status":"waiting_input","stepKind":"weekly_review.metrics","updatedAt":"2026-01-05T09:00:00Z",)"
            R"("waitReason":"needs_dashboard_evidence"})");
}

// Each case pairs one edit that the decoder must accept with a predicate on the decoded snapshot.
TEST(RunSnapshotRecords, AcceptedVariations) {
  const struct {
    const char* name;
    Edit edit;
    std::function<bool(const RunSnapshot&)> check;
  } cases[] = {
      {"no artifact", [](json::Object& o) { o.erase("artifact"); }, [](const RunSnapshot& s) { return !s.artifact; }},
      {"empty workers", [](json::Object& o) { o["workers"] = json::Array{}; },
       [](const RunSnapshot& s) { return s.workers.empty(); }},
      {"null wait reason", [](json::Object& o) { worker(o, 0)["waitReason"] = nullptr; },
       [](const RunSnapshot& s) { return !s.workers[0].waitReason; }},
      {"worker waits for an offline Mac", [](json::Object& o) { worker(o, 0)["waitReason"] = "mac_offline"; },
       [](const RunSnapshot& s) { return s.workers[0].waitReason == WaitReason::macOffline; }},
      {"continuation without blocker",
       [](json::Object& o) {
         // Replacing the whole continuation with an object that has no `blocker` and an empty
         // `stillNeedsMac` shows that `blocker` may be absent and that the list may be empty.
         member(o, "continuation") = json::Object{{"available", true}, {"stillNeedsMac", json::Array{}}};
       },
       [](const RunSnapshot& s) {
         // Compares the whole continuation, so it also proves that no member of the fixture's old
         // continuation survives.
         return s.continuation == RunSnapshot::Continuation{true, std::nullopt, {}};
       }},
      {"deadline kept as sent", [](json::Object& o) { member(o, "run")["deadlineAt"] = "next friday-ish"; },
       [](const RunSnapshot& s) { return s.run.deadlineAt == "next friday-ish"; }},
      {"extra members everywhere",
       [](json::Object& o) {
         // Unknown members nested in a worker, the continuation and the artifact are dropped, so
         // the result must equal the unedited fixture.
         worker(o, 1)["new"] = json::Object{};
         member(o, "continuation")["new"] = 1;
         member(o, "artifact")["new"] = false;
       },
       [](const RunSnapshot& s) { return s == decode(kSnapshot); }},
  };
  // Each case parses the fixture afresh, so edits never accumulate between cases; the name is
  // printed on failure.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.check(decode(edited(c.edit)))) << c.name;
  }
}

// Each edit alone breaks one rule: a required member missing or null, an enum word in the wrong
// case or from the other vocabulary, a wrong JSON type, a non-integral revision, or a missing
// `savedAt` in the artifact. Any of these must fail the whole decode.
TEST(RunSnapshotRecords, AnyFaultFailsTheWholeSnapshot) {
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"no workers", [](json::Object& o) { o.erase("workers"); }},
      {"no continuation", [](json::Object& o) { o.erase("continuation"); }},
      {"null cursor", [](json::Object& o) { o["cursor"] = nullptr; }},
      {"run status in camel case", [](json::Object& o) { member(o, "run")["status"] = "waitingInput"; }},
      {"run status in capitals", [](json::Object& o) { member(o, "run")["status"] = "WAITING_INPUT"; }},
      {"worker-only status on a run", [](json::Object& o) { member(o, "run")["status"] = "retry_wait"; }},
      {"run-only status on a worker", [](json::Object& o) { worker(o, 0)["status"] = "running"; }},
      {"unknown wait reason", [](json::Object& o) { worker(o, 1)["waitReason"] = "mac_asleep"; }},
      {"unknown blocker", [](json::Object& o) { member(o, "continuation")["blocker"] = "busy"; }},
      {"no stillNeedsMac", [](json::Object& o) { member(o, "continuation").erase("stillNeedsMac"); }},
      {"available as a number", [](json::Object& o) { member(o, "continuation")["available"] = 1; }},
      {"fractional revision", [](json::Object& o) { worker(o, 0)["revision"] = 2.5; }},
      {"deadline as a number", [](json::Object& o) { member(o, "run")["deadlineAt"] = 1767978000; }},
      {"unknown step kind", [](json::Object& o) { worker(o, 0)["stepKind"] = "weekly_review"; }},
      {"unknown role", [](json::Object& o) { worker(o, 0)["role"] = "parent"; }},
      {"unknown runner", [](json::Object& o) { worker(o, 1)["runner"] = "linux"; }},
      {"unknown fallback policy", [](json::Object& o) { member(o, "run")["fallbackPolicy"] = "auto"; }},
      {"artifact without savedAt", [](json::Object& o) { member(o, "artifact").erase("savedAt"); }},
  };
  for (const auto& c : cases) {
    // Only the exception type is checked, not which member caused it.
    EXPECT_THROW(decode(edited(c.edit)), json::DecodeError) << c.name;
  }
}

// The vocabularies as the server writes them, independent of the code's tables.
TEST(RunSnapshotRecords, EveryServerWordDecodesAndEncodesBackUnchanged) {
  // The word is quoted as a JSON string, decoded with the given function, then encoded and
  // written. The result must match the input text exactly. `decodeFn` is a generic parameter, so
  // one lambda serves every enum.
  const auto roundTrips = [](std::string_view word, auto decodeFn) {
    const std::string text = "\"" + std::string(word) + "\"";
    return json::write(encode(json::decodeText(text, decodeFn))) == text;
  };
  // The 13 wait-reason words are written out here rather than taken from the code's tables, so a
  // wrong entry in a table fails here.
  for (const char* word : {"needs_dashboard_evidence", "mac_busy", "mac_offline", "mac_paused", "mac_incompatible",
                           "waiting_dependencies", "cloud_not_permitted", "checkpoint_incompatible", "budget_exhausted",
                           "deadline_passed", "live_tab_context", "unapproved_file", "hosted_unavailable"}) {
    EXPECT_TRUE(roundTrips(word, decodeWaitReason)) << word;
  }
  // `waiting_input` is in both the run and the worker lists, while `running` is only a run word
  // and `retry_wait` only a worker word, matching the cross-vocabulary rejections above.
  for (const char* word : {"queued", "running", "waiting_input", "pausing", "paused", "stopping", "completed",
                           "partial", "failed", "stopped"}) {
    EXPECT_TRUE(roundTrips(word, decodeRunStatus)) << word;
  }
  for (const char* word : {"pending", "waiting_input", "waiting_device", "queued", "claimed", "retry_wait", "pausing",
                           "paused", "stopping", "completed", "failed", "stopped"}) {
    EXPECT_TRUE(roundTrips(word, decodeWorkerStatus)) << word;
  }
  for (const char* word : {"mac_preferred", "mac_required", "cloud_only"}) {
    EXPECT_TRUE(roundTrips(word, decodePlacement)) << word;
  }
  // Only the policy and runner words missing from the fixture are listed, since `manual` and
  // `cloud` already round-trip in the full decode test.
  EXPECT_TRUE(roundTrips("automatic", decodeFallbackPolicy));
  EXPECT_TRUE(roundTrips("mac", decodeRunnerKind));
}
