/*
 * Tests stepDots and stepDotsAccessibleLabel, which lay out one dot per step and build a spoken
 * label from the step count, the current index and the wizard titles. The current dot is wider,
 * dots up to and including it are filled, and titles past the end of the list read as empty.
 */
#include "app/settings/onboarding/step_dots_layout.h"

#include <gtest/gtest.h>

#include "app/settings/onboarding/setup_wizard_steps.h"

namespace bv {
namespace {

// Copies the wizard titles into a vector for the title-list parameter and for indexing in the
// checks.
const std::vector<std::string_view> kTitles(std::begin(kWizardTitles), std::end(kWizardTitles));

// The current dot is 34 wide and the others 18. For current 1, dots 0 and 1 are filled and the
// label reads "Step 2 of 5, This computer".
TEST(StepDots, FillUpToTheCurrentStepAndWidenIt) {
  struct Case {
    int current;
    std::vector<int> widths;
    std::vector<bool> filled;
    std::string label;
  };
  const Case cases[] = {
      {0, {34, 18, 18, 18, 18}, {true, false, false, false, false}, "Step 1 of 5, Welcome"},
      {1, {18, 34, 18, 18, 18}, {true, true, false, false, false}, "Step 2 of 5, This computer"},
      {4, {18, 18, 18, 18, 34}, {true, true, true, true, true}, "Step 5 of 5, Ready"},
  };
  for (const auto& c : cases) {
    const auto dots = stepDots(5, c.current, kTitles);
    ASSERT_EQ(dots.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(dots[i].width, c.widths[i]) << "step " << c.current << " dot " << i;
      EXPECT_EQ(dots[i].filled, c.filled[i]) << "step " << c.current << " dot " << i;
      EXPECT_EQ(dots[i].current, i == c.current);
      EXPECT_EQ(dots[i].title, kTitles[i]);
    }
    EXPECT_EQ(stepDotsAccessibleLabel(5, c.current, kTitles), c.label);
  }
}

// The label takes current plus one without range checks, so 7 gives "Step 8 of 5, ". Dots past the
// given titles get an empty title.
TEST(StepDots, AStepPastTheTitlesReadsWithoutATitle) {
  EXPECT_EQ(stepDotsAccessibleLabel(5, 7, kTitles), "Step 8 of 5, ");
  const auto dots = stepDots(3, 1, {"One"});
  EXPECT_EQ(dots[1].title, "");
  EXPECT_EQ(dots[2].title, "");
}

}  // namespace
}  // namespace bv
