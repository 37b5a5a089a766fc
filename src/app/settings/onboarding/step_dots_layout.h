#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One capsule of the step indicator and the title under it.
struct StepDot {
  int width = 18;
  // The ember gradient; else a faint fill.
  bool filled = false;
  // Semibold and in the primary colour.
  bool current = false;
  std::string title;
  bool operator==(const StepDot&) const = default;
};

inline constexpr int kStepDotHeight = 6;

// The indicator's capsules for `count` steps at `current`. Titles missing
// for an index read as empty.
std::vector<StepDot> stepDots(int count, int current, const std::vector<std::string_view>& titles);
// How assistive technology reads the whole row: "Step 2 of 5, This computer".
std::string stepDotsAccessibleLabel(int count, int current, const std::vector<std::string_view>& titles);

}  // namespace bv
