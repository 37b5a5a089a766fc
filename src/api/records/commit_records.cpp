/*
 * Converts commit requests and responses to and from JSON objects with fixed keys. Every field is
 * written, and none is read as optional. The step result and the disposition go through their own
 * encoders and decoders.
 */
#include "api/records/commit_records.h"

namespace bv {

json::Value encode(const CommitRequest& r) {
  return json::Object{{"attemptId", r.attemptId},
                      {"generation", r.generation},
                      {"expectedWorkerRevision", r.expectedWorkerRevision},
                      {"idempotencyKey", r.idempotencyKey},
                      {"result", encode(r.result)}};
}

json::Value encode(const CommitResponse& r) {
  return json::Object{{"receiptId", r.receiptId},
                      {"disposition", encode(r.disposition)},
                      {"workerRevision", r.workerRevision},
                      {"checkpointVersion", r.checkpointVersion},
                      {"runEventCursor", r.runEventCursor}};
}

CommitRequest decodeCommitRequest(const json::Node& n) {
  // Positional aggregate initialization, so the reads must follow CommitRequest's member order.
  // The two int64 reads would compile in either order, so a swap would go unnoticed.
  return CommitRequest{n["attemptId"].string(), n["generation"].int64(), n["expectedWorkerRevision"].int64(),
                       n["idempotencyKey"].string(), decodeStepResult(n["result"])};
}

CommitResponse decodeCommitResponse(const json::Node& n) {
  // The disposition is read through its raw-text table, which tells a fresh commit from a replayed
  // one.
  return CommitResponse{n["receiptId"].string(), decodeCommitResponseDisposition(n["disposition"]),
                        n["workerRevision"].int64(), n["checkpointVersion"].int64(), n["runEventCursor"].int64()};
}

}  // namespace bv
