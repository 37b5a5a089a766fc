#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_field.h"
#include "runner/local_evidence_submitter.h"

namespace bv {

// One captured piece of local evidence waiting for review.
struct LocalEvidenceItem {
  using SourceKind = LocalEvidenceSourceKind;
  // A UUID made when the item is created.
  std::string id;
  SourceKind sourceKind = SourceKind::screen;
  // "Screen region" for a screen capture, else the file's name.
  std::string sourceName;
  std::vector<EvidenceField> fields;
  std::string capturedAt;
  // The SHA-256 of the file's bytes, in hexadecimal, as it was handed in;
  // empty for a screen capture. The same file handed in again while this
  // waits is not queued twice.
  std::string contentHash = {};
  // Rows of the same file already saved, for the rows that stayed behind
  // after a save: which went where, in the order they went.
  struct Sent {
    std::string inputRequestId;
    std::string runTitle;
    std::vector<std::string> labels;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent = {};
  bool operator==(const LocalEvidenceItem&) const = default;

  // A new item with a fresh id, captured now.
  static LocalEvidenceItem make(SourceKind kind, std::string sourceName, std::vector<EvidenceField> fields);
};

inline constexpr std::string_view kScreenRegionSourceName = "Screen region";

}  // namespace bv
