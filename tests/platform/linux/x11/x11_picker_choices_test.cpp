/*
 * Checks which windows offeredWindows turns into picker targets: minimised windows and those with
 * a missing or empty title are dropped, and the titles that are kept lose their control
 * characters.
 */
#include <gtest/gtest.h>

#include <optional>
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
  // The expected order matches the input order. Window 0x500 loses its tab, newline and DEL, which
  // leaves "Tabandline".
  EXPECT_EQ(offeredWindows(windows),
            (std::vector<ScreenTarget>{{Kind::window, 0x100, "Editor"}, {Kind::window, 0x500, "Tabandline"}}));
}

}  // namespace
}  // namespace bv
