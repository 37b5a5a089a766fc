#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11/x11_screen_capture.h"

namespace bv {
namespace {

using Kind = ScreenTarget::Kind;

TEST(X11PickerChoices, OffersTitledWindowsThatAreNotMinimised) {
  const std::vector<X11WindowFacts> windows = {
      {0x100, "Editor", false},
      {0x200, "Minimised report", true},
      {0x300, std::nullopt, false},
      {0x400, "", false},
      {0x500, std::string("Tab\tand\nline\x7F"), false},
  };
  EXPECT_EQ(offeredWindows(windows),
            (std::vector<ScreenTarget>{{Kind::window, 0x100, "Editor"}, {Kind::window, 0x500, "Tabandline"}}));
}

TEST(X11PickerChoices, OpensBesideTheWindowItWasCalledFromAndStaysOnScreen) {
  const GdkRectangle screen{0, 0, 1280, 800};
  struct Case {
    const char* what;
    GdkRectangle from;
    int x, y;
  };
  const Case cases[] = {
      {"room on the right: to its right, level with its top", {100, 100, 400, 300}, 508, 100},
      {"no room on the right: to its left", {800, 100, 400, 300}, 372, 100},
      {"no room either side: over its middle", {200, 100, 880, 600}, 430, 100},
      {"low on the screen: lifted to fit", {100, 700, 200, 80}, 308, 440},
      {"mostly off the left edge: kept on screen", {-1000, 50, 2000, 300}, 0, 50},
  };
  for (const auto& c : cases) {
    const GdkRectangle place = pickerBeside(c.from, 420, 360, screen);
    EXPECT_EQ(place.x, c.x) << c.what;
    EXPECT_EQ(place.y, c.y) << c.what;
    EXPECT_EQ(place.width, 420) << c.what;
    EXPECT_EQ(place.height, 360) << c.what;
  }
  // A second monitor's origin is kept.
  const GdkRectangle right = pickerBeside({1300, 0, 300, 200}, 420, 360, {1280, 0, 1920, 1080});
  EXPECT_EQ(right.x, 1608);
  EXPECT_EQ(right.y, 0);
}

}  // namespace
}  // namespace bv
