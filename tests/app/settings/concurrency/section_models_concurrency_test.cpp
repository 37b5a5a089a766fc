// The section models' work on real threads, ended in the middle: a section
// closed while its requests, listing or approval still run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/settings/capabilities/mac_capabilities_section_model.h"
#include "app/settings/deadlines/run_deadlines_model.h"
#include "app/settings/folders/local_folders_section_model.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/clock.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// A calendar service that takes a moment to answer.
class SlowEvents final : public MacEventStoring {
 public:
  // The 2 ms sleep keeps a permission check in flight long enough for closing the section to
  // overlap it.
  MacPermission permission(MacEventEntity) override {
    std::this_thread::sleep_for(2ms);
    return MacPermission::granted;
  }
  // The other members answer at once with fixed values, so the permission check is the only slowed
  // call.
  bool requestAccess(MacEventEntity, std::stop_token) override { return true; }
  std::vector<MacCalendarInfo> eventCalendars() override { return {{"work", "Work"}}; }
  std::vector<MacEventRecord> events(Date, Date, const std::set<std::string>&) override { return {}; }
  std::vector<MacCalendarInfo> reminderLists() override { return {}; }
  std::optional<MacCalendarInfo> defaultReminderList() override { return std::nullopt; }
  void saveReminder(const MacReminderDraft&, const std::string&) override {}
};

// Twenty rounds each build the three section models on a fresh ThreadedBackgroundWork, start their
// work, then drop them mid-flight. The folder store and the request counter outlive every round,
// so the final checks see all rounds together.
TEST(SectionModelsConcurrency, SectionsClosedWhileTheirWorkRuns) {
  test::TempDir scratch;
  ManualMainQueue queue;
  Defaults defaults(scratch.path() / "defaults.json", &queue);
  SystemClock clock;
  auto folders = std::make_shared<LocalWorkspaceStore>(defaults, queue, clock);
  auto capabilities = std::make_shared<MacCapabilityStore>(defaults);
  // Both capabilities are switched on before any model exists, so every round's capabilities model
  // sees them enabled.
  capabilities->setEnabled(MacCapability::shortcuts, true);
  capabilities->setEnabled(MacCapability::calendar, true);
  NullCaptureInbox inbox(queue);
  std::vector<InputRequestItem> runs;
  // Ten runs give each deadline pass several requests, so a close can fall between two of them.
  for (int i = 0; i < 10; ++i) {
    runs.push_back({"run_" + std::to_string(i), "req", "Review", "Acme", CapturePurpose::weeklyReviewMetrics});
  }
  inbox.targets().set(runs);
  // Atomic because the fetchDeadline lambda increments it from worker threads while the main
  // thread reads it at the end.
  std::atomic<int> requests = 0;

  for (int round = 0; round < 20; ++round) {
    // A fresh worker each round, so each round's teardown only has that round's jobs to wait for.
    auto background = std::make_unique<ThreadedBackgroundWork>("test-work");
    auto deadlines = RunDeadlinesModel::create({
        .queue = queue,
        .background = *background,
        .inbox = inbox,
        .defaults = defaults,
        .isPaired = [] { return true; },
        .fetchDeadline =
            [&](const std::string&, std::stop_token stop) {
              // Counted before the sleep and the cancellation check, so a request cut short still
              // counts toward the final check.
              ++requests;
              std::this_thread::sleep_for(1ms);
              // Throws if stop was requested during the sleep, so a close reached mid-request
              // takes the cancelled path rather than returning an answer.
              throwIfCancelled(stop);
              return std::optional<std::string>("2026-12-18T17:00:00Z");
            },
        .addToCalendar =
            [](const RunDeadlineEvent&, std::stop_token) {
              std::this_thread::sleep_for(1ms);
              return std::string("Work");
            },
        .isInCalendar = {},
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = {},
        .workspaceSlug = [] { return std::optional<std::string>("acme"); },
        .formatDate = {},
    });
    auto mac = MacCapabilitiesSectionModel::create({
        .store = capabilities,
        .queue = queue,
        .background = *background,
        .listShortcuts =
            [](std::stop_token) {
              std::this_thread::sleep_for(1ms);
              return MacShortcutListing{{"Morning"}, false};
            },
        .events = std::make_shared<SlowEvents>(),
        .shortcutsFolder = scratch.path() / "Shortcuts",
    });
    auto section = LocalFoldersSectionModel::create(folders, queue, *background);
    // A distinct folder per round keeps the 20 approvals apart, which the final count of 20
    // folders relies on.
    const auto folder = scratch.path() / ("folder" + std::to_string(round));
    std::filesystem::create_directories(folder);

    deadlines->load();
    mac->loadInstalledShortcuts();
    mac->refreshCalendars();
    // All four starts go out before any close, so their background jobs can overlap the resets
    // below.
    section->approve(folder.string());
    // The user confirms the chosen folder; recording it is under way.
    ASSERT_TRUE(test::eventually(queue, [&] { return section->content().confirmation.has_value(); }));
    section->confirm();
    // Let some of it arrive, then close every section in the middle.
    queue.drain();
    // Even rounds also start a calendar add before closing, once a row exists; odd rounds close
    // with no add in flight, so both cases are covered.
    if (round % 2 == 0) {
      ASSERT_TRUE(test::eventually(queue, [&] { return !deadlines->content().rows.empty(); }));
      deadlines->add(deadlines->content().rows[0].runId);
    }
    // The models are released before the worker, so each model goes while its jobs may still be
    // running.
    deadlines.reset();
    mac.reset();
    section.reset();
    background.reset();  // stops and joins what still runs
    // Delivers whatever was posted to the main queue during teardown, after its sections are
    // already gone.
    queue.drain();
  }
  // Only greater than zero: how many fetches start before each close depends on thread timing.
  EXPECT_GT(requests.load(), 0);
  // Every approval reached the store, closed section or not.
  EXPECT_EQ(folders->folders().size(), 20u);
}

}  // namespace
}  // namespace bv
