/*
 * Checks menuBarLabel. When either of the first two counts is nonzero, the label is their sum (3 +
 * 2 = 5) with a filled icon. Otherwise there is no label, and the icon depends on the third flag.
 */
#include "app/model/shell/menu_bar_label.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(MenuBarLabel, CountsWhatNeedsTheUserElseShowsWhetherTheMacWorks) {
  EXPECT_EQ(menuBarLabel(0, 0, false), (MenuBarLabel{std::nullopt, "circle.grid.2x2"}));
  EXPECT_EQ(menuBarLabel(0, 0, true), (MenuBarLabel{std::nullopt, "sparkle"}));
  EXPECT_EQ(menuBarLabel(3, 2, true), (MenuBarLabel{"5", "circle.grid.2x2.fill"}));
  EXPECT_EQ(menuBarLabel(0, 1, false), (MenuBarLabel{"1", "circle.grid.2x2.fill"}));
}

}  // namespace
}  // namespace bv
