/*
 * Builds the step indicator's dots and its spoken label from a step count, the current index and
 * the step titles.
 */
#include "app/settings/onboarding/step_dots_layout.h"

#include "core/text/number_text.h"

namespace bv {

namespace {

std::string titleAt(const std::vector<std::string_view>& titles, int index) {
  // An index without a title gives an empty string.
  return index >= 0 && index < static_cast<int>(titles.size()) ? std::string(titles[index]) : std::string();
}

}  // namespace

std::vector<StepDot> stepDots(int count, int current, const std::vector<std::string_view>& titles) {
  std::vector<StepDot> dots;
  for (int index = 0; index < count; ++index) {
    // Example: with count 5 and current 2, dots 0 to 2 get the second field true, and only dot 2
    // gets 34 and the current mark.
    dots.push_back({index == current ? 34 : 18, index <= current, index == current, titleAt(titles, index)});
  }
  return dots;
}

std::string stepDotsAccessibleLabel(int count, int current, const std::vector<std::string_view>& titles) {
  // Example: current 2 and count 5 give "Step 3 of 5, " followed by that step's title.
  return "Step " + text::decimal(current + 1) + " of " + text::decimal(count) + ", " + titleAt(titles, current);
}

}  // namespace bv
