#pragma once

#include <stop_token>
#include <string>

#include "api/records/claim_records.h"
#include "api/records/inference_records.h"
#include "core/text/regex.h"
#include "runner/step_executor.h"

namespace bv {

// Executes weekly-review draft steps: asks the server's model for the draft,
// checks that every citation marker in its text is backed by a citation and
// every citation by one of the step's receipts, and commits it. Holds no
// state; one instance serves every draft step.
class DraftCoordinatorExecutor final : public StepExecutor {
 public:
  // A citation marker: "[", a capital A–Z, one or two digits, "]".
  static const text::Regex& marker();

  // Fails with StepError::stopped when the directive turns stop or handoff
  // before the commit; the inference in flight finishes, but is not sent
  // again after a token refresh.
  // Otherwise the inference's and the commit's failures, or a DraftRejection.
  void run(StepExecution& execution, std::stop_token stop) override;
};

// The checks of a draft against the step's inputs; the first failing one
// throws its DraftRejection. Markers are checked in text order, then
// citations in their order.
void checkDraftCitations(const InferResponse::Draft& draft, const std::vector<InputRef>& inputs);

// "<case>(<answer as JSON>)", as a rejection names an answer of the wrong kind.
std::string describeInferResponse(const InferResponse& answer);

// The commit key of a run's draft: "<runId>:coordinator:draft".
std::string draftIdempotencyKey(const std::string& runId);

}  // namespace bv
