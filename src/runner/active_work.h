#pragma once

#include <string>
#include <string_view>

#include "api/records/step_kind.h"
#include "core/time/date.h"

namespace bv {

// The step in progress as the user sees it.
struct ActiveWorkSnapshot {
  std::string runId;
  StepKind stepKind = StepKind::chatTurn;
  std::string statusLabel;
  Date startedAt;
  bool operator==(const ActiveWorkSnapshot&) const = default;
};

// The label a step of this kind starts with.
std::string_view activeWorkLabel(StepKind kind);

}  // namespace bv
