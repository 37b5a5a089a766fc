#include "app/settings/deadlines/run_deadlines_model.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/client/server_answers.h"
#include "app/model/app_fakes.h"
#include "core/time/iso8601.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

InputRequestItem run(const std::string& id, const std::string& title = "Weekly review") {
  return InputRequestItem{id, "req_" + id, title, "Acme", CapturePurpose::weeklyReviewMetrics};
}

// The capture center's side: the runs as last loaded, and the loads asked for.
class CountingInbox final : public CaptureInbox {
 public:
  explicit CountingInbox(MainQueue& queue) : targets_(queue, {}), failed_(queue, false) {}
  Observable<std::vector<InputRequestItem>>& targets() override { return targets_; }
  Observable<bool>& targetsLoadFailed() override { return failed_; }
  void loadTargets() override { ++loads; }
  void forgetTargets() override { targets_.set({}); }
  int loads = 0;

 private:
  Observable<std::vector<InputRequestItem>> targets_;
  Observable<bool> failed_;
};

class RunDeadlines : public ::testing::Test {
 protected:
  void open() {
    model = RunDeadlinesModel::create({
        .queue = queue,
        .background = background,
        .inbox = inbox,
        .defaults = *defaults,
        .isPaired = [this] { return paired; },
        .fetchDeadline = [this](const std::string& runId, std::stop_token) -> std::optional<std::string> {
          requested.push_back(runId);
          if (beforeAnswer) beforeAnswer(runId);
          const auto answer = snapshots.find(runId);
          if (answer == snapshots.end()) throw std::runtime_error("The server answered 404.");
          return answer->second;
        },
        .addToCalendar =
            [this](const RunDeadlineEvent& event, std::stop_token) {
              if (calendarFailure) throw std::runtime_error(*calendarFailure);
              added.push_back(event);
              inCalendar[event.uid] = addedTo;
              return addedTo;
            },
        .isInCalendar = [this](const std::string& uid, std::stop_token) -> std::optional<std::string> {
          if (calendarSearchFailure) throw std::runtime_error(*calendarSearchFailure);
          const auto found = inCalendar.find(uid);
          return found == inCalendar.end() ? std::nullopt : std::optional(found->second);
        },
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [this] { return pairedSlug; },
        .workspaceSlug = [this] { return slug; },
        .formatDate = [](Date date) { return ISO8601Timestamp::string(date); },
        .followAccount =
            [this](std::function<void()> changed) {
              accountChanged = std::move(changed);
              return std::vector<Subscription>{};
            },
        .isLocked = [this] { return locked; },
        .keyringWaits = [this] { return keyringWaits; },
        .calendars = calendarList ? std::function<DeadlineCalendars(std::stop_token)>([this](std::stop_token) {
          if (listingFailure) throw std::runtime_error(*listingFailure);
          return *calendarList;
        })
                                  : nullptr,
        .isSignedIn = [this] { return signedIn; },
        .whenServerBack = [this](std::function<void()> back) { return answers.whenBack(std::move(back)); },
    });
    queue.drain();
  }

  // The pairing or the keyring changes to `nowPaired`, `nowLocked`, the
  // sign-in to `nowSignedIn`.
  void account(bool nowPaired, bool nowLocked, bool nowSignedIn = true) {
    paired = nowPaired;
    locked = nowLocked;
    signedIn = nowSignedIn;
    accountChanged();
    queue.drain();
  }

  void setRuns(std::vector<InputRequestItem> runs, bool failed = false) {
    inbox.targets().set(std::move(runs));
    inbox.targetsLoadFailed().set(failed);
    queue.drain();
  }

  // The pass, each request's answer reaching the main thread before the
  // next, and what the answers start.
  void runPass() {
    while (!background.jobs.empty()) {
      background.runAll();
      queue.drain();
    }
  }

  // Two runs listed with their deadlines, the first one's in the calendar.
  void twoRunsTheFirstAdded() {
    snapshots = {{"r1", "2026-12-18T17:00:00Z"}, {"r2", "2026-12-19T17:00:00Z"}};
    setRuns({run("r1", "Q4 review"), run("r2")});
    open();
    model->load();
    runPass();
    model->add("r1");
    runPass();
  }

  // The settings read afresh from their file, as at the next start.
  void restart() { defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json"); }

  const RunDeadlinesContent& shown() const { return model->content(); }

  ManualMainQueue queue;
  test::TempDir scratch;
  std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json");
  test::ManualBackgroundWork background;
  CountingInbox inbox{queue};
  bool paired = true;
  std::optional<std::string> pairedSlug;
  std::optional<std::string> slug = "acme";
  std::map<std::string, std::optional<std::string>> snapshots;
  std::vector<std::string> requested;
  std::function<void(const std::string&)> beforeAnswer;
  std::optional<std::string> calendarFailure;
  std::vector<RunDeadlineEvent> added;
  // The name of the calendar the adds go to.
  std::string addedTo = "Work";
  // The events the calendar holds, by UID, with their calendar's name.
  std::map<std::string, std::string> inCalendar;
  std::optional<std::string> calendarSearchFailure;
  bool locked = false;
  bool keyringWaits = false;
  bool signedIn = true;
  std::function<void()> accountChanged;
  std::optional<DeadlineCalendars> calendarList;
  std::optional<std::string> listingFailure;
  ServerAnswers answers{queue};
  std::shared_ptr<RunDeadlinesModel> model;
};

// What the section shows before any deadline is known, by the inbox's
// state, the pairing and the sign-in: never "no runs" where the runs could
// not be read or are not this computer's to list.
TEST_F(RunDeadlines, WhatShowsBeforeDeadlinesAreKnown) {
  struct Case {
    std::string name;
    std::vector<InputRequestItem> runs;
    bool loadFailed;
    bool paired;
    bool signedIn;
    std::optional<std::string> emptyText;
    std::optional<std::string> unlisted;
    std::optional<std::string> checking;  // once a pass is started
  };
  const std::string failed = "Couldn't load the runs waiting for evidence.";
  const std::string notPaired =
      "This computer isn\u2019t paired. Pair it to see the runs waiting for evidence and add their deadlines.";
  const std::string signedOut =
      "You\u2019re signed out. Sign in to see the runs waiting for evidence and add their deadlines.";
  const Case cases[] = {
      {"no run waits", {}, false, true, true, "No runs are waiting for evidence.", std::nullopt, std::nullopt},
      // The server has runs the inbox could not load: not "no runs".
      {"the load failed", {}, true, true, true, std::nullopt, failed, std::nullopt},
      {"runs from before a failed load",
       {run("r1")},
       true,
       true,
       true,
       std::nullopt,
       failed,
       "Checking run deadlines…"},
      {"runs, paired", {run("r1")}, false, true, true, std::nullopt, std::nullopt, "Checking run deadlines…"},
      {"runs, not paired", {run("r1")}, false, false, true, std::nullopt, notPaired, std::nullopt},
      {"none, not paired", {}, false, false, true, std::nullopt, notPaired, std::nullopt},
      {"signed out", {}, false, false, false, std::nullopt, signedOut, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paired = c.paired;
    signedIn = c.signedIn;
    model.reset();  // the last case's section is off screen
    background.jobs.clear();
    setRuns(c.runs, c.loadFailed);
    open();
    EXPECT_EQ(shown().emptyText, c.emptyText);
    EXPECT_EQ(shown().unlistedText, c.unlisted);
    EXPECT_TRUE(shown().rows.empty());
    model->load();
    EXPECT_EQ(shown().checkingText, c.checking);
    EXPECT_EQ(background.jobs.size(), c.checking ? 1u : 0u);
  }
}

// Runs whose deadlines were found, one of them added, stop showing once they
// are not this computer's to add: unpaired, signed out or locked, the
// section says so, and shows them again once paired, signed in or unlocked.
TEST_F(RunDeadlines, RunsFoundBeforeShowOnlyWhileTheyCanBeRead) {
  twoRunsTheFirstAdded();
  ASSERT_EQ(shown().rows.size(), 2u);
  ASSERT_TRUE(shown().rows[0].addedText);
  struct Case {
    std::string name;
    bool paired;
    bool locked;
    bool keyringWaits;
    bool signedIn;
    std::string says;
  };
  const Case cases[] = {
      {"unpaired", false, false, false, true,
       "This computer isn\u2019t paired. Pair it to see the runs waiting for evidence and add their deadlines."},
      {"signed out", false, false, false, false,
       "You\u2019re signed out. Sign in to see the runs waiting for evidence and add their deadlines."},
      {"locked", true, true, false, true,
       "The runs waiting for evidence can\u2019t be read while the keyring is locked. Unlock it to see them."},
      {"keyring not answered yet", false, true, true, true,
       "The runs waiting for evidence can\u2019t be read until your keyring answers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyringWaits = c.keyringWaits;
    account(c.paired, c.locked, c.signedIn);
    EXPECT_TRUE(shown().rows.empty());
    EXPECT_EQ(shown().unlistedText, c.says);
    EXPECT_EQ(shown().emptyText, std::nullopt);
    account(true, false, true);
    EXPECT_EQ(shown().unlistedText, std::nullopt);
    EXPECT_EQ(shown().rows.size(), 2u);
  }
}

// Coming on screen, the section has the waiting runs loaded itself (a paired
// computer only), and the runs that arrive get their pass.
TEST_F(RunDeadlines, TheSectionLoadsTheWaitingRunsWhenItComesOnScreen) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  paired = false;
  open();
  model->load();
  EXPECT_EQ(inbox.loads, 0);

  paired = true;
  open();
  model->load();
  EXPECT_EQ(inbox.loads, 1);
  EXPECT_EQ(shown().emptyText, "No runs are waiting for evidence.");
  setRuns({run("r1", "Q4 review")});  // the load's answer
  EXPECT_EQ(shown().checkingText, "Checking run deadlines…");
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_EQ(shown().rows[0].title, "Q4 review");
}

// Once on screen, the section follows the pairing and the keyring: paired or
// unlocked, it has the runs loaded and their deadlines looked up, without
// waiting to be opened again; while the keyring is locked it says the runs
// can't be read, never that none waits.
TEST_F(RunDeadlines, TheSectionFollowsPairingAndTheKeyring) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  const std::string lockedText =
      "The runs waiting for evidence can\u2019t be read while the keyring is locked. Unlock it to see them.";
  paired = false;
  open();
  account(false, false);  // before it is on screen: nothing is loaded
  EXPECT_EQ(inbox.loads, 0);
  model->load();
  EXPECT_EQ(inbox.loads, 0);

  account(true, false);  // paired while on screen
  EXPECT_EQ(inbox.loads, 1);
  account(true, false);  // the same state heard again
  EXPECT_EQ(inbox.loads, 1);
  setRuns({run("r1", "Q4 review")});
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);

  // Locked (as after a restart with the keyring closed): the runs are gone
  // with the sign-in, and the section says why.
  account(true, true);
  setRuns({});
  EXPECT_EQ(inbox.loads, 1);
  EXPECT_EQ(shown().emptyText, std::nullopt);
  EXPECT_EQ(shown().unlistedText, lockedText);
  model->load();
  EXPECT_EQ(inbox.loads, 1);

  account(true, false);  // unlocked
  EXPECT_EQ(inbox.loads, 2);
  EXPECT_EQ(shown().unlistedText, std::nullopt);
  EXPECT_EQ(shown().emptyText, "No runs are waiting for evidence.");
  setRuns({run("r1", "Q4 review")});
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);
}

// What failed while the server was away is asked again as soon as it
// answers, while the section is on screen: the runs whose load failed, and
// the deadlines a pass could not read; off screen, nothing is asked.
TEST_F(RunDeadlines, TheSectionLoadsAgainWhenTheServerIsBack) {
  const auto serverComesBack = [this] {
    answers.noteUnreached();
    answers.noteAnswered();
    queue.drain();
  };
  open();
  model->load();
  ASSERT_EQ(inbox.loads, 1);
  setRuns({}, true);  // the server was away
  ASSERT_EQ(shown().unlistedText, "Couldn't load the runs waiting for evidence.");

  serverComesBack();
  EXPECT_EQ(inbox.loads, 2);
  setRuns({run("r1", "Q4 review")});  // that load's answer
  EXPECT_EQ(shown().unlistedText, std::nullopt);
  runPass();  // the snapshot could not be read either
  EXPECT_TRUE(shown().rows.empty());

  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  serverComesBack();
  EXPECT_EQ(inbox.loads, 2) << "the runs were loaded";
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);

  model->hidden();
  setRuns({}, true);
  serverComesBack();
  EXPECT_EQ(inbox.loads, 2);
}

// The calendars switched on are offered, with the one deadlines go to now:
// the default, else the only one; none while several are on and none is the
// default.
TEST_F(RunDeadlines, TheCalendarsForDeadlinesAreOffered) {
  const std::vector<MacCalendarInfo> two = {{"home", "Home"}, {"work", "Work"}};
  struct Case {
    std::string name;
    DeadlineCalendars calendars;
    std::optional<std::string> goesTo;
  };
  const Case cases[] = {
      {"two, no default", {two, std::nullopt}, std::nullopt},
      {"two with a default", {two, std::string("work")}, "work"},
      {"one", {{{"home", "Home"}}, std::nullopt}, "home"},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calendarList = c.calendars;
    model.reset();
    open();
    EXPECT_TRUE(shown().calendarChoices.empty()) << "offered before they were listed";
    model->load();
    runPass();
    EXPECT_EQ(shown().calendarChoices, c.calendars.switchedOn);
    EXPECT_EQ(shown().chosenCalendar, c.goesTo);
    EXPECT_EQ(shown().calendarNotice, std::nullopt);
  }

  // A calendar's name is another program's text: shown on one line, as it is.
  calendarList = DeadlineCalendars{{{"team", "Team\n\u202Eevil"}}, std::nullopt};
  model->load();
  runPass();
  EXPECT_EQ(shown().calendarChoices, (std::vector<MacCalendarInfo>{{"team", "Team\\nU+202Eevil"}}));
}

// The calendar chosen for deadlines is kept in the settings: the section
// opened again after a restart shows it and adds to it, without asking. One
// that is no longer switched on is said at once and asked for again, never
// replaced unseen.
TEST_F(RunDeadlines, TheCalendarChosenForDeadlinesIsKept) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  calendarList = DeadlineCalendars{{{"home", "Home"}, {"work", "Work"}}, std::string("home")};
  setRuns({run("r1", "Q4 review")});
  open();
  model->load();
  runPass();
  model->chooseCalendar("work");
  EXPECT_EQ(shown().chosenCalendar, "work");

  model.reset();
  restart();
  open();
  model->load();
  runPass();
  EXPECT_EQ(shown().chosenCalendar, "work");
  model->add("r1");
  runPass();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].calendarId, "work");
  EXPECT_EQ(shown().errorText, std::nullopt);

  // Switched off in the calendar app: the default is not taken in its place.
  calendarList = DeadlineCalendars{{{"home", "Home"}}, std::string("home"), {"work"}};
  model->load();
  runPass();
  EXPECT_EQ(shown().chosenCalendar, std::nullopt);
  EXPECT_EQ(shown().calendarNotice,
            "The calendar chosen for deadlines is no longer switched on or can\u2019t be written to. Switch it on in "
            "your calendar app, or choose another calendar for deadlines.");
  model->chooseCalendar("home");
  EXPECT_EQ(shown().chosenCalendar, "home");
  EXPECT_EQ(shown().calendarNotice, std::nullopt);
  restart();
  EXPECT_EQ(defaults->string(RunDeadlinesModel::kCalendarKey), "home");
}

// A calendar service that does not answer is said as soon as the calendars
// are listed, not only when a deadline is added; an add that fails for the
// same reason says it once; once the service answers, the notice goes.
TEST_F(RunDeadlines, ACalendarServiceThatDoesNotAnswerIsSaidAtOnce) {
  const std::string stopped = "The calendar service, Evolution Data Server, isn\u2019t answering.";
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  calendarList = DeadlineCalendars{{{"home", "Home"}}, std::nullopt};
  listingFailure = stopped;
  setRuns({run("r1", "Q4 review")});
  open();
  model->load();
  runPass();
  EXPECT_EQ(shown().calendarNotice, stopped);
  EXPECT_TRUE(shown().calendarChoices.empty());
  ASSERT_EQ(shown().rows.size(), 1u);

  calendarFailure = stopped;
  model->add("r1");
  runPass();
  EXPECT_EQ(shown().errorText, std::nullopt);
  EXPECT_EQ(shown().calendarNotice, stopped);

  // Started again: the next add finds it, and the calendars are listed.
  listingFailure.reset();
  calendarFailure.reset();
  model->add("r1");
  runPass();
  EXPECT_EQ(shown().calendarNotice, std::nullopt);
  EXPECT_EQ(shown().chosenCalendar, "home");
  EXPECT_EQ(shown().rows[0].addedText, "Added to \u201CWork\u201D");
}

// A deadline added to a calendar deleted since (with its events) is offered
// again once the window comes forward, and the chosen calendar is said to
// be gone for good: choosing another is the way on, not switching it on.
TEST_F(RunDeadlines, ACalendarDeletedSinceIsNoLongerNamed) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}, {"r2", "2026-12-19T17:00:00Z"}};
  calendarList = DeadlineCalendars{{{"home", "Home"}, {"projekte", "Projekte"}}, std::string("home")};
  setRuns({run("r1", "Q4 review"), run("r2")});
  open();
  model->load();
  runPass();
  model->chooseCalendar("projekte");
  addedTo = "Projekte";
  model->add("r1");
  runPass();
  ASSERT_EQ(shown().rows[0].addedText, "Added to \u201CProjekte\u201D");

  inCalendar.clear();
  calendarList = DeadlineCalendars{{{"home", "Home"}}, std::string("home")};
  requested.clear();
  model->cameForward();
  runPass();
  EXPECT_TRUE(requested.empty()) << "the server is not asked again for known deadlines";
  ASSERT_EQ(shown().rows.size(), 2u);
  EXPECT_EQ(shown().rows[0].addedText, std::nullopt);
  EXPECT_TRUE(shown().rows[0].addEnabled);
  EXPECT_EQ(shown().chosenCalendar, std::nullopt);
  EXPECT_EQ(shown().calendarNotice,
            "The calendar chosen for deadlines no longer exists. Choose another calendar for deadlines.");

  // Added again to another: named again, and found there at the next look.
  model->chooseCalendar("home");
  addedTo = "Home";
  model->add("r1");
  runPass();
  model->cameForward();
  runPass();
  EXPECT_EQ(shown().rows[0].addedText, "Added to \u201CHome\u201D");
  EXPECT_EQ(shown().calendarNotice, std::nullopt);
}

// While the section is on screen, a calendar service that did not answer is
// asked again every few seconds: started meanwhile, its sentence goes
// without the window being opened again. Hidden, nothing more is asked.
TEST_F(RunDeadlines, ACalendarServiceStartedMeanwhileIsNoticedOnScreen) {
  const std::string stopped = "The calendar service, Evolution Data Server, isn\u2019t answering.";
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  calendarList = DeadlineCalendars{{{"home", "Home"}}, std::nullopt};
  listingFailure = stopped;
  setRuns({run("r1", "Q4 review")});
  open();
  model->load();
  runPass();
  EXPECT_EQ(shown().calendarNotice, stopped);
  queue.advance(RunDeadlinesModel::kCalendarsRetrySeconds);
  runPass();
  EXPECT_EQ(shown().calendarNotice, stopped) << "still not answering";

  listingFailure.reset();
  queue.advance(RunDeadlinesModel::kCalendarsRetrySeconds);
  runPass();
  EXPECT_EQ(shown().calendarNotice, std::nullopt);
  EXPECT_EQ(shown().chosenCalendar, "home");
  // Answering, it is not asked on a clock.
  queue.advance(10 * RunDeadlinesModel::kCalendarsRetrySeconds);
  EXPECT_TRUE(background.jobs.empty());

  listingFailure = stopped;
  model->load();
  runPass();
  EXPECT_EQ(shown().calendarNotice, stopped);
  model->hidden();
  queue.advance(10 * RunDeadlinesModel::kCalendarsRetrySeconds);
  EXPECT_TRUE(background.jobs.empty()) << "hidden: no more listings";
}

// A pass that ends with no deadline among the listed runs says so, in
// place of an empty box; a run with a deadline takes its place.
TEST_F(RunDeadlines, RunsWithoutADeadlineAreSaid) {
  snapshots = {{"r1", std::nullopt}, {"r2", "next Friday"}};  // r3 fails
  setRuns({run("r1"), run("r2"), run("r3")});
  open();
  model->load();
  EXPECT_TRUE(shown().checkingText);
  EXPECT_EQ(shown().emptyText, std::nullopt) << "not while checking";
  runPass();
  EXPECT_TRUE(shown().rows.empty());
  EXPECT_FALSE(shown().checkingText);
  EXPECT_EQ(shown().emptyText, RunDeadlinesModel::kNoDeadlines);

  snapshots["r4"] = "2026-12-18T17:00:00Z";
  setRuns({run("r1"), run("r4")});
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_EQ(shown().emptyText, std::nullopt);
}

TEST_F(RunDeadlines, APassFindsTheDeadlinesThatParse) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"},
               {"r2", std::nullopt},
               {"r3", "next Friday"},
               {"r5", "2026-12-19T09:30:00.250Z"}};  // r4 fails
  setRuns({run("r1", "Q4 review"), run("r2"), run("r3"), run("r4"), run("r5", "Ops review")});
  open();
  model->load();
  runPass();
  EXPECT_EQ(requested, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
  ASSERT_EQ(shown().rows.size(), 2u);
  EXPECT_EQ(shown().rows[0], (RunDeadlineRow{"r1", "Q4 review", "2026-12-18T17:00:00Z", std::nullopt, true}));
  EXPECT_EQ(shown().rows[1].title, "Ops review");
  EXPECT_FALSE(shown().checkingText);

  // The next pass asks only for the runs still without a deadline.
  requested.clear();
  model->load();
  runPass();
  EXPECT_EQ(requested, (std::vector<std::string>{"r2", "r3", "r4"}));

  // Unpaired, no pass runs; the deadlines found stay.
  paired = false;
  model->load();
  EXPECT_TRUE(background.jobs.empty());
  EXPECT_EQ(shown().rows.size(), 2u);
}

TEST_F(RunDeadlines, CheckingShowsUntilTheFirstDeadlineArrives) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}, {"r2", "2026-12-19T17:00:00Z"}};
  setRuns({run("r1"), run("r2")});
  open();
  model->load();
  model->load();  // a pass already runs
  ASSERT_EQ(background.jobs.size(), 1u);
  EXPECT_TRUE(shown().checkingText);
  // While the second request still runs, the first deadline is shown.
  std::optional<RunDeadlinesContent> whileSecondRuns;
  beforeAnswer = [&](const std::string& runId) {
    if (runId != "r2") return;
    queue.drain();
    whileSecondRuns = shown();
  };
  runPass();
  ASSERT_TRUE(whileSecondRuns);
  EXPECT_FALSE(whileSecondRuns->checkingText);
  EXPECT_EQ(whileSecondRuns->rows.size(), 1u);
  EXPECT_EQ(shown().rows.size(), 2u);
}

TEST_F(RunDeadlines, AtMostTenRequestsAPass) {
  std::vector<InputRequestItem> runs;
  for (int i = 1; i <= 12; ++i) {
    runs.push_back(run("r" + std::to_string(i)));
    snapshots["r" + std::to_string(i)] = "2026-12-18T17:00:00Z";
  }
  setRuns(runs);
  open();
  model->load();
  runPass();
  EXPECT_EQ(requested.size(), 10u);
  EXPECT_EQ(shown().rows.size(), 10u);
  EXPECT_EQ(shown().rows.back().runId, "r10");
}

TEST_F(RunDeadlines, AddingADeadline) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}, {"r2", "2026-12-19T17:00:00Z"}};
  setRuns({run("r1", "Q4 review"), run("r2")});
  open();
  model->load();
  runPass();

  calendarFailure = "The calendar didn’t take the deadline.";
  model->add("r1");
  EXPECT_FALSE(shown().rows[0].addEnabled);
  EXPECT_FALSE(shown().rows[1].addEnabled);
  model->add("r2");  // adds never overlap
  EXPECT_EQ(background.jobs.size(), 1u);
  runPass();
  EXPECT_EQ(shown().errorText, calendarFailure);
  EXPECT_FALSE(shown().rows[0].addedText);
  EXPECT_TRUE(shown().rows[0].addEnabled);

  calendarFailure.reset();
  model->add(shown().rows[0].runId);  // the row is rebuilt as the add starts
  EXPECT_FALSE(shown().errorText);    // cleared as the add starts
  runPass();
  // The row names the calendar the deadline went to.
  EXPECT_EQ(shown().rows[0].addedText, "Added to \u201CWork\u201D");
  EXPECT_FALSE(shown().rows[1].addedText);
  ASSERT_EQ(added.size(), 1u);
  const Date deadline = *ISO8601Timestamp::date("2026-12-18T17:00:00Z");
  EXPECT_EQ(added[0], (RunDeadlineEvent{runDeadlineEventUID("r1", deadline), "Q4 review deadline", deadline,
                                        "https://brivanta.example/w/acme/agent/runs/r1",
                                        "Brivanta weekly-review run deadline."}));
}

// The event's UID depends on the run and the deadline alone: the next start
// of the app finds the event it added, and a moved deadline is a new event.
TEST_F(RunDeadlines, ADeadlineAlreadyInTheCalendarShowsAsAdded) {
  const Date deadline = *ISO8601Timestamp::date("2026-12-18T17:00:00Z");
  EXPECT_EQ(runDeadlineEventUID("r1", deadline), runDeadlineEventUID("r1", deadline));
  EXPECT_NE(runDeadlineEventUID("r1", deadline), runDeadlineEventUID("r2", deadline));
  EXPECT_NE(runDeadlineEventUID("r1", deadline), runDeadlineEventUID("r1", deadline + std::chrono::hours(24)));
  // A run id with a slash or a line break still gives one plain UID.
  EXPECT_EQ(runDeadlineEventUID("run/1\nx", deadline).find_first_of("/\n "), std::string::npos);

  snapshots = {{"r1", "2026-12-18T17:00:00Z"}, {"r2", "2026-12-19T17:00:00Z"}};
  inCalendar = {{runDeadlineEventUID("r1", deadline), "Family\nPlans"}};
  setRuns({run("r1", "Q4 review"), run("r2")});
  open();
  model->load();
  runPass();
  ASSERT_EQ(shown().rows.size(), 2u);
  // The calendar that holds it is named, on one line.
  EXPECT_EQ(shown().rows[0].addedText, "Added to \u201CFamily\\nPlans\u201D");
  EXPECT_FALSE(shown().rows[1].addedText);

  // A calendar that cannot be searched leaves the button; the add itself
  // looks again before it creates anything.
  calendarSearchFailure = "The calendar service does not answer.";
  setRuns({run("r3")});
  snapshots["r3"] = "2026-12-20T17:00:00Z";
  model->load();
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_FALSE(shown().rows[0].addedText);
  EXPECT_FALSE(shown().errorText);

  // A calendar without a name is not named.
  addedTo = "";
  model->add("r3");
  runPass();
  EXPECT_EQ(shown().rows[0].addedText, "Added to Calendar");
}

// Signing out forgets the runs: the section keeps nothing of them, and runs
// listed after the next sign-in are checked and added afresh.
TEST_F(RunDeadlines, ASignOutLeavesNothingOfTheWorkspacesRuns) {
  twoRunsTheFirstAdded();
  calendarFailure = "The calendar refused the event.";
  model->add("r2");
  runPass();
  ASSERT_EQ(shown().rows.size(), 2u);
  ASSERT_TRUE(shown().rows[0].addedText);
  ASSERT_TRUE(shown().errorText);

  inbox.forgetTargets();
  queue.drain();
  EXPECT_TRUE(shown().rows.empty());
  EXPECT_FALSE(shown().errorText);
  EXPECT_EQ(shown().emptyText, "No runs are waiting for evidence.");

  requested.clear();
  // Its event deleted in the calendar meanwhile: only the calendar says what
  // is added, nothing kept from before.
  inCalendar.clear();
  setRuns({run("r1", "Q4 review")});
  EXPECT_EQ(shown().checkingText, "Checking run deadlines…") << "nothing known is kept from before";
  runPass();
  EXPECT_EQ(requested, std::vector<std::string>{"r1"});
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_FALSE(shown().rows[0].addedText);
}

// A run id or slug from the server is one segment of the run's page, or the
// event goes without an address.
TEST_F(RunDeadlines, TheRunsPage) {
  struct Case {
    std::optional<std::string> pairedSlug;
    std::optional<std::string> slug;
    std::string runId;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {std::nullopt, "acme", "run_1", "https://brivanta.example/w/acme/agent/runs/run_1"},
      {"paired", "acme", "run_1", "https://brivanta.example/w/paired/agent/runs/run_1"},
      {"", "acme", "run_1", "https://brivanta.example/w/acme/agent/runs/run_1"},
      {std::nullopt, std::nullopt, "run_1", std::nullopt},
      {std::nullopt, "", "run_1", std::nullopt},
      {std::nullopt, "acme", "a b?c#d%e", "https://brivanta.example/w/acme/agent/runs/a%20b%3Fc%23d%25e"},
      {std::nullopt, "acme", "..", std::nullopt},
      {std::nullopt, "acme", "x/../../admin", std::nullopt},
      {std::nullopt, "../admin", "run_1", std::nullopt},
      {"../admin", "acme", "run_1", std::nullopt},
      {std::nullopt, "acme", "run\n1", std::nullopt},
      {std::nullopt, "acme", "", std::nullopt},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runId);
    pairedSlug = c.pairedSlug;
    slug = c.slug;
    EXPECT_EQ(model->runURL(c.runId), c.url);
  }
}

TEST_F(RunDeadlines, HostileRunTitlesShowOnOneLine) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  setRuns({run("r1", "Q4\nApproved\u202Ereview")});
  open();
  model->load();
  runPass();
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_EQ(shown().rows[0].title, "Q4\\nApprovedU+202Ereview");
}

TEST_F(RunDeadlines, AnswersAfterTheSectionClosedAreDropped) {
  snapshots = {{"r1", "2026-12-18T17:00:00Z"}};
  setRuns({run("r1")});
  open();
  model->load();
  model.reset();
  runPass();
  EXPECT_EQ(requested.size(), 1u);
}

}  // namespace
}  // namespace bv
