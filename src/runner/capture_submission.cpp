/*
 * Turns a confirmed capture into a grant request, names a claim answer as text, and builds local
 * evidence captures.
 */
#include "runner/capture_submission.h"

#include <string_view>
#include <utility>

#include "core/errors/case_description.h"
#include "core/json/write.h"

namespace bv {

CaptureGrantRequest captureGrantRequest(const ConfirmedCapture& capture, std::string contentHash) {
  CaptureGrantRequest request;
  request.runId = capture.runId;
  request.inputRequestId = capture.inputRequestId;
  request.adapter = capture.adapter;
  // A tab source fills the origin, path and document binding; a local source fills its own kind
  // and label instead. The purpose is always weekly review metrics.
  if (const CaptureSource::Tab* tab = capture.source.asTab()) {
    request.kind = CaptureKind::chromeTab;
    request.origin = tab->origin;
    request.path = tab->path;
    request.documentBinding = capture.documentBinding();
  } else if (const CaptureSource::Local* local = capture.source.asLocal()) {
    request.kind = local->kind;
    request.sourceLabel = local->label;
  }
  request.contentHash = std::move(contentHash);
  request.destinations = capture.destinations;
  request.purpose = CapturePurpose::weeklyReviewMetrics;
  return request;
}

std::string describeClaimAnswer(const ClaimResponse& answer) {
  // Indexed by the variant's alternative index, so this order must match the order of
  // answer.result's alternatives.
  static constexpr std::string_view kCaseNames[] = {"claimed", "idle", "wait", "expired", "upgradeRequired"};
  return caseDescription(kCaseNames[answer.result.index()], {json::write(encode(answer))});
}

ConfirmedCapture localEvidenceCapture(std::string runId, std::string inputRequestId, CaptureKind kind,
                                      std::string label, std::string capturedAt, std::vector<NormalizedMetric> fields,
                                      std::vector<Destination> destinations) {
  // A screen kind gets the screen adapter, and every other kind gets the file adapter, both at
  // version 1.
  const std::string adapterId = kind == CaptureKind::macScreen ? "macos.screen" : "macos.file";
  return ConfirmedCapture{std::move(runId),         std::move(inputRequestId),
                          AdapterRef{adapterId, 1}, CaptureSource::local(kind, std::move(label)),
                          std::move(capturedAt),    std::move(fields),
                          std::move(destinations)};
}

}  // namespace bv
