/*
 * Forwards reviewed local evidence to the runner controller against the target's run and input
 * request, sending a screen source as the screen capture kind and any other source as a file.
 */
#include "runner/runner_local_evidence_submitter.h"

#include "core/text/graphemes.h"

namespace bv {

void RunnerLocalEvidenceSubmitter::submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target,
                                          std::stop_token stop, const CommitNote& beforeCommit) {
  const CaptureKind kind =
      evidence.sourceKind == LocalEvidenceSourceKind::screen ? CaptureKind::macScreen : CaptureKind::macFile;
  // The label is cut by graphemes, so a long source name never ends in half a character.
  runner_->submitLocalEvidence(target.runId, target.inputRequestId, kind,
                               text::graphemePrefix(evidence.sourceName, kMaxLabelCharacters), evidence.capturedAt,
                               evidence.metrics, {Destination::localProcessing, Destination::workspace},
                               std::move(stop), beforeCommit);
}

}  // namespace bv
