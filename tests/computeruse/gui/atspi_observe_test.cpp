#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "accessibility_session.h"
#include "computeruse/computer_use_error.h"
#include "computeruse/live_computer_use_backend.h"
#include "core/concurrency/cancelled.h"
#include "platform/linux/atspi/atspi_accessibility_service.h"
#include "platform/linux/atspi/atspi_element.h"
#include "support/eventually.h"

using namespace bv;

namespace {

using SteadyClock = std::chrono::steady_clock;

void visit(const AXNodeSnapshot& node, int depth, const std::function<void(const AXNodeSnapshot&, int)>& fn) {
  fn(node, depth);
  for (const auto& child : node.children) visit(child, depth + 1, fn);
}

struct TreeFacts {
  int deepest = 0;
  std::vector<std::string> values;
  std::vector<std::string> roles;
};

TreeFacts factsOf(const ObservedWindowState& state) {
  TreeFacts facts;
  for (const auto& root : state.tree) {
    visit(root, 0, [&](const AXNodeSnapshot& node, int depth) {
      facts.deepest = std::max(facts.deepest, depth);
      facts.roles.push_back(node.role);
      for (const auto* text : {&node.value, &node.title, &node.label}) {
        if (*text) facts.values.push_back(**text);
      }
    });
  }
  return facts;
}

class AtspiObserve : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = test::accessibilityUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    session = std::make_unique<test::AccessibilitySession>();
    session->setEnabled(true);
  }

  // Waits until the service lists the process (its window is up).
  void waitForTarget(pid_t pid) {
    ASSERT_TRUE(test::eventually(
        [&] {
          const auto apps = service->runningApplications({});
          return std::any_of(apps.begin(), apps.end(), [pid](const RunningAppChoice& app) { return app.pid == pid; });
        },
        std::chrono::seconds(120)))
        << "the target window never appeared on the accessibility bus";
  }

  // A target whose process is stopped (until the test ends): it answers
  // nothing.
  pid_t silentTarget() {
    const pid_t target = session->startTarget({});
    waitForTarget(target);
    EXPECT_EQ(::kill(target, SIGSTOP), 0);
    stopped.push_back(target);
    return target;
  }

  void TearDown() override {
    for (const pid_t pid : stopped) ::kill(pid, SIGCONT);
  }

  std::vector<pid_t> stopped;
  std::unique_ptr<test::AccessibilitySession> session;
  // Generous limits: these tests are about what is read, and a loaded
  // machine keeps a big target's answers waiting for seconds. The tests of
  // the limits themselves make services of their own.
  std::shared_ptr<AtspiAccessibilityService> service = std::make_shared<AtspiAccessibilityService>(
      AtspiReading::Limits{std::chrono::seconds(30), std::chrono::seconds(120)});
};

}  // namespace

TEST_F(AtspiObserve, ThePlainValueIsReadAndThePasswordIsCountedNeverRead) {
  const pid_t target = session->startTarget({});
  waitForTarget(target);
  LiveComputerUseBackend backend(service);
  const ObservedWindowState state = backend.observe(target, "Target", 6, 180, {});

  EXPECT_EQ(state.pid, target);
  EXPECT_EQ(state.windowTitle, "Brivanta Target");
  ASSERT_TRUE(state.windowFrame);
  EXPECT_GT(state.windowFrame->width, 0);
  EXPECT_EQ(state.redactedSecureFields, 1);
  const TreeFacts facts = factsOf(state);
  EXPECT_NE(std::find(facts.values.begin(), facts.values.end(), "plain value"), facts.values.end());
  for (const auto& text : facts.values) EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(std::find(facts.roles.begin(), facts.roles.end(), "password text"), facts.roles.end());
  EXPECT_LE(state.nodeCount, 180);
  EXPECT_EQ(static_cast<std::size_t>(state.nodeCount), backend.references(target).size());
}

TEST_F(AtspiObserve, DepthAndNodeLimitsHoldOnABigWindow) {
  const pid_t deep = session->startTarget({"--deep", "40"});
  const pid_t wide = session->startTarget({"--wide", "400"});
  waitForTarget(deep);
  waitForTarget(wide);
  LiveComputerUseBackend backend(service);

  const ObservedWindowState deepState = backend.observe(deep, "Deep", 6, 180, {});
  EXPECT_EQ(factsOf(deepState).deepest, 6);
  const ObservedWindowState narrow = backend.observe(deep, "Deep", 2, 180, {});
  EXPECT_EQ(factsOf(narrow).deepest, 2);

  // The target adds its 400 children after its window shows; once it has
  // more than the limit, the snapshot stops at the limit, which the
  // password field met on the way counts against. No snapshot ever passes it.
  std::int64_t count = 0;
  EXPECT_TRUE(test::eventually([&] {
    const ObservedWindowState state = backend.observe(wide, "Wide", 40, 180, {});
    count = state.nodeCount;
    EXPECT_LE(count, 180);
    return count + state.redactedSecureFields == 180;
  })) << "the last snapshot held "
      << count << " nodes";
}

// A huge text is read only up to its first characters.
TEST_F(AtspiObserve, LongTextsAreCut) {
  const pid_t target = session->startTarget({"--long", "20000"});
  waitForTarget(target);
  LiveComputerUseBackend backend(service);
  // The window may still be laying its text out at first.
  TreeFacts facts;
  for (int attempt = 0; attempt < 20 && facts.values.empty(); ++attempt) {
    facts = factsOf(backend.observe(target, "Long", 6, 180, {}));
  }
  const auto document = std::find_if(facts.values.begin(), facts.values.end(),
                                     [](const std::string& v) { return v.rfind("line one\n\x1b[31m", 0) == 0; });
  ASSERT_NE(document, facts.values.end())
      << ::testing::PrintToString(facts.values) << ::testing::PrintToString(facts.roles);
  EXPECT_EQ(document->size(), static_cast<std::size_t>(AtspiElement::kMaxValueCharacters));
}

// A stopped process answers nothing: it is asked once, then not again, so
// the reading takes one call's wait, far from the ten it would take else.
TEST_F(AtspiObserve, AnApplicationThatDoesNotAnswerGivesItsOwnElementAlone) {
  const pid_t target = silentTarget();
  LiveComputerUseBackend backend(std::make_shared<AtspiAccessibilityService>(
      AtspiReading::Limits{std::chrono::milliseconds(2000), std::chrono::seconds(120)}));
  const auto started = SteadyClock::now();
  const ObservedWindowState state = backend.observe(target, "Stopped", 6, 180, {});
  const auto took = SteadyClock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(state.nodeCount, 1);
  ASSERT_EQ(state.tree.size(), 1u);
  EXPECT_EQ(state.tree[0].role, "AXUnknown");
  EXPECT_FALSE(state.windowTitle);
}

// A stop ends a wait on an application that does not answer at once, not
// after the call's own time.
TEST_F(AtspiObserve, AStopEndsAWaitOnASilentApplication) {
  const pid_t target = silentTarget();
  LiveComputerUseBackend backend(std::make_shared<AtspiAccessibilityService>(
      AtspiReading::Limits{std::chrono::seconds(60), std::chrono::seconds(120)}));
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto started = SteadyClock::now();
  EXPECT_THROW(backend.observe(target, "Stopped", 6, 180, stop.get_token()), Cancelled);
  const auto took = SteadyClock::now() - started;
  stopper.join();
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(AtspiObserve, TrustFollowsTheAccessibilitySwitch) {
  EXPECT_TRUE(service->isTrusted({}));
  session->setEnabled(false);
  EXPECT_FALSE(service->isTrusted({}));
  LiveComputerUseBackend backend(service);
  EXPECT_THROW(backend.observe(1, "x", 6, 180, {}), ComputerUseError);

  // A process with no accessible application reads as an element of nothing.
  session->setEnabled(true);
  const ObservedWindowState none = backend.observe(999999, "Nobody", 6, 180, {});
  EXPECT_EQ(none.nodeCount, 1);
  EXPECT_EQ(none.tree.at(0).role, "AXUnknown");
}
