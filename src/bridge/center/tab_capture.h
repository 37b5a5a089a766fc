#pragma once

#include <string>
#include <vector>

#include "bridge/wire/capture_message.h"
#include "runner/confirmed_capture.h"

namespace bv {

// The confirmed form of a browser capture for one input request of one run:
// the message's adapter, its page as the tab source (title always set), its
// capture time unchanged, the chosen metrics in the order given, and the
// destinations the API knows, in message order. A metric whose unit the API
// does not know is left out, as is an unknown destination; the bridge's
// validation lets neither through, so nothing is lost for a valid message.
ConfirmedCapture confirmedTabCapture(const BridgeCaptureMessage& message, std::string runId, std::string inputRequestId,
                                     const std::vector<BridgeMetric>& chosen);

}  // namespace bv
