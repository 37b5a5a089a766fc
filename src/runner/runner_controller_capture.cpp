// Capture submission of the runner controller.
#include <utility>

#include "api/client/api_error.h"
#include "api/records/brivanta_version.h"
#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "runner/capture_submission.h"
#include "runner/capture_submit_error.h"
#include "runner/capture_validator.h"
#include "runner/metrics_executor.h"
#include "runner/runner_controller.h"

namespace bv {

void RunnerController::submit(const ConfirmedCapture& capture, std::stop_token stop, const CommitNote& beforeCommit) {
  // A computer that is signing out claims nothing, not even its user's capture.
  if (runner_->isSigningOut()) throw APIError::signedOut();
  const std::vector<NormalizedMetric> metrics = CaptureValidator::validate(capture);
  const std::string contentHash = metricsContentHash(metrics);
  const CaptureGrantResponse grant = client_->createCaptureGrant(captureGrantRequest(capture, contentHash), stop);

  ClaimRequest request;
  request.protocolVersion = BrivantaVersion::protocolVersion;
  request.appVersion = std::string(BrivantaVersion::app);
  request.supportedSteps = Runner::defaultSupportedSteps();
  request.capture = ClaimCapture{capture.runId, capture.inputRequestId, grant.captureGrantId};
  request.power = runner_->powerSnapshot();
  const ClaimResponse answer = client_->claim(request, stop);
  runner_->noteServerPaused(answer.serverPaused);
  const auto* claimed = std::get_if<ClaimResponse::Claimed>(&answer.result);
  if (claimed == nullptr) throw CaptureSubmitError::notClaimed(describeClaimAnswer(answer));

  MetricsExecutor executor(capture, grant, contentHash, clock_->now(), clock_, beforeCommit);
  // The runner shows the step as the active work while it runs and, when it
  // ends, clears only its own: a step of the loop still running stays shown.
  try {
    runner_->execute(claimed->claim, executor, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    throw CaptureSubmitError::stepFailed(currentFailureText(), std::current_exception());
  }
}

void RunnerController::submitLocalEvidence(std::string runId, std::string inputRequestId, CaptureKind kind,
                                           std::string label, std::string capturedAt,
                                           std::vector<NormalizedMetric> fields, std::vector<Destination> destinations,
                                           std::stop_token stop, const CommitNote& beforeCommit) {
  submit(localEvidenceCapture(std::move(runId), std::move(inputRequestId), kind, std::move(label),
                              std::move(capturedAt), std::move(fields), std::move(destinations)),
         std::move(stop), beforeCommit);
}

}  // namespace bv
