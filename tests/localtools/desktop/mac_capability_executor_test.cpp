// The gate every "mac_" tool passes and the approval step.

#include <gtest/gtest.h>

#include <thread>

#include "core/concurrency/cancelled.h"
#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;

// Exercises MacCapabilityExecutor, which every mac_ tool call passes through. The capability
// switch is read before any input, and a stopped token cancels a call before anything runs.
// Background work drops its result once a stop is requested. Actions that need approval ask the
// prompter every time and read the switch again after the answer. The last test shows
// LocalToolExecutor passing a mac_ tool with its scope on to the same executor.
TEST(MacCapabilityExecutor, ASwitchedOffToolFailsBeforeItsInputIsRead) {
  MacFixture f;
  const std::pair<Tool, MacCapability> tools[] = {{Tool::mac_spotlight_search, MacCapability::spotlight},
                                                  {Tool::mac_list_shortcuts, MacCapability::shortcuts},
                                                  {Tool::mac_run_shortcut, MacCapability::shortcuts},
                                                  {Tool::mac_calendar_upcoming, MacCapability::calendar},
                                                  {Tool::mac_create_reminder, MacCapability::reminders},
                                                  {Tool::mac_notify, MacCapability::notifications},
                                                  {Tool::mac_open, MacCapability::open}};
  for (const auto& [tool, capability] : tools) {
    // The input has wrong types for every tool, so getting the turned-off text shows the switch is
    // read before the input.
    f.enable(capability, false);
    EXPECT_EQ(f.error(tool, {{"days", "nonsense"}, {"title", 5}, {"query", JSONValue::Array{}}}),
              MacCapabilityError::turnedOff(capability).what());
  }
  // A non-mac tool given to this executor is refused by name.
  EXPECT_EQ(f.error(Tool::local_read_file), "local_read_file is not a Mac capability.");
}

TEST(MacCapabilityExecutor, AStoppedCallRunsNothing) {
  MacFixture f;
  std::stop_source stop;
  stop.request_stop();
  // The token is stopped before the calls, so Cancelled is thrown before any notification is
  // posted or approval requested.
  EXPECT_THROW(f.mac->execute(Tool::mac_notify, {{"title", "Hi"}}, stop.get_token()), Cancelled);
  EXPECT_THROW(f.mac->execute(Tool::mac_open, {{"url", "https://example.com"}}, stop.get_token()), Cancelled);
  EXPECT_TRUE(f.notifier->posted.empty());
  EXPECT_TRUE(f.prompter->requests().empty());
}

TEST(MacCapabilityExecutor, BackgroundWorkDropsItsValueWhenStoppedMeanwhile) {
  std::stop_source stop;
  // The work itself requests the stop and still returns 1; the executor throws Cancelled instead
  // of handing back that value.
  EXPECT_THROW(MacCapabilityExecutor::background(stop.get_token(),
                                                 [&](const std::stop_token&) {
                                                   stop.request_stop();
                                                   return 1;
                                                 }),
               Cancelled);
  // A Cancelled thrown by the work passes through, and with a default token, which cannot stop,
  // the value 2 comes back.
  EXPECT_THROW(
      MacCapabilityExecutor::background(std::stop_token{}, [](const std::stop_token&) -> int { throw Cancelled{}; }),
      Cancelled);
  EXPECT_EQ(MacCapabilityExecutor::background(std::stop_token{}, [](const std::stop_token&) { return 2; }), 2);
}

TEST(MacCapabilityExecutor, ApprovalAsksEveryTimeAndReadsTheSwitchAgain) {
  MacFixture f;
  f.enable(MacCapability::reminders);
  f.events->defaultList = MacCalendarInfo{"l1", "Inbox"};
  f.prompter->setDecision(LocalCommandApprovalDecision::deny);
  EXPECT_EQ(f.error(Tool::mac_create_reminder, {{"title", "Call"}}),
            "The reminder was not approved on the Mac, so nothing happened.");
  // The user turns Reminders off while the prompt is open, then allows.
  f.prompter->hold();
  std::string text;
  // The call runs on its own thread because the held prompt blocks it until release.
  std::jthread call([&] { text = f.error(Tool::mac_create_reminder, {{"title", "Call"}}); });
  // Two prompts in all: the denied one above and this held one.
  f.prompter->waitForPrompts(2);
  f.enable(MacCapability::reminders, false);
  // Allowing after the switch went off still fails with the turned-off text and saves nothing.
  f.prompter->release(LocalCommandApprovalDecision::allowOnce);
  call.join();
  EXPECT_EQ(text, "Reminders is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities.");
  EXPECT_TRUE(f.events->saved.empty());
  const auto requests = f.prompter->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The request names the tool and carries the approval title and detail, with "No due date" when
  // due is absent.
  EXPECT_EQ(requests[0].command, "mac_create_reminder");
  EXPECT_EQ(requests[0].action,
            (MacActionApproval{"Add this reminder?", "Title: Call\nList: Inbox\nDue: No due date"}));
}

TEST(MacCapabilityExecutor, TheDispatcherHandsMacToolsOnWithTheirScope) {
  MacFixture f;
  // The dispatcher gets the scope store, the commands and the mac executor; the result echoes the
  // scopeId it was given.
  LocalToolExecutor dispatcher(f.store, f.commands, f.mac);
  f.write("a.pdf", "x");
  const JSONValue result =
      dispatcher.execute(Tool::mac_open, {{"scopeId", f.folder.displayName}, {"relativePath", "a.pdf"}}, {});
  EXPECT_EQ(*result.member("scopeId"), JSONValue(f.folder.displayName));
}

}  // namespace
}  // namespace bv
