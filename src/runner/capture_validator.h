#pragma once

#include <string_view>
#include <vector>

#include "api/records/normalized_metric.h"
#include "runner/confirmed_capture.h"

namespace bv::CaptureValidator {

// The most metrics one capture may carry.
inline constexpr std::size_t maxMetrics = 24;

// The last check of a confirmed capture, whatever its source, before anything
// is sent. Returns its metrics ready for hashing and sending: in capture order,
// each label with spaces and tabs trimmed from both ends. Throws
// CaptureRejection: tooManyMetrics when there are more than 24 (nothing else
// is examined), else invalid with every failing path at once:
// "fields", "adapter.id", "adapter.version", "kind", "sourceLabel", "origin",
// "path", "capturedAt", "destinations", and per metric i "fields[i]" followed
// by ".key", ".label", ".value", ".observedAt", ".comparison.value" or
// ".comparison.label". Pure; safe on any thread.
std::vector<NormalizedMetric> validate(const ConfirmedCapture& capture);

// A tab origin that may be sent: https with any host and port, or http on
// "localhost"; no user part, query or fragment, no path beyond "/". Unlike the
// bridge's first check, an empty host passes here.
bool isAllowedOrigin(std::string_view origin);

}  // namespace bv::CaptureValidator
