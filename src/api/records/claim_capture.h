#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// How submitted metrics were captured.
enum class CaptureKind { chromeTab, macScreen, macFile };

inline constexpr std::pair<std::string_view, CaptureKind> kCaptureKindRawValues[] = {
    {"chrome_tab", CaptureKind::chromeTab},
    {"mac_screen", CaptureKind::macScreen},
    {"mac_file", CaptureKind::macFile},
};

// What a capture is for.
enum class CapturePurpose { weeklyReviewMetrics };

inline constexpr std::pair<std::string_view, CapturePurpose> kCapturePurposeRawValues[] = {
    {"weekly_review.metrics", CapturePurpose::weeklyReviewMetrics},
};

// No value for any text outside the raw values (the comparison is exact).
std::optional<CaptureKind> captureKindFromRawValue(std::string_view text);
std::optional<CapturePurpose> capturePurposeFromRawValue(std::string_view text);

json::Value encode(CaptureKind kind);
json::Value encode(CapturePurpose purpose);
CaptureKind decodeCaptureKind(const json::Node& n);
CapturePurpose decodeCapturePurpose(const json::Node& n);

// The capture a claim names: the confirmed capture's run and input request,
// and the grant the server gave for it.
struct ClaimCapture {
  std::string runId;
  std::string inputRequestId;
  std::string captureGrantId;
  bool operator==(const ClaimCapture&) const = default;
};

json::Value encode(const ClaimCapture& c);
ClaimCapture decodeClaimCapture(const json::Node& n);

}  // namespace bv
