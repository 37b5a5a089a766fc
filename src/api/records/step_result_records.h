#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The capture records and step kinds travel with step results; including this
// header brings the whole vocabulary.
#include "api/records/capture_refs.h"
#include "api/records/chat_turn_step_result.h"
#include "api/records/claim_capture.h"
#include "api/records/normalized_metric.h"
#include "api/records/step_kind.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Where submitted metrics came from. A tab source fills origin, path and
// title; a local source fills sourceLabel.
struct SourceProvenance {
  CaptureKind kind = CaptureKind::chromeTab;
  std::optional<std::string> sourceLabel;
  std::optional<std::string> origin;
  std::optional<std::string> path;
  std::string adapterId;
  std::int64_t adapterVersion = 0;
  std::string capturedAt;
  std::optional<std::string> title;
  bool operator==(const SourceProvenance&) const = default;
};

struct MetricsResult {
  std::int64_t stepVersion = 1;
  std::string captureGrantId;
  std::string captureProof;
  std::string contentHash;
  std::vector<NormalizedMetric> normalizedMetrics;
  SourceProvenance source;
  bool operator==(const MetricsResult&) const = default;
};

struct FeedbackItem {
  std::string id;
  std::string kind;
  std::string summary;
  std::optional<std::string> at;
  bool operator==(const FeedbackItem&) const = default;
};

struct FeedbackResult {
  std::int64_t stepVersion = 1;
  std::vector<FeedbackItem> items;
  bool operator==(const FeedbackResult&) const = default;
};

struct Citation {
  std::string id;
  std::string receiptId;
  std::string label;
  bool operator==(const Citation&) const = default;
};

struct MissingSource {
  std::string source;
  std::string note;
  bool operator==(const MissingSource&) const = default;
};

struct DraftResult {
  std::int64_t stepVersion = 1;
  std::string title;
  std::string markdown;
  std::vector<Citation> citations;
  std::vector<MissingSource> missing;
  bool operator==(const DraftResult&) const = default;
};

// What a step commits: one payload per step kind, tagged on the wire by
// "stepKind" with the payload's members flat beside it.
struct StepResult {
  std::variant<MetricsResult, FeedbackResult, DraftResult, ChatTurnStepResult> value;
  StepKind kind() const;
  bool operator==(const StepResult&) const = default;
};

json::Value encode(const SourceProvenance& s);
json::Value encode(const MetricsResult& r);
json::Value encode(const FeedbackItem& i);
json::Value encode(const FeedbackResult& r);
json::Value encode(const Citation& c);
json::Value encode(const MissingSource& m);
json::Value encode(const DraftResult& r);
json::Value encode(const StepResult& r);

SourceProvenance decodeSourceProvenance(const json::Node& n);
MetricsResult decodeMetricsResult(const json::Node& n);
FeedbackItem decodeFeedbackItem(const json::Node& n);
FeedbackResult decodeFeedbackResult(const json::Node& n);
Citation decodeCitation(const json::Node& n);
MissingSource decodeMissingSource(const json::Node& n);
DraftResult decodeDraftResult(const json::Node& n);
StepResult decodeStepResult(const json::Node& n);

}  // namespace bv
