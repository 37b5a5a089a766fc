/*
 * Hands the review queue's three runner calls to the shared runner controller, passing each stop
 * token on.
 */
#include "evidence/runner_evidence_runner.h"

#include "runner/runner_local_evidence_submitter.h"

namespace bv {

std::vector<InputRequestItem> RunnerEvidenceRunner::inputRequests(std::stop_token stop) {
  return runner_->deviceClient().inputRequests(std::move(stop)).requests;
}

void RunnerEvidenceRunner::submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target,
                                  std::stop_token stop, const CommitNote& beforeCommit) {
  // A new submitter is built for every submission, around the same controller.
  RunnerLocalEvidenceSubmitter(runner_).submit(evidence, target, std::move(stop), beforeCommit);
}

bool RunnerEvidenceRunner::receiptExists(const std::string& runId, const std::string& receiptKey,
                                         std::stop_token stop) {
  // A receipt exists when the client's lookup returns a value; an empty result counts as none.
  return runner_->client().receipt(runId, receiptKey, std::move(stop)).has_value();
}

}  // namespace bv
