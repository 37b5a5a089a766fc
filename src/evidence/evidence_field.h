#pragma once

#include <string>

namespace bv {

// One candidate metric row as read from local evidence, before review.
struct EvidenceField {
  std::string label;
  // Empty when no value was read.
  std::string valueText;
  // "percent", "usd", "seconds", empty, or a unit cell's text as written.
  std::string unit;
  std::string observedAt;
  bool operator==(const EvidenceField&) const = default;
};

}  // namespace bv
