/*
 * Runs one metrics step from a staged capture. run takes the capture out under the lock, checks
 * the claim and the grant's age and expiry, validates and hashes the metrics, then commits them
 * with their provenance under a key built from the claim. Since the capture is taken first, any
 * later run finds nothing pending.
 */
#include "runner/metrics_executor.h"

#include <utility>

#include "api/records/content_hash.h"
#include "core/json/enum_table.h"
#include "core/text/number_text.h"
#include "core/time/iso8601.h"
#include "runner/capture_rejection.h"
#include "runner/capture_validator.h"

namespace bv {

MetricsExecutor::MetricsExecutor(ConfirmedCapture capture, CaptureGrantResponse grant, std::string requestedContentHash,
                                 Date stagedAt, std::shared_ptr<Clock> clock, CommitNote beforeCommit)
    : pending_(Pending{std::move(capture), std::move(grant), std::move(requestedContentHash), stagedAt}),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      beforeCommit_(std::move(beforeCommit)) {}

std::optional<MetricsExecutor::Pending> MetricsExecutor::takePending() {
  std::lock_guard lock(lock_);
  // exchange leaves pending_ empty, so only the first caller, on any thread, receives the capture.
  return std::exchange(pending_, std::nullopt);
}

void MetricsExecutor::run(StepExecution& execution, std::stop_token stop) {
  if (execution.directive() != HeartbeatDirective::continue_) {
    // The capture is dropped even on a stop, so a later run fails with "no pending capture".
    takePending();
    throw StepError::stopped();
  }
  std::optional<Pending> pending = takePending();
  if (!pending)
    throw StepError::commitRejected(ErrorBody{ErrorBody::Kind::invalid, "no pending capture", std::nullopt});

  const ClaimDescriptor& claim = execution.claim();
  if (claim.stepKind != StepKind::weeklyReviewMetrics || claim.stepVersion != 1) {
    throw StepError::invalidResponse("metrics executor claimed " +
                                     std::string(rawValue(claim.stepKind, kStepKindRawValues)) + " v" +
                                     text::decimal(claim.stepVersion));
  }
  // Example: a capture staged 130 seconds ago exceeds the 120-second limit and throws, even when
  // the grant's own expiry is still ahead.
  if (clock_->now() - pending->stagedAt > kMaxStagedAge) throw CaptureRejection::grantExpired();
  // A grant whose expiry cannot be read is left to the server to judge.
  if (const auto expiresAt = ISO8601Timestamp::date(pending->grant.expiresAt);
      expiresAt && clock_->now() > *expiresAt) {
    throw CaptureRejection::grantExpired();
  }

  std::vector<NormalizedMetric> metrics = CaptureValidator::validate(pending->capture);
  std::string contentHash = metricsContentHash(metrics);
  // The hash covers the validated metrics, so a capture whose normalized form differs from the one
  // the grant was requested for fails here.
  if (contentHash != pending->requestedContentHash) {
    throw CaptureRejection::hashMismatch(pending->requestedContentHash, std::move(contentHash));
  }

  MetricsResult result{1,
                       pending->grant.captureGrantId,
                       pending->grant.captureProof,
                       std::move(contentHash),
                       std::move(metrics),
                       sourceProvenance(pending->capture)};
  const std::string key = metricsCommitKey(claim);
  // Reached only after every check passed, and given the same key the commit then uses.
  if (beforeCommit_) beforeCommit_(claim.runId, key);
  execution.commit(StepResult{std::move(result)}, key, stop);
}

SourceProvenance sourceProvenance(const ConfirmedCapture& capture) {
  SourceProvenance provenance;
  provenance.adapterId = capture.adapter.id;
  provenance.adapterVersion = capture.adapter.version;
  provenance.capturedAt = capture.capturedAt;
  // A source that is neither a tab nor local leaves the kind and the source fields at their
  // defaults.
  if (const CaptureSource::Tab* tab = capture.source.asTab()) {
    provenance.kind = CaptureKind::chromeTab;
    provenance.origin = tab->origin;
    provenance.path = tab->path;
    provenance.title = tab->title;
  } else if (const CaptureSource::Local* local = capture.source.asLocal()) {
    provenance.kind = local->kind;
    provenance.sourceLabel = local->label;
  }
  return provenance;
}

std::string metricsContentHash(const std::vector<NormalizedMetric>& metrics) {
  return "sha256:" + ContentHash::sha256Hex(ContentHash::canonicalMetrics(metrics));
}

// Example: run "r1" and step "s2" give "r1:metrics:s2", so committing the same step again reuses
// its key.
std::string metricsCommitKey(const ClaimDescriptor& claim) { return claim.runId + ":metrics:" + claim.stepId; }

}  // namespace bv
