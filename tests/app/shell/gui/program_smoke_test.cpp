#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "support/eventually.h"
#include "support/gui/gui_session.h"
#include "support/scoped_locale.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReadyLine = "Brivanta: main window shown";
constexpr const char* kFirstFrameLine = "Brivanta: first frame drawn";
// Generous: a sanitizer build of GTK starts slowly on a loaded machine.
constexpr auto kStartLimit = 180s;
// Quitting skips every slow shutdown (a network wait lasts up to a minute);
// what is left, the sanitizer's leak check included, ends well within this
// on a loaded machine.
constexpr auto kQuitLimit = 30s;

// The real program on the test's own display and bus.
class ProgramTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start() {
    auto child =
        std::make_unique<ChildProcess>(std::vector<std::string>{BV_BRIVANTA_PROGRAM, "--print-ready", "--print-states"},
                                       session.environmentIn(kCommaDecimalLocale), std::nullopt, log());
    const auto shown = [&] { return readFile(log()).find(kReadyLine) != std::string::npos; };
    eventually([&] { return shown() || !child->running(); }, kStartLimit);
    if (!shown()) ADD_FAILURE() << "the main window was not shown:\n" << readFile(log());
    return child;
  }

  // A second start of the program, which hands its request to the first.
  int second(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(argv, session.environmentIn(kCommaDecimalLocale), session.scratch() / "second.log", kStartLimit);
  }

  std::filesystem::path log() const { return session.scratch() / "brivanta.log"; }

  GuiSession session;
};

TEST_F(ProgramTest, ShowsItsMainWindowTakesOpenedAddressesAndQuitsThroughItsAction) {
  auto app = start();
  const auto painted = [&] { return readFile(log()).find(kFirstFrameLine) != std::string::npos; };
  ASSERT_TRUE(eventually(painted, kStartLimit)) << readFile(log());
  const auto shot = session.screenshot("main-window");
  EXPECT_GT(std::filesystem::file_size(shot), 5000u);

  // A second start hands its address to the running app and ends; the
  // running app stays.
  EXPECT_EQ(second({"com.brivanta.mac://run/run_1"}), 0) << readFile(session.scratch() / "second.log");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(second({"--action=no-such-action"}), 1);
  // The help names the files it takes and the very actions the running app
  // lists for a name it has no action for.
  const std::string refused = readFile(session.scratch() / "second.log");
  const std::string listedAfter = "The actions are: ";
  const auto listed = refused.find(listedAfter);
  ASSERT_NE(listed, std::string::npos) << refused;
  const std::string actions =
      refused.substr(listed + listedAfter.size(), refused.find(".\n", listed) - listed - listedAfter.size());
  EXPECT_EQ(second({"--help"}), 0);
  const std::string help = readFile(session.scratch() / "second.log");
  EXPECT_NE(help.find("[FILE\xE2\x80\xA6]"), std::string::npos) << help;
  EXPECT_NE(help.find("Actions for --action=NAME: " + actions + "."), std::string::npos) << help << "\n" << refused;

  // The copy's owner lock of the evidence waiting for review, taken once
  // the list is read, goes at its quit: none piles up from start to start.
  const auto owners = session.scratch() / "data" / "Brivanta" / "evidence-waiting-for-review.owners";
  const auto lockFiles = [&] {
    std::error_code ignored;
    return std::distance(std::filesystem::directory_iterator(owners, ignored), std::filesystem::directory_iterator());
  };
  EXPECT_TRUE(eventually([&] { return lockFiles() == 1; }, kStartLimit));
  EXPECT_EQ(second({"--action=quit"}), 0) << readFile(session.scratch() / "second.log");
  EXPECT_EQ(waitForExit(app->pid(), kQuitLimit), 0) << readFile(log());
  EXPECT_EQ(lockFiles(), 0);
}

TEST_F(ProgramTest, QuitsPromptlyOnTerminate) {
  auto app = start();
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(waitForExit(app->pid(), kQuitLimit), 0) << readFile(log());
}

}  // namespace
}  // namespace bv::test
