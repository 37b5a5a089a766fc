// The Calendar and the shared-calendars sections against Evolution Data
// Server started by the test under a temporary home.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/capabilities/mac_capabilities_section_model.h"
#include "app/settings/deadlines/run_deadlines_model.h"
#include "core/concurrency/background_work.h"
#include "core/time/iso8601.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/glib/glib_ptr.h"
#include "support/eds/eds_peer.h"
#include "support/eds/eds_setup.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/platform_modules.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Each test gets its own manual main queue, real background thread, empty capture inbox and
// scratch directory.
class SettingsCalendar : public ::testing::Test {
 protected:
  // The Calendar section's model over the service, as the app makes it.
  std::shared_ptr<RunDeadlinesModel> open(Defaults& defaults, const std::shared_ptr<EdsMacStore>& store) {
    // The fetched deadline is the same fixed timestamp for every run. The title returned by
    // addToCalendar and the one found by isInCalendar both come from the store, so a model over a
    // new store still finds an earlier event by its uid.
    auto model = RunDeadlinesModel::create({
        .queue = queue,
        .background = background,
        .inbox = inbox,
        .defaults = defaults,
        .isPaired = [] { return true; },
        .fetchDeadline = [](const std::string&,
                            std::stop_token) { return std::optional<std::string>("2026-12-18T17:00:00Z"); },
        .addToCalendar =
            [store](const RunDeadlineEvent& event, std::stop_token) {
              return store
                  ->addRunDeadline(event.uid, event.title, event.deadline, event.runURL, event.notes, event.calendarId)
                  .calendar.title;
            },
        .isInCalendar = [store](const std::string& uid, std::stop_token) -> std::optional<std::string> {
          const auto holding = store->calendarHolding(uid);
          return holding ? std::optional(holding->title) : std::nullopt;
        },
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
        .workspaceSlug = [] { return std::optional<std::string>("acme"); },
        .formatDate = {},
        .calendars = [store](std::stop_token) { return store->deadlineCalendars(); },
    });
    // Rows and calendars arrive later through the queue, which is why the tests wait with
    // eventually.
    model->load();
    return model;
  }

  // Until `condition` holds, or as long as the service may take on a busy
  // machine.
  bool eventually(const std::function<bool()>& condition) {
    // Runs the manual queue until the condition holds or kEdsPatience runs out.
    return test::eventually(queue, condition, test::kEdsPatience);
  }

  ManualMainQueue queue;
  ThreadedBackgroundWork background{"test-work"};
  NullCaptureInbox inbox{queue};
  test::TempDir scratch;
};

// Added once: after a restart (a new model over a new store) the row says
// the deadline is in the default calendar, from the calendar itself, and the
// calendar holds one event.
TEST_F(SettingsCalendar, ARunsDeadlineGoesIntoTheDefaultCalendarOnce) {
  NEED_EDS();
  test::EdsSetup setup;
  glib::ObjectPtr<ESource> fallback(e_source_registry_ref_default_calendar(setup.registry.get()));
  ASSERT_TRUE(fallback);
  // The expected text is read from the service's default calendar, not written here, as its name
  // is the service's own.
  const std::string added = std::string("Added to \u201C") + e_source_get_display_name(fallback.get()) + "\u201D";
  // One input request; its first field, "run/1?x", is the key that add takes.
  inbox.targets().set({InputRequestItem{"run/1?x", "req_1", "Q4 review", "Acme", CapturePurpose::weeklyReviewMetrics}});
  // Parsed from the same timestamp fetchDeadline returns, so the search window below is centred on
  // the event.
  const Date deadline = *ISO8601Timestamp::date("2026-12-18T17:00:00Z");
  // The same defaults file serves both models, standing for the settings kept over the restart.
  Defaults defaults(scratch.path() / "defaults.json");

  auto store = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto model = open(defaults, store);
  ASSERT_TRUE(eventually([&] { return model->content().rows.size() == 1; }));
  EXPECT_FALSE(model->content().rows[0].addedText);
  model->add("run/1?x");
  // On timeout the model's error text is printed to say why.
  ASSERT_TRUE(eventually([&] { return model->content().rows[0].addedText.has_value(); }))
      << model->content().errorText.value_or("");
  EXPECT_EQ(model->content().rows[0].addedText, added);
  EXPECT_FALSE(model->content().errorText);
  // Dropping the model and then the store ends this session; the next store is a new one over the
  // same service.
  model.reset();
  store.reset();

  auto restarted = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto again = open(defaults, restarted);
  ASSERT_TRUE(eventually([&] { return again->content().rows.size() == 1; }));
  // Here the text comes from isInCalendar's lookup, since this model never added anything.
  EXPECT_EQ(again->content().rows[0].addedText, added);

  std::set<std::string> calendars;
  for (const MacCalendarInfo& calendar : restarted->eventCalendars()) calendars.insert(calendar.id);
  // Other tests of the process may have put deadlines of their own there.
  auto events = restarted->events(deadline - 1h, deadline + 1h, calendars);
  std::erase_if(events, [](const MacEventRecord& event) { return event.title != "Q4 review deadline"; });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Q4 review deadline");
  EXPECT_EQ(events[0].start, deadline);
  // The store gives each deadline a 30-minute event.
  EXPECT_EQ(events[0].end, deadline + 30min);
  EXPECT_EQ(events[0].notes, "Brivanta weekly-review run deadline.");
}

// The calendar chosen for deadlines, other than the default, stays chosen
// after a restart (new settings read from their file, a new store): the
// next add goes there without asking, and the row names it.
TEST_F(SettingsCalendar, TheCalendarChosenForDeadlinesIsKeptOverARestart) {
  NEED_EDS();
  test::EdsSetup setup;
  // addSource returns the new calendar's id, used to choose and to find it.
  const std::string work = setup.addSource("Deadlines at work", E_SOURCE_EXTENSION_CALENDAR);
  inbox.targets().set(
      {InputRequestItem{"run_kept", "req_k", "Ops review", "Acme", CapturePurpose::weeklyReviewMetrics}});
  // True once the model lists the new calendar among its choices.
  const auto offers = [&](RunDeadlinesModel& model) {
    const auto& choices = model.content().calendarChoices;
    return std::any_of(choices.begin(), choices.end(), [&](const MacCalendarInfo& c) { return c.id == work; });
  };
  {
    Defaults defaults(scratch.path() / "defaults.json");
    auto store = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
    auto model = open(defaults, store);
    ASSERT_TRUE(eventually([&] { return offers(*model) && model->content().rows.size() == 1; }));
    EXPECT_NE(model->content().chosenCalendar, work) << "the default is where deadlines go until one is chosen";
    // The choice is saved to the defaults file; the end of the block destroys the model, store and
    // defaults.
    model->chooseCalendar(work);
  }

  // Read fresh from the file, so the chosen calendar can only come from what was saved.
  Defaults defaults(scratch.path() / "defaults.json");
  auto store = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile));
  auto model = open(defaults, store);
  ASSERT_TRUE(eventually([&] { return offers(*model) && model->content().rows.size() == 1; }));
  EXPECT_EQ(model->content().chosenCalendar, work);
  model->add("run_kept");
  ASSERT_TRUE(eventually([&] { return model->content().rows[0].addedText.has_value(); }))
      << model->content().errorText.value_or("");
  EXPECT_EQ(model->content().rows[0].addedText, "Added to \u201CDeadlines at work\u201D");
  // The calendar's objects as text straight from the service, so exactly one proves the add went
  // there.
  const auto objects = setup.objects(work, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_NE(objects[0].find("SUMMARY:Ops review deadline"), std::string::npos) << objects[0];
}

TEST_F(SettingsCalendar, TheSharedCalendarsAreTheServicesOwn) {
  NEED_EDS();
  // These defaults get the queue, unlike the Calendar tests' ones.
  Defaults defaults(scratch.path() / "defaults.json", &queue);
  auto capabilities = std::make_shared<MacCapabilityStore>(defaults);
  // The calendar capability is turned on, so the section reads the store's calendars.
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
  // The list is shown only after the permission check reports granted.
  ASSERT_TRUE(eventually(
      [&] { return model->content().calendars && model->content().calendars->permission == MacPermission::granted; }));
  const std::vector<MacCalendarInfo> expected = store->eventCalendars();
  ASSERT_FALSE(expected.empty());
  const SharedCalendarsContent& shown = *model->content().calendars;
  ASSERT_EQ(shown.calendars.size(), expected.size());
  // The section keeps the store's order: its first row is the store's first calendar.
  EXPECT_EQ(shown.calendars[0].title, expected[0].title);
  model->setCalendarShared(expected[0].id, true);
  // Read without draining the queue: the row changes at once.
  EXPECT_TRUE(model->content().calendars->calendars[0].on);
  // The store holds just the one calendar shared, by id.
  EXPECT_EQ(capabilities->sharedCalendars(), std::vector<std::string>{expected[0].id});
}

}  // namespace
}  // namespace bv
