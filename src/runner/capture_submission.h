#pragma once

#include <string>
#include <vector>

#include "api/records/claim_records.h"
#include "api/records/input_request_records.h"
#include "runner/confirmed_capture.h"

namespace bv {

// The grant request for a confirmed capture whose validated metrics hash to
// `contentHash`: a tab names its origin, path and document binding, local
// evidence its kind and label.
CaptureGrantRequest captureGrantRequest(const ConfirmedCapture& capture, std::string contentHash);

// "<case>(<answer as JSON>)", as a capture submission names a claim answer
// that did not hand over the step.
std::string describeClaimAnswer(const ClaimResponse& answer);

// Reviewed local evidence as a confirmed capture: the screen adapter for a
// screen capture, the file adapter for any other kind, a local source.
ConfirmedCapture localEvidenceCapture(std::string runId, std::string inputRequestId, CaptureKind kind,
                                      std::string label, std::string capturedAt, std::vector<NormalizedMetric> fields,
                                      std::vector<Destination> destinations);

}  // namespace bv
