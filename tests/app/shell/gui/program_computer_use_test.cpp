#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/eventually.h"
#include "support/gui/gui_session.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFirstFrameLine = "Brivanta: first frame drawn";
// Generous: a sanitizer build of GTK starts slowly on a loaded machine.
constexpr auto kStartLimit = 180s;

// The real program: its File menu's key opens the computer-use panel. The
// test's bus has no accessibility bus, so the panel asks for it.
TEST(ProgramComputerUse, TheMenuKeyOpensTheFloatingPanel) {
  GuiSession session;
  const auto log = session.scratch() / "brivanta.log";
  ChildProcess app({BV_BRIVANTA_PROGRAM, "--print-states"}, session.environment(), std::nullopt, log);
  // Once its first frame is drawn the main window is on screen and takes keys.
  ASSERT_TRUE(eventually([&] { return readFile(log).find(kFirstFrameLine) != std::string::npos || !app.running(); },
                         kStartLimit));
  ASSERT_TRUE(app.running()) << readFile(log);

  // The keys go to the main window, under the pointer.
  pressChord(session.display(), 560, 400, {"Control_L", "Shift_L", "o"});
  const auto shown = [&] {
    const auto sizes = viewableWindowSizes(session.display(), "Brivanta Computer Use");
    return std::find(sizes.begin(), sizes.end(), "340x380") != sizes.end();
  };
  ASSERT_TRUE(eventually(shown, kStartLimit))
      << ::testing::PrintToString(viewableWindowSizes(session.display(), "Brivanta Computer Use")) << readFile(log);
  session.screenshot("computer-use-hud-in-app");
}

}  // namespace
}  // namespace bv::test
