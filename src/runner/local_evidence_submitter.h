#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/input_request_records.h"
#include "api/records/normalized_metric.h"
#include "runner/confirmed_capture.h"

namespace bv {

// Where reviewed local evidence came from.
enum class LocalEvidenceSourceKind { screen, pdf, csv, image, text };

inline constexpr std::pair<std::string_view, LocalEvidenceSourceKind> kLocalEvidenceSourceKindRawValues[] = {
    {"screen", LocalEvidenceSourceKind::screen}, {"pdf", LocalEvidenceSourceKind::pdf},
    {"csv", LocalEvidenceSourceKind::csv},       {"image", LocalEvidenceSourceKind::image},
    {"text", LocalEvidenceSourceKind::text},
};

// Local evidence after the user's review, as it is submitted.
struct ReviewedLocalEvidence {
  LocalEvidenceSourceKind sourceKind = LocalEvidenceSourceKind::screen;
  std::string sourceName;
  std::string capturedAt;
  std::vector<NormalizedMetric> metrics;
  bool operator==(const ReviewedLocalEvidence&) const = default;
};

// How the local evidence review queue submits reviewed evidence for the
// input request it answers.
class LocalEvidenceSubmitter {
 public:
  virtual ~LocalEvidenceSubmitter() = default;
  // Blocking; call from a worker thread. May throw; a stop ends it with
  // Cancelled. `beforeCommit` hears the commit's run and key before it leaves.
  virtual void submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token stop,
                      const CommitNote& beforeCommit = {}) = 0;
};

}  // namespace bv
