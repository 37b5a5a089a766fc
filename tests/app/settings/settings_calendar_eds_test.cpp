// The Calendar and the shared-calendars sections against Evolution Data
// Server started by the test under a temporary home.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/settings/capabilities/mac_capabilities_section_model.h"
#include "app/settings/deadlines/run_deadlines_model.h"
#include "core/concurrency/background_work.h"
#include "core/time/iso8601.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/eds/eds_peer.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/platform_modules.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

class SettingsCalendar : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  ThreadedBackgroundWork background{"test-work"};
};

// Added once: after a restart (a new model over a new store) the row says
// "Added to Calendar" from the calendar itself, and the calendar holds one
// event.
TEST_F(SettingsCalendar, ARunsDeadlineGoesIntoTheDefaultCalendarOnce) {
  NEED_EDS();
  NullCaptureInbox inbox(queue);
  inbox.targets().set({InputRequestItem{"run/1?x", "req_1", "Q4 review", "Acme", CapturePurpose::weeklyReviewMetrics}});
  const Date deadline = *ISO8601Timestamp::date("2026-12-18T17:00:00Z");
  const auto open = [&](std::shared_ptr<EdsMacStore> store) {
    auto model = RunDeadlinesModel::create({
        .queue = queue,
        .background = background,
        .inbox = inbox,
        .isPaired = [] { return true; },
        .fetchDeadline = [](const std::string&,
                            std::stop_token) { return std::optional<std::string>("2026-12-18T17:00:00Z"); },
        .addToCalendar =
            [store](const RunDeadlineEvent& event, std::stop_token) {
              store->addRunDeadline(event.uid, event.title, event.deadline, event.runURL, event.notes);
            },
        .isInCalendar = [store](const std::string& uid, std::stop_token) { return store->hasEvent(uid); },
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
        .workspaceSlug = [] { return std::optional<std::string>("acme"); },
        .formatDate = {},
    });
    model->load();
    return model;
  };

  auto store = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto model = open(store);
  ASSERT_TRUE(test::eventually(queue, [&] { return model->content().rows.size() == 1; }));
  EXPECT_FALSE(model->content().rows[0].added);
  model->add("run/1?x");
  ASSERT_TRUE(test::eventually(queue, [&] { return model->content().rows[0].added; }))
      << model->content().errorText.value_or("");
  EXPECT_FALSE(model->content().errorText);
  model.reset();
  store.reset();

  auto restarted = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto again = open(restarted);
  ASSERT_TRUE(test::eventually(queue, [&] { return again->content().rows.size() == 1; }));
  EXPECT_TRUE(again->content().rows[0].added);

  std::set<std::string> calendars;
  for (const MacCalendarInfo& calendar : restarted->eventCalendars()) calendars.insert(calendar.id);
  const auto events = restarted->events(deadline - 1h, deadline + 1h, calendars);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Q4 review deadline");
  EXPECT_EQ(events[0].start, deadline);
  EXPECT_EQ(events[0].end, deadline + 30min);
  EXPECT_EQ(events[0].notes, "Brivanta weekly-review run deadline.");
}

TEST_F(SettingsCalendar, TheSharedCalendarsAreTheServicesOwn) {
  NEED_EDS();
  test::TempDir scratch;
  Defaults defaults(scratch.path() / "defaults.json", &queue);
  auto capabilities = std::make_shared<MacCapabilityStore>(defaults);
  capabilities->setEnabled(MacCapability::calendar, true);
  auto store = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto model = MacCapabilitiesSectionModel::create({
      .store = capabilities,
      .queue = queue,
      .background = background,
      .listShortcuts = {},
      .events = store,
      .shortcutsFolder = "/nowhere/Shortcuts",
  });
  ASSERT_TRUE(test::eventually(queue, [&] {
    return model->content().calendars && model->content().calendars->permission == MacPermission::granted;
  }));
  const std::vector<MacCalendarInfo> expected = store->eventCalendars();
  ASSERT_FALSE(expected.empty());
  const SharedCalendarsContent& shown = *model->content().calendars;
  ASSERT_EQ(shown.calendars.size(), expected.size());
  EXPECT_EQ(shown.calendars[0].title, expected[0].title);
  model->setCalendarShared(expected[0].id, true);
  EXPECT_TRUE(model->content().calendars->calendars[0].on);
  EXPECT_EQ(capabilities->sharedCalendars(), std::vector<std::string>{expected[0].id});
}

}  // namespace
}  // namespace bv
