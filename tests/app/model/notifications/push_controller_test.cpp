/*
 * Tests the push controller and the notification helpers it relies on: the category table, notice
 * bodies, run page links and the frontmost gate. The fixture builds a PushController over a
 * FakeNotificationCenter with a key-window flag and a counting identifier source. attach() hooks
 * the controller to the app model, push runner, captures and an AttentionModel, then drains the
 * queue. Posted notices are read back in order through posted(), and user answers are replayed
 * into the handler the controller gave the center through respond(). Observed changes reach the
 * controller through the queue, so most checks drain it after each change.
 */
#include "app/model/notifications/push_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/notifications/frontmost_gate.h"
#include "app/model/notifications/notification_categories.h"
#include "app/model/notifications/notification_texts.h"
#include "app/model/notifications/run_page.h"
#include "notification_fakes.h"
#include "support/log_capture.h"

namespace bv::test {
namespace {

// Reports paired, not paused, with a fixed workspace slug, so the AttentionModel is built over a
// runner in its active, paired state.
class NoRunner final : public AttentionRunner {
 public:
  bool isPaired() const override { return true; }
  bool isPausedOrStopped() const override { return false; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return "acme"; }
};

class NoFetcher final : public InputRequestFetching {
 public:
  // Every fetch returns an empty list, so input requests appear only when a test sets
  // attention->inputRequests itself.
  InputRequestList inputRequests(std::stop_token) override { return {}; }
};

// The fields of a posted request that expectations compare; the identifier is left out so equality
// does not depend on the id counter, and tests that care read center.added[i].identifier directly.
struct Posted {
  std::string category;
  std::string title;
  std::string body;
  NotificationUserInfo userInfo;
  bool operator==(const Posted&) const = default;
};

// Lets gtest print a mismatched notice with its category, quoted title and body, and every
// user-info pair.
std::ostream& operator<<(std::ostream& out, const Posted& posted) {
  out << posted.category << " \"" << posted.title << "\" \"" << posted.body << "\" {";
  for (const auto& [key, value] : posted.userInfo) out << key << "=" << value << " ";
  return out << "}";
}

// The run id is "run-" plus the given id, and the title and subtitle produce the body "Weekly
// review · Acme" that the input request tests expect.
InputRequestItem request(const std::string& id) { return {"run-" + id, id, "Weekly review", "Acme", {}}; }

class PushControllerTest : public AppModelTest {
 protected:
  PushControllerTest() {
    // Set before create, because the controller is handed this background object at construction.
    background.immediate = true;
    controller = PushController::create({.queue = queue,
                                         .defaults = defaults,
                                         .center = center,
                                         .background = background,
                                         .mainWindowIsKey = [this] { return mainWindowIsKey; },
                                         .newIdentifier = [this] { return "id-" + std::to_string(++identifiers); },
                                         .useActivationToken = {}});
  }

  // Draining after attach lets the first values of every subscription arrive before a test makes
  // its own change, so those values are taken as the starting point.
  void attach() {
    controller->attach(model, pushRunner, captures, attention);
    queue.drain();
  }

  std::vector<Posted> posted() const {
    std::vector<Posted> out;
    // Keeps the order in which the center received requests, so expectations also check posting
    // order.
    for (const auto& request : center.added)
      out.push_back({request.category, request.title, request.body, request.userInfo});
    return out;
  }

  void respond(const std::string& action, const std::string& category, NotificationUserInfo userInfo) {
    // Calls the handler the controller registered on the center, with no activation token, then
    // drains so any queued reaction to the answer has run before the test checks results.
    center.handler({action, category, std::move(userInfo), std::nullopt});
    queue.drain();
  }

  FakeNotificationCenter center;
  bool mainWindowIsKey = false;
  CapturedLog capturedLog;
  int identifiers = 0;
  std::shared_ptr<FakePushRunner> pushRunner = std::make_shared<FakePushRunner>(queue);
  std::shared_ptr<FakePushCaptures> captures = std::make_shared<FakePushCaptures>();
  std::shared_ptr<AttentionModel> attention =
      AttentionModel::create(queue, clock, background, std::make_shared<NoRunner>(), std::make_shared<NoFetcher>());
  std::shared_ptr<PushController> controller;
};

TEST(NotificationTablesTest, CategoriesActionsAndTheFrontmostRule) {
  EXPECT_EQ(pushNotificationCategories(),
            (std::vector<NotificationCategory>{
                {"capture.pending", {{"review", "Review", true}}},
                {"run.waiting", {{"open_run", "Open run", true}, {"pause_mac", "Pause this computer", false}}},
                {"run.ready", {{"open", "Open", true}}},
            }));
  // While the app is frontmost, capture and generic notices still show; run notices and an unknown
  // or empty category do not.
  const std::pair<std::string_view, bool> presents[] = {{"capture.pending", true},  {"capture.result", true},
                                                        {"cobrivant.notify", true}, {"run.waiting", false},
                                                        {"run.ready", false},       {"", false}};
  for (const auto& [category, expected] : presents) EXPECT_EQ(presentsWhileFrontmost(category), expected) << category;
}

TEST(NotificationTablesTest, CaptureAndInputBodies) {
  EXPECT_EQ(captureNotificationBody("https://dash.example", "Q3 metrics"), "Q3 metrics \u00B7 https://dash.example");
  // With an empty title, the middle dot separator is dropped and only the page address remains.
  EXPECT_EQ(captureNotificationBody("https://dash.example", ""), "https://dash.example");
  EXPECT_EQ(inputRequestNotificationBody("Weekly review", "Acme"), "Weekly review \u00B7 Acme");
}

TEST(NotificationTablesTest, RunPagesTakeOnlySafeSegments) {
  EXPECT_EQ(runPageURL("https://b.example", "acme", "r1"), "https://b.example/w/acme/agent/runs/r1");
  // Characters that are not safe in a path segment are percent-encoded, so a space becomes %20 and
  // '?' becomes %3F.
  EXPECT_EQ(runPageURL("https://b.example", "a b", "r?1"), "https://b.example/w/a%20b/agent/runs/r%3F1");
  // Any segment that is empty, a dot segment, or contains a forward or backward slash makes the
  // whole link nullopt rather than a partly built address.
  for (const auto& [slug, runId] : std::vector<std::pair<std::string, std::string>>{{"..", "r1"},
                                                                                    {"acme", "."},
                                                                                    {"a/b", "r1"},
                                                                                    {"acme", "r1/../../x"},
                                                                                    {"", "r1"},
                                                                                    {"acme", ""},
                                                                                    {"a\\b", "r"}}) {
    EXPECT_EQ(runPageURL("https://b.example", slug, runId), std::nullopt) << slug << " " << runId;
  }
}

TEST(FrontmostGateTest, WhileFrontmostOnlyPresentingCategoriesAreSent) {
  FakeNotificationCenter center;
  bool frontmost = false;
  // The gate reads the frontmost flag on each add, so flipping the local bool between calls
  // changes the outcome.
  FrontmostNotificationGate gate(center, [&] { return frontmost; });
  const std::pair<const char*, bool> whileFrontmost[] = {
      {"capture.pending", true}, {"cobrivant.notify", true}, {"run.waiting", false}, {"run.ready", false}};
  // Worked case for run.waiting: the frontmost add is dropped, leaving 0, then the add made while
  // not frontmost passes, leaving 1. For capture.pending, both adds pass, giving 1 and then 2.
  for (const auto& [category, sent] : whileFrontmost) {
    center.added.clear();
    frontmost = true;
    gate.add({"id", category, "t", "b", {}});
    EXPECT_EQ(center.added.size(), sent ? 1u : 0u) << category;
    frontmost = false;
    gate.add({"id", category, "t", "b", {}});
    EXPECT_EQ(center.added.size(), sent ? 2u : 1u) << category;
  }
}

TEST_F(PushControllerTest, AttachRegistersTheCategoriesOnceAndAsksPermissionAtTheFirstSignIn) {
  attach();
  // A second attach must neither register the categories again nor add a second status
  // subscription, which the single notice at the end of this test confirms.
  controller->attach(model, pushRunner, captures, attention);
  EXPECT_EQ(center.categorySets, std::vector<std::vector<NotificationCategory>>{pushNotificationCategories()});
  // No permission is asked before sign-in.
  EXPECT_EQ(center.authorizationRequests, 0);

  model->phase.set(AppPhase::signedIn());
  queue.drain();
  EXPECT_EQ(center.authorizationRequests, 1);
  // The request is recorded in defaults, which is why signing in again below does not ask a second
  // time.
  EXPECT_EQ(defaults.boolean("BvPushAuthRequested"), true);

  model->phase.set(AppPhase::welcome());
  model->phase.set(AppPhase::signedIn());
  queue.drain();
  EXPECT_EQ(center.authorizationRequests, 1);

  // One subscription: a status change posts once.
  pushRunner->status().set(RunnerStatus::unreachable);
  queue.drain();
  EXPECT_EQ(center.added.size(), 1u);
}

TEST_F(PushControllerTest, RunnerStatusTransitionsPostOnChangesThatMatter) {
  const Posted ready{"run.ready", "This computer is ready", "Brivanta can keep working.", {{"workspaceSlug", "acme"}}};
  const Posted connection{"run.waiting",
                          "Brivanta needs this computer",
                          "Waiting for Brivanta — check your connection.",
                          {{"workspaceSlug", "acme"}}};
  const Posted version{"run.waiting",
                       "Brivanta needs this computer",
                       "This computer's app version is too old for the current run.",
                       {{"workspaceSlug", "acme"}}};
  struct Case {
    RunnerStatus from;
    RunnerStatus to;
    std::vector<Posted> expected;
  };
  // In the table, reaching idle or working from unreachable or incompatible says ready, but from
  // stopped it says nothing. Entering unreachable says to check the connection. Entering
  // incompatible says the version is too old, but not when coming from unreachable. Entering
  // paused says nothing.
  const Case cases[] = {
      {RunnerStatus::stopped, RunnerStatus::idle, {}},
      {RunnerStatus::unreachable, RunnerStatus::idle, {ready}},
      {RunnerStatus::incompatible, RunnerStatus::working, {ready}},
      {RunnerStatus::unreachable, RunnerStatus::incompatible, {}},
      {RunnerStatus::incompatible, RunnerStatus::unreachable, {connection}},
      {RunnerStatus::unreachable, RunnerStatus::paused, {}},
      {RunnerStatus::idle, RunnerStatus::unreachable, {connection}},
      {RunnerStatus::working, RunnerStatus::incompatible, {version}},
      {RunnerStatus::idle, RunnerStatus::paused, {}},
  };
  for (const auto& [from, to, expected] : cases) {
    center.added.clear();
    // A new controller for each case, built without a key-window check or identifier source, so
    // the earlier controller's history cannot affect this case; the from status is set before
    // attach so it becomes the baseline.
    auto fresh =
        PushController::create({.queue = queue, .defaults = defaults, .center = center, .background = background});
    pushRunner->status().set(from);
    fresh->attach(model, pushRunner, captures, attention);
    queue.drain();  // the first value after attach posts nothing
    EXPECT_TRUE(center.added.empty());
    pushRunner->status().set(to);
    queue.drain();
    EXPECT_EQ(posted(), expected) << static_cast<int>(from) << " -> " << static_cast<int>(to);
  }
}

// Every outage is told once, however many came before it; the runner
// reaching the server again in between is told too.
TEST_F(PushControllerTest, EachNewOutageIsToldOnce) {
  // Trace: idle to unreachable posts an outage, back to idle posts ready, unreachable posts an
  // outage, working posts ready, incompatible posts the version notice, unreachable posts an
  // outage, and a repeated unreachable is no change and posts nothing, for six notices.
  pushRunner->status().set(RunnerStatus::idle);
  attach();
  for (const auto status :
       {RunnerStatus::unreachable, RunnerStatus::idle, RunnerStatus::unreachable, RunnerStatus::working,
        RunnerStatus::incompatible, RunnerStatus::unreachable, RunnerStatus::unreachable}) {
    pushRunner->status().set(status);
    queue.drain();
  }
  std::vector<std::string> bodies;
  for (const auto& p : posted()) bodies.push_back(p.body);
  const std::string outage = "Waiting for Brivanta — check your connection.";
  const std::string ready = "Brivanta can keep working.";
  EXPECT_EQ(bodies, (std::vector<std::string>{outage, ready, outage, ready,
                                              "This computer's app version is too old for the current run.", outage}));
}

TEST_F(PushControllerTest, AChangeWhileTheMainWindowIsKeyPostsNothingButStillCounts) {
  // With no slug, status notices carry empty user info, as the final expectation shows.
  pushRunner->slug = std::nullopt;
  pushRunner->status().set(RunnerStatus::idle);
  attach();
  // The outage while the window is key is not posted, but it is still recorded, so the later
  // return to idle is treated as a recovery and posts ready.
  mainWindowIsKey = true;
  pushRunner->status().set(RunnerStatus::unreachable);
  queue.drain();
  EXPECT_TRUE(center.added.empty());

  mainWindowIsKey = false;
  pushRunner->status().set(RunnerStatus::idle);
  queue.drain();
  EXPECT_EQ(posted(), (std::vector<Posted>{{"run.ready", "This computer is ready", "Brivanta can keep working.", {}}}));
}

TEST_F(PushControllerTest, EachInputRequestIsNotifiedOncePerLaunch) {
  attach();
  // Input requests bypass the key-window check that holds back status notices.
  mainWindowIsKey = true;  // does not hold these back
  // "a" is told on its first appearance only: its return after the list empties is not told again
  // within the same controller, while "b" is told when it first appears. The two notices get
  // identifiers id-1 and id-2 in posting order.
  attention->inputRequests.set({request("a")});
  attention->inputRequests.set({request("b"), request("a")});
  attention->inputRequests.set({});
  attention->inputRequests.set({request("a")});
  queue.drain();
  const std::string body = "Weekly review \u00B7 Acme";
  EXPECT_EQ(posted(), (std::vector<Posted>{
                          {"run.waiting", "Brivanta needs input", body, {{"runId", "run-a"}, {"slug", "acme"}}},
                          {"run.waiting", "Brivanta needs input", body, {{"runId", "run-b"}, {"slug", "acme"}}},
                      }));
  EXPECT_EQ(center.added[0].identifier, "id-1");
  EXPECT_EQ(center.added[1].identifier, "id-2");
}

TEST_F(PushControllerTest, AStagedCapturePostsItsPage) {
  attach();
  // Without a capture id, the title is passed through as given, including angle brackets, and an
  // empty title leaves only the page address, as in captureNotificationBody.
  controller->captureStaged("https://dash.example", "Q3 <metrics>");
  controller->captureStaged("https://dash.example", "");
  EXPECT_EQ(posted(),
            (std::vector<Posted>{
                {"capture.pending",
                 "Capture waiting for review",
                 "Q3 <metrics> \u00B7 https://dash.example",
                 {{"kind", "capture"}}},
                {"capture.pending", "Capture waiting for review", "https://dash.example", {{"kind", "capture"}}},
            }));
}

// A capture's waiting notice goes once the capture is gone (through the
// frontmost gate too); how a capture ended is told in a notice of its own.
TEST_F(PushControllerTest, ACapturesNoticeIsTakenBackAndItsOutcomeTold) {
  attach();
  // Giving a capture id makes the identifier "capture-" plus that id, so captureGone can remove
  // the same notice by id.
  controller->captureStaged("https://dash.example", "Q3", "c-1");
  ASSERT_EQ(center.added.size(), 1u);
  EXPECT_EQ(center.added[0].identifier, "capture-c-1");
  controller->captureGone("c-1");
  EXPECT_EQ(center.removed, std::vector<std::string>{"capture-c-1"});
  // Removal goes through the gate even while frontmost, unlike adding run notices.
  FrontmostNotificationGate gate(center, [] { return true; });
  gate.remove("capture-c-2");
  EXPECT_EQ(center.removed, (std::vector<std::string>{"capture-c-1", "capture-c-2"}));

  // The outcome text becomes the body of a separate capture.result notice, which the frontmost
  // table lets show while frontmost.
  controller->captureOutcome("That capture expired. Click Use this tab in Chrome again.");
  EXPECT_EQ(posted().back(), (Posted{"capture.result",
                                     "Chrome capture",
                                     "That capture expired. Click Use this tab in Chrome again.",
                                     {{"kind", "capture"}}}));
}

TEST_F(PushControllerTest, PauseThisMacPausesWithoutShowingTheWindow) {
  attach();
  // The pause action pauses both the runner and the model's paused flag, with no window shown and
  // no page loaded.
  respond("pause_mac", "run.waiting", {{"workspaceSlug", "acme"}});
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_TRUE(model->runnerPaused.get());
  EXPECT_EQ(window->presents, 0);
  EXPECT_TRUE(webView->loads.empty());
}

TEST_F(PushControllerTest, OpeningARunLoadsItsPageOnlyForSafeIdsAndOtherwiseShowsTheWindow) {
  attach();
  struct Case {
    std::string action;
    std::string category;
    NotificationUserInfo userInfo;
    std::optional<std::string> loaded;
  };
  // Every answer shows the window; a run page also loads only for run.waiting or run.ready with a
  // run id and a slug that both pass runPageURL. The slug is taken from "slug", else
  // "workspaceSlug", else the paired slug, so r3 uses the paired one.
  const Case cases[] = {
      {"default", "run.waiting", {{"runId", "r1"}, {"slug", "acme"}}, page("/w/acme/agent/runs/r1")},
      {"open_run", "run.waiting", {{"runId", "r1"}, {"slug", "acme"}}, page("/w/acme/agent/runs/r1")},
      // The slug falls back to the workspace slug, then to the paired one.
      {"open", "run.ready", {{"runId", "r2"}, {"workspaceSlug", "beta"}}, page("/w/beta/agent/runs/r2")},
      {"default", "run.waiting", {{"runId", "r3"}}, page("/w/acme/agent/runs/r3")},
      // Run-status notifications carry no run id.
      {"open", "run.ready", {{"workspaceSlug", "acme"}}, std::nullopt},
      {"default", "run.waiting", {{"runId", "../../settings"}, {"slug", "acme"}}, std::nullopt},
      {"default", "run.waiting", {{"runId", "r1"}, {"slug", ".."}}, std::nullopt},
      {"default", "run.waiting", {{"runId", ""}, {"slug", "acme"}}, std::nullopt},
      {"default", "run.waiting", {{"runId", "r1"}, {"slug", ""}}, std::nullopt},
      {"default", "something.else", {{"runId", "r1"}, {"slug", "acme"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    webView->loads.clear();
    const int presents = window->presents;
    respond(c.action, c.category, c.userInfo);
    EXPECT_EQ(window->presents, presents + 1) << c.category << " " << c.action;
    if (c.loaded) {
      ASSERT_EQ(webView->loads.size(), 1u) << *c.loaded;
      EXPECT_EQ(webView->loads[0], WebRequest::page(*c.loaded));
    } else {
      // The streamed message runs only when the expectation fails, which is the only case where
      // loads is non-empty and front() is valid.
      EXPECT_TRUE(webView->loads.empty()) << c.category << " " << webView->loads.front().url;
    }
  }
}

TEST_F(PushControllerTest, ACaptureAnswerPresentsTheFirstStagedCaptureAndShowsTheWindow) {
  attach();
  // With nothing staged, the answer still shows the window but presents no capture.
  respond("review", "capture.pending", {{"kind", "capture"}});
  EXPECT_TRUE(captures->presented.empty());
  EXPECT_EQ(window->presents, 1);

  captures->staged = {"c1", "c2"};
  // Any action on this category, including "default" with empty user info, presents only the first
  // staged capture.
  respond("default", "capture.pending", {});
  EXPECT_EQ(captures->presented, std::vector<std::string>{"c1"});
  EXPECT_EQ(window->presents, 2);
}

TEST_F(PushControllerTest, TheDeviceTokenIsStoredAsHexAndUploadedWhilePaired) {
  attach();
  // Each byte becomes two lowercase hex digits, keeping leading zeros: 0x00, 0xAB, 0x7f, 0x10 give
  // "00ab7f10".
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x7f, 0x10};
  controller->deviceTokenRegistered(bytes);
  queue.drain();
  EXPECT_EQ(defaults.string("BvAPNsDeviceToken"), "00ab7f10");
  EXPECT_EQ(pushRunner->uploader->uploads, std::vector<std::string>{"00ab7f10"});
  // The uploaded flag is set after a successful upload, so the token is not sent again at the next
  // attach.
  EXPECT_EQ(defaults.boolean("BvAPNsTokenUploaded"), true);
}

TEST_F(PushControllerTest, AStoredTokenNotYetUploadedIsSentAtAttachAndAFailureIsLogged) {
  defaults.setString("BvAPNsDeviceToken", "beef");
  // A stored token without the uploaded flag is sent during attach, here with an uploader that
  // refuses.
  pushRunner->uploader->failing = true;
  attach();
  EXPECT_EQ(pushRunner->uploader->uploads, std::vector<std::string>{"beef"});
  // A failed upload leaves the flag unset, not false, so the next start tries again.
  EXPECT_EQ(defaults.boolean("BvAPNsTokenUploaded"), std::nullopt);
  // Not the token itself.
  EXPECT_EQ(capturedLog.messages(log::domain::app),
            std::vector<std::string>{"push token upload failed: the server said no; trying again at the next start"});

  // Not paired: nothing is sent.
  pushRunner->paired = false;
  controller->deviceTokenRegistered(std::vector<std::uint8_t>{1});
  queue.drain();
  EXPECT_EQ(pushRunner->uploader->uploads.size(), 1u);
}

}  // namespace
}  // namespace bv::test
