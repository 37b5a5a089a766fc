#pragma once

#include <memory>
#include <stop_token>

#include "runner/local_evidence_submitter.h"
#include "runner/runner_controller.h"

namespace bv {

// Submits reviewed local evidence through the runner controller: a screen
// capture as the screen kind, anything else as a file, labelled with the
// first 120 characters of its source name, for local processing and then
// the workspace.
class RunnerLocalEvidenceSubmitter final : public LocalEvidenceSubmitter {
 public:
  static constexpr std::size_t kMaxLabelCharacters = 120;

  explicit RunnerLocalEvidenceSubmitter(std::shared_ptr<RunnerController> runner) : runner_(std::move(runner)) {}

  void submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token stop,
              const CommitNote& beforeCommit = {}) override;

 private:
  std::shared_ptr<RunnerController> runner_;
};

}  // namespace bv
