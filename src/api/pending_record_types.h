#pragma once

// TODO(lead): every type here is written for good on another branch, with the
// same names, tables and codec functions:
//   StepKind                     -> api/step_kind.h
//   AdapterRef, Destination      -> api/capture_refs.h
//   Citation                     -> api/step_result_records.h
//   CaptureKind, CapturePurpose  -> bridge/core/claim_capture.h
// When they are on main, delete this file and its .cpp and include those
// headers instead in inference_records.h, run_snapshot_records.h and
// input_request_records.h. Nothing else refers to this file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

enum class StepKind { weeklyReviewMetrics, weeklyReviewFeedback, weeklyReviewDraft, chatTurn };
inline constexpr std::pair<std::string_view, StepKind> kStepKindRawValues[] = {
    {"weekly_review.metrics", StepKind::weeklyReviewMetrics},
    {"weekly_review.feedback", StepKind::weeklyReviewFeedback},
    {"weekly_review.draft", StepKind::weeklyReviewDraft},
    {"chat.turn", StepKind::chatTurn},
};

struct Citation {
  std::string id;
  std::string receiptId;
  std::string label;
  bool operator==(const Citation&) const = default;
};

struct AdapterRef {
  std::string id;
  std::int64_t version = 0;
  bool operator==(const AdapterRef&) const = default;
};

enum class Destination { localProcessing, workspace, modelProvider, cloudRunner };
inline constexpr std::pair<std::string_view, Destination> kDestinationRawValues[] = {
    {"local_processing", Destination::localProcessing},
    {"workspace", Destination::workspace},
    {"model_provider", Destination::modelProvider},
    {"cloud_runner", Destination::cloudRunner},
};

enum class CaptureKind { chromeTab, macScreen, macFile };
inline constexpr std::pair<std::string_view, CaptureKind> kCaptureKindRawValues[] = {
    {"chrome_tab", CaptureKind::chromeTab},
    {"mac_screen", CaptureKind::macScreen},
    {"mac_file", CaptureKind::macFile},
};

enum class CapturePurpose { weeklyReviewMetrics };
inline constexpr std::pair<std::string_view, CapturePurpose> kCapturePurposeRawValues[] = {
    {"weekly_review.metrics", CapturePurpose::weeklyReviewMetrics},
};

json::Value encode(StepKind kind);
json::Value encode(const Citation& citation);
json::Value encode(const AdapterRef& adapter);
json::Value encode(Destination destination);
json::Value encode(CaptureKind kind);
json::Value encode(CapturePurpose purpose);

StepKind decodeStepKind(const json::Node& n);
Citation decodeCitation(const json::Node& n);
AdapterRef decodeAdapterRef(const json::Node& n);
Destination decodeDestination(const json::Node& n);
CaptureKind decodeCaptureKind(const json::Node& n);
CapturePurpose decodeCapturePurpose(const json::Node& n);

}  // namespace bv
