// The real program started with a request while no copy of it runs: a
// desktop shortcut's action, a file opened with it, or a login that finds a
// file still waiting for review. Each request is carried out once the app
// is up, and what it opens belongs to the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "support/eventually.h"
#include "support/gui/gui_session.h"
#include "support/x_window_list.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kColdReadyLine = "Brivanta: main window shown";
constexpr const char* kColdReviewTitle = "Review local evidence";
// Generous: a sanitizer build of GTK starts slowly on a loaded machine.
constexpr auto kColdStartLimit = 180s;
constexpr auto kColdQuitLimit = 30s;

class ProgramColdStart : public ::testing::Test {
 protected:
  // Starts the program with `arguments`; it is the only copy.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM, "--print-ready"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::filesystem::remove(log());
    auto app = std::make_unique<ChildProcess>(argv, session.environment(), std::nullopt, log());
    const auto ready = [&] { return readFile(log()).find(kColdReadyLine) != std::string::npos; };
    eventually([&] { return ready() || !app->running(); }, kColdStartLimit);
    EXPECT_TRUE(ready()) << readFile(log());
    return app;
  }

  // The window named `name` once it is on screen.
  std::optional<XWindowSeen> shown(const std::string& name) {
    std::optional<XWindowSeen> found;
    eventually(
        [&] {
          for (const XWindowSeen& window : listXWindows(session.display())) {
            if (window.viewable && window.name == name) found = window;
          }
          return found.has_value();
        },
        kColdStartLimit);
    return found;
  }

  void quit(ChildProcess& app) {
    EXPECT_EQ(runToEnd({BV_BRIVANTA_PROGRAM, "--action=quit"}, session.environment(), session.scratch() / "quit.log",
                       kColdStartLimit),
              0)
        << readFile(session.scratch() / "quit.log");
    EXPECT_EQ(waitForExit(app.pid(), kColdQuitLimit), 0) << readFile(log());
  }

  std::filesystem::path log() const { return session.scratch() / "brivanta.log"; }

  GuiSession session;
};

TEST_F(ProgramColdStart, AnActionGivenAtStartRunsOnceTheAppIsUp) {
  const struct {
    const char* action;
    const char* window;
  } cases[] = {
      {"quick-capture", "Quick Capture"},
      {"computer-use-hud", "Brivanta Computer Use"},
      {"review-files", kColdReviewTitle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto app = start({std::string("--action=") + c.action});
    EXPECT_TRUE(shown(c.window)) << readFile(log());
    quit(*app);
  }
}

// A mistyped action, to a running copy or as the launching command: the
// command fails, saying which actions there are on its standard error,
// with no toolkit or log critical; the running copy stays.
TEST_F(ProgramColdStart, AMistypedActionIsTheCommandsErrorNamingTheActions) {
  const auto mistyped = [&](const std::string& name) {
    const auto out = session.scratch() / (name + ".log");
    const int status =
        runToEnd({BV_BRIVANTA_PROGRAM, "--action=quick-captur"}, session.environment(), out, kColdStartLimit);
    const std::string text = readFile(out);
    EXPECT_EQ(status, 1) << text;
    EXPECT_NE(text.find("no action \"quick-captur\""), std::string::npos) << text;
    for (const char* action : {"quick-capture", "quit", "review-files"}) {
      EXPECT_NE(text.find(action), std::string::npos) << action << " is named: " << text;
    }
    EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
  };
  {
    SCOPED_TRACE("the launching command");
    mistyped("cold");
  }
  auto app = start({});
  {
    SCOPED_TRACE("to the running copy");
    mistyped("running");
  }
  EXPECT_TRUE(app->running());
  quit(*app);
}

TEST_F(ProgramColdStart, AFileGivenAtStartIsReviewedBesideTheMainWindowAndWaitsAcrossARestart) {
  const auto file = session.scratch() / "week.csv";
  std::ofstream(file) << "Metric,Value\nSignups,42\n";
  auto app = start({file.string()});
  const auto review = shown(kColdReviewTitle);
  ASSERT_TRUE(review) << readFile(log());
  EXPECT_EQ(review->transientFor, "Brivanta");
  ASSERT_TRUE(keptForReview(session.scratch() / "data", "Signups", kColdStartLimit)) << readFile(log());
  quit(*app);

  // The file waits for review still: the next start brings its window back
  // with the main window as its parent. This computer is not paired, so no
  // run is asked of the server and none fails to load.
  app = start({});
  const auto restored = shown(kColdReviewTitle);
  ASSERT_TRUE(restored) << readFile(log());
  EXPECT_EQ(restored->transientFor, "Brivanta");
  quit(*app);
  EXPECT_EQ(readFile(log()).find("waiting for evidence failed"), std::string::npos) << readFile(log());
}

// A file waits for review from the last run, and the app is started by the
// quick capture shortcut: the review that comes back shows without taking
// the keyboard from the panel (what the user types goes there).
TEST_F(ProgramColdStart, WhatComesBackLeavesTheKeyboardToThePanelAskedFor) {
  const auto file = session.scratch() / "week.csv";
  std::ofstream(file) << "Metric,Value\nSignups,42\n";
  auto app = start({file.string()});
  ASSERT_TRUE(shown(kColdReviewTitle)) << readFile(log());
  ASSERT_TRUE(keptForReview(session.scratch() / "data", "Signups", kColdStartLimit)) << readFile(log());
  quit(*app);

  // The line that says the review came back.
  auto environment = session.environment();
  environment["G_MESSAGES_DEBUG"] = "brivanta-evidence";
  constexpr const char* kBack = "what waited for review at the last quit is back";
  constexpr const char* kPanel = "Quick Capture";
  std::filesystem::remove(log());
  app = std::make_unique<ChildProcess>(
      std::vector<std::string>{BV_BRIVANTA_PROGRAM, "--print-ready", "--action=quick-capture"}, environment,
      std::nullopt, log());
  std::vector<XWindowSeen> windows;
  const auto find = [&](const std::string& name) {
    return std::find_if(windows.begin(), windows.end(),
                        [&](const XWindowSeen& window) { return window.viewable && window.name == name; });
  };
  // Whichever comes first, the panel ends with the keyboard.
  const bool settled = eventually(
      [&] {
        windows = listXWindows(session.display());
        return readFile(log()).find(kBack) != std::string::npos && find(kColdReviewTitle) != windows.end() &&
               find(kPanel) != windows.end() && find(kPanel)->holdsFocus;
      },
      kColdStartLimit);
  ASSERT_TRUE(settled) << readFile(log());
  EXPECT_FALSE(find(kColdReviewTitle)->holdsFocus);
  quit(*app);
}

}  // namespace
}  // namespace bv::test
