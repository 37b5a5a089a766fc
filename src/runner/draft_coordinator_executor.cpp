/*
 * Runs a weekly-review draft step: checks the heartbeat directive, asks the server's model for a
 * draft, rejects answers of the wrong kind or with bad citations, checks the directive again and
 * commits the draft under a key made from the run. checkDraftCitations and describeInferResponse
 * supply the rejections' checks and texts, and marker gives the citation marker pattern.
 */
#include "runner/draft_coordinator_executor.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/case_description.h"
#include "core/json/write.h"
#include "runner/draft_rejection.h"

namespace bv {

const text::Regex& DraftCoordinatorExecutor::marker() {
  // "[A1]" and "[B12]" match; "[a1]", "[AB1]" and "[A123]" do not.
  static const text::Regex pattern(R"(\[[A-Z][0-9]{1,2}\])");
  return pattern;
}

std::string describeInferResponse(const InferResponse& answer) {
  // Indexed by the variant's index, so this order has to follow the alternatives of
  // InferResponse::value.
  static constexpr std::string_view kCaseNames[] = {"draft", "text", "toolCalls"};
  return caseDescription(kCaseNames[answer.value.index()], {json::write(encode(answer))});
}

// Fixed per run, so a commit sent twice for run "r7" carries the same key "r7:coordinator:draft".
std::string draftIdempotencyKey(const std::string& runId) { return runId + ":coordinator:draft"; }

void checkDraftCitations(const InferResponse::Draft& draft, const std::vector<InputRef>& inputs) {
  std::set<std::string> citationIds;
  for (const Citation& citation : draft.citations) citationIds.insert(citation.id);
  // A match's text keeps its brackets, so a citation backs a marker only when its id is the
  // bracketed form, such as "[A1]".
  for (const text::Match& found : DraftCoordinatorExecutor::marker().allMatches(draft.markdown)) {
    if (!citationIds.contains(found.text)) throw DraftRejection::uncitedMarker(found.text);
  }
  std::set<std::string> receipts;
  // Only receipt inputs can back a citation; other kinds of input are ignored.
  for (const InputRef& input : inputs) {
    if (input.kind == InputRef::Kind::receipt) receipts.insert(input.id);
  }
  for (const Citation& citation : draft.citations) {
    if (!receipts.contains(citation.receiptId)) throw DraftRejection::unknownReceipt(citation.receiptId);
  }
}

void DraftCoordinatorExecutor::run(StepExecution& execution, std::stop_token stop) {
  const ClaimDescriptor& claim = execution.claim();
  // Checked before the request so a stopped step sends nothing to the model.
  if (execution.directive() != HeartbeatDirective::continue_) throw StepError::stopped();

  const InferRequest request{
      claim.runId, claim.workerId, claim.attemptId, claim.generation, InferTask::weeklyReviewDraft, {},
      0,           std::nullopt};
  // A directive that arrives while the model writes lets the request finish,
  // and the check before the commit stops the step; a request turned away
  // for its token is not sent again after the refresh once it came.
  InferResponse answer;
  try {
    answer = execution.withCancellableWork(
        [&](std::stop_token directive) { return execution.client().infer(request, stop, std::move(directive)); }, stop);
  } catch (const Cancelled&) {
    // The step's own stop is passed on as is; a cancel that came only from the directive becomes
    // StepError::stopped.
    if (stop.stop_requested()) throw;
    throw StepError::stopped();
  }

  const auto* draft = std::get_if<InferResponse::Draft>(&answer.value);
  if (draft == nullptr) throw DraftRejection::unexpectedKind(describeInferResponse(answer));
  checkDraftCitations(*draft, claim.inputRefs);

  // The directive may have changed while the model answered; checked again so nothing is committed
  // after a stop.
  if (execution.directive() != HeartbeatDirective::continue_) throw StepError::stopped();
  const DraftResult result{1, draft->title, draft->markdown, draft->citations, {}};
  execution.commit(StepResult{result}, draftIdempotencyKey(claim.runId), stop);
}

}  // namespace bv
