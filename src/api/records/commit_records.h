#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "api/records/step_result_records.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Body of the commit, fenced on the worker revision and keyed for replay.
struct CommitRequest {
  std::string attemptId;
  std::int64_t generation = 0;
  std::int64_t expectedWorkerRevision = 0;
  std::string idempotencyKey;
  StepResult result;
  bool operator==(const CommitRequest&) const = default;
};

// Answer of the commit and of the receipt look-up.
struct CommitResponse {
  enum class Disposition { committed, replayed };

  std::string receiptId;
  Disposition disposition = Disposition::committed;
  std::int64_t workerRevision = 0;
  std::int64_t checkpointVersion = 0;
  std::int64_t runEventCursor = 0;
  bool operator==(const CommitResponse&) const = default;
};

inline constexpr std::pair<std::string_view, CommitResponse::Disposition> kCommitResponseDispositionRawValues[] = {
    {"committed", CommitResponse::Disposition::committed},
    {"replayed", CommitResponse::Disposition::replayed},
};
inline json::Value encode(CommitResponse::Disposition v) {
  return json::enumText(v, kCommitResponseDispositionRawValues);
}
inline CommitResponse::Disposition decodeCommitResponseDisposition(const json::Node& n) {
  return json::decodeEnum(n, kCommitResponseDispositionRawValues);
}

// A non-finite number in the result fails when written.
json::Value encode(const CommitRequest& r);
json::Value encode(const CommitResponse& r);
CommitRequest decodeCommitRequest(const json::Node& n);
CommitResponse decodeCommitResponse(const json::Node& n);

}  // namespace bv
