#pragma once

#include <memory>

#include "evidence/local_evidence_center.h"
#include "runner/runner_controller.h"

namespace bv {

// The review queue's runner in the app: the input requests through the
// runner controller's API client, submissions through its local evidence
// submitter.
class RunnerEvidenceRunner final : public EvidenceRunner {
 public:
  explicit RunnerEvidenceRunner(std::shared_ptr<RunnerController> runner) : runner_(std::move(runner)) {}
  std::vector<InputRequestItem> inputRequests(std::stop_token stop) override;
  void submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token stop,
              const CommitNote& beforeCommit) override;
  bool receiptExists(const std::string& runId, const std::string& receiptKey, std::stop_token stop) override;

 private:
  std::shared_ptr<RunnerController> runner_;
};

}  // namespace bv
