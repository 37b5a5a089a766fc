/*
 * Tests the capture center over the fixture's fakes: a transport whose handler receives captures,
 * a runner standing for pairing, target loads and submissions, a clock the test advances and a
 * queue the test drains. A capture accepted by the handler is staged and presented on the queue,
 * then confirmed, expired by the sweep, discarded, dismissed or cleared. Each outcome is checked
 * through the center's observable values, read with get(), and through the notices, withdrawals
 * and outcome lines the fixture collects. Several tests hold the runner's loads or submissions on
 * a gate to order a late answer against a later action.
 */
#include "bridge/center/capture_center.h"

#include <gtest/gtest.h>

#include <future>

#include "api/client/api_error.h"
#include "api/identity/owner_confirmation.h"
#include "bridge/center/center_fixture.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(CaptureCenterTest, TheListenerStartsOnceOrSaysWhyItCouldNot) {
  // The fixture's center is already listening, so a further start leaves the start count at 1.
  EXPECT_TRUE(center->isListening().get());
  EXPECT_EQ(center->status().get(), std::nullopt);
  center->start();
  EXPECT_EQ(transport->starts, 1);

  auto failing = std::make_shared<FakeBridgeTransport::Shared>();
  failing->startFailure = BridgeError::alreadyRunning();
  // The new center built below takes this failing transport state, so its start fails and the
  // failure text becomes its status.
  transport = failing;
  auto other = makeCenter();
  other->start();
  EXPECT_FALSE(other->isListening().get());
  EXPECT_EQ(other->status().get(), "Chrome bridge unavailable: " + std::string(BridgeError::alreadyRunning().what()));
  // A later start tries again.
  failing->startFailure.reset();
  other->start();
  EXPECT_TRUE(other->isListening().get());
  EXPECT_EQ(other->status().get(), std::nullopt);
}

TEST_F(CaptureCenterTest, AnUnpairedComputerRefusesTheCaptureAndStagesNothing) {
  runner->paired = false;
  // The refusal is the handler's immediate answer; the status is set later, hence the wait.
  EXPECT_EQ(send(), BridgeDecision::rejected("this computer is not paired with a workspace"));
  waitFor([&] { return center->status().get().has_value(); });
  EXPECT_EQ(center->status().get(), "Pair this computer with a workspace before using Chrome captures.");
  EXPECT_TRUE(center->staged().get().empty());
  EXPECT_EQ(center->presented().get(), std::nullopt);
  EXPECT_TRUE(notifications.empty());
  EXPECT_EQ(broughtForward, 0);
  EXPECT_EQ(runner->targetLoads(), 0);
}

TEST_F(CaptureCenterTest, UnpairedBetweenTheAnswerAndTheStagingDropsTheCapture) {
  EXPECT_EQ(send(), BridgeDecision::queuedForConfirmation());
  // The handler answered while paired, but staging happens when the queue runs, where pairing is
  // checked again and the capture is dropped.
  runner->paired = false;
  queue.drain();
  EXPECT_TRUE(center->staged().get().empty());
  EXPECT_EQ(center->status().get(), "Pair this computer with a workspace before using Chrome captures.");
}

TEST_F(CaptureCenterTest, CapturesAreStagedInOrderAndTheNewestIsPresented) {
  auto second = validCapture();
  second.page.title = "Orders <b>today</b>";
  const StagedCapture a = stageOne();
  const StagedCapture b = stageOne(second);
  // Staged in arrival order with ids counted from capture-1, while the newest is the one
  // presented.
  ASSERT_EQ(center->staged().get(), (std::vector<StagedCapture>{a, b}));
  EXPECT_EQ(a.id, "capture-1");
  EXPECT_EQ(b.message, second);
  EXPECT_EQ(b.receivedAt, clock.now());
  EXPECT_EQ(center->presented().get(), b);
  // One notice per capture with origin and page title; the title's markup is passed through as it
  // came.
  EXPECT_EQ(notifications, (std::vector<std::pair<std::string, std::string>>{
                               {"https://dashboard.example.com", "Weekly revenue"},
                               {"https://dashboard.example.com", "Orders <b>today</b>"}}));
  EXPECT_EQ(broughtForward, 2);
  EXPECT_EQ(center->targets().get(), (std::vector<InputRequestItem>{target("ir-1"), target("ir-2", "Week 19 review")}));
  EXPECT_FALSE(center->targetsLoadFailed().get());
}

TEST_F(CaptureCenterTest, TargetsThatCannotBeLoadedAreEmptyAndSaySo) {
  stageOne();
  runner->failTargets();
  // The fixture's subscription to targets counts each change, so waiting for the count to grow
  // waits for this load's answer.
  const int loads = targetLoads;
  center->loadTargets();
  waitFor([&] { return targetLoads > loads; });
  EXPECT_TRUE(center->targets().get().empty());
  EXPECT_TRUE(center->targetsLoadFailed().get());
  EXPECT_EQ(center->status().get(), "Couldn't reach Brivanta to find the weekly review waiting for this evidence.");
  // The next good load clears the failure.
  runner->setTargets({target("ir-1")});
  center->loadTargets();
  waitFor([&] { return !center->targets().get().empty(); });
  EXPECT_FALSE(center->targetsLoadFailed().get());
}

TEST_F(CaptureCenterTest, AnOlderLoadOfTheTargetsThatEndsLastDoesNotStand) {
  std::promise<void> firstMayAnswer;
  std::shared_future<void> gate = firstMayAnswer.get_future().share();
  // Only the first load waits on the gate, so the second load answers first.
  runner->beforeTargets = [gate](int call) {
    if (call == 1) gate.wait();
  };
  runner->setTargets({target("ir-old")});
  center->loadTargets();
  ASSERT_TRUE(eventually([&] { return runner->targetCalls() == 1; }));
  // The first load now waits with the old list; a newer one finds another.
  runner->setTargets({target("ir-new")});
  center->loadTargets();
  waitFor([&] { return center->targets().get() == std::vector<InputRequestItem>{target("ir-new")}; });
  firstMayAnswer.set_value();
  // Both loads have answered; for the next 500 ms the older answer must never replace the newer
  // list.
  ASSERT_TRUE(eventually([&] { return runner->targetLoads() == 2; }));
  // The old answer arrives now; within this time it never stands.
  EXPECT_FALSE(eventually(
      queue, [&] { return center->targets().get() != std::vector<InputRequestItem>{target("ir-new")}; }, 500ms));
}

TEST_F(CaptureCenterTest, ForgottenTargetsStayForgottenWhenALoadUnderWayAnswers) {
  runner->setTargets({target("ir-1")});
  center->loadTargets();
  waitFor([&] { return !center->targets().get().empty(); });
  runner->failTargets();
  center->loadTargets();
  waitFor([&] { return center->targetsLoadFailed().get(); });
  // Forgetting clears the list and the failure flag together.
  center->forgetTargets();
  EXPECT_TRUE(center->targets().get().empty());
  EXPECT_FALSE(center->targetsLoadFailed().get()) << "nothing was loaded since";

  // A load that began before the sign-out answers after it.
  std::promise<void> mayAnswer;
  std::shared_future<void> gate = mayAnswer.get_future().share();
  const int calls = runner->targetCalls();
  // Only the call right after the ones already made is held, so earlier loads are not affected.
  runner->beforeTargets = [gate, calls](int call) {
    if (call == calls + 1) gate.wait();
  };
  runner->setTargets({target("ir-old")});
  center->loadTargets();
  ASSERT_TRUE(eventually([&] { return runner->targetCalls() == calls + 1; }));
  center->forgetTargets();
  mayAnswer.set_value();
  ASSERT_TRUE(eventually([&] { return runner->targetLoads() == calls + 1; }));
  // The load started before forgetTargets answered after it, yet the list stays empty.
  EXPECT_FALSE(eventually(
      queue, [&] { return !center->targets().get().empty(); }, 500ms));
}

TEST_F(CaptureCenterTest, ACaptureExpiresStrictlyAfterTwoMinutes) {
  struct Case {
    double age;
    bool sent;
  };
  // 119 and 120 seconds still send; only 121 is past the limit, so expiry is strictly after 120 s.
  for (const Case c : {Case{119, true}, Case{120, true}, Case{121, false}}) {
    SCOPED_TRACE(c.age);
    const StagedCapture capture = stageOne();
    clock.advance(c.age);
    confirm(capture);
    waitFor([&] { return !center->submitting().get(); });
    if (c.sent) {
      waitFor([&] { return center->status().get() == "Metrics saved to Week 18 review."; });
    } else {
      EXPECT_EQ(center->status().get(), "That capture expired. Capture the tab again.");
    }
    EXPECT_TRUE(center->staged().get().empty());
    EXPECT_EQ(center->presented().get(), std::nullopt);
    // Resetting the status keeps the next case's wait from being met by this case's text.
    center->status().set(std::nullopt);
  }
  EXPECT_EQ(runner->submitted().size(), 2u);
}

TEST_F(CaptureCenterTest, TheSweepDropsExpiredCapturesAndRunsOnlyWhileSomethingWaits) {
  EXPECT_EQ(queue.pending(), 0u);
  stageOne();
  // One pending task, the sweep timer, exists only while a capture waits.
  EXPECT_EQ(queue.pending(), 1u) << "the sweep timer";
  // After 120 s the capture is still staged; by 127 s the sweep has dropped it.
  pass(120);
  EXPECT_EQ(center->staged().get().size(), 1u);
  pass(7);
  EXPECT_TRUE(center->staged().get().empty());
  EXPECT_EQ(center->presented().get(), std::nullopt);
  // The sweep's expiry text differs from the one shown when an expired capture is confirmed.
  EXPECT_EQ(center->status().get(), "That capture expired. Click Use this tab in Chrome again.");
  queue.drain();
  EXPECT_EQ(queue.pending(), 0u) << "no sweep while nothing waits";
  // The next capture starts it again.
  stageOne();
  EXPECT_EQ(queue.pending(), 1u);
}

TEST_F(CaptureCenterTest, AConfirmedCaptureIsSentWithTheChosenMetricsAndDiscarded) {
  const StagedCapture capture = stageOne();
  // A std::set yields refunds before revenue, so the revenue-first order checked below comes from
  // the capture, not from the selection.
  confirm(capture, std::set<std::string>{"refunds", "revenue"});
  EXPECT_TRUE(center->submitting().get());
  waitFor([&] { return !center->submitting().get(); });
  ASSERT_EQ(runner->submitted().size(), 1u);
  const ConfirmedCapture sent = runner->submitted()[0];
  // The run and input request come from the first loaded target, ir-1.
  EXPECT_EQ(sent.runId, "run-ir-1");
  EXPECT_EQ(sent.inputRequestId, "ir-1");
  ASSERT_EQ(sent.fields.size(), 2u);
  // Capture order, not selection order.
  EXPECT_EQ(sent.fields[0].key, "revenue");
  EXPECT_EQ(sent.fields[1].key, "refunds");
  EXPECT_EQ(sent.capturedAt, capture.message.capturedAt);
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 18 review.");
  EXPECT_TRUE(center->staged().get().empty());
  EXPECT_EQ(center->presented().get(), std::nullopt);
}

// Where the outcome is told: a failure in the sheet while it shows the
// capture (to try again there), else in a notification; a save closes the
// sheet and is always told, so a capture saved from the sheet says so.
TEST_F(CaptureCenterTest, TheOutcomeIsToldWhereTheUserLooks) {
  // 60 waited seconds show up as the 60 in the messages; HTTP 400 counts as lasting, so its
  // message gives no retry advice.
  TransportError timedOut(TransportError::Code::timedOut, "nothing was sent or received for 60 seconds");
  timedOut.setWaitedSeconds(60);
  const auto slow = std::make_exception_ptr(APIError::transport(timedOut));
  const auto refused = std::make_exception_ptr(APIError::http(400, std::nullopt));
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool sheetClosed;
    std::optional<std::string> notice;
    std::optional<std::string> status;
    bool staysStaged;
  };
  const Case cases[] = {
      {"failure with the sheet open", slow, false,
       "Metrics weren't saved. The workspace didn't answer within 60 seconds. Try again.", std::nullopt, true},
      {"failure with the sheet closed", slow, true, std::nullopt,
       "Metrics weren't saved. The workspace didn't answer within 60 seconds. Capture the tab again to retry.", false},
      {"lasting failure with the sheet closed", refused, true, std::nullopt,
       "Metrics weren't saved. The workspace refused the capture (error 400).", false},
      {"saved with the sheet open", nullptr, false, std::nullopt, "Metrics saved to Week 18 review.", false},
      {"saved with the sheet closed", nullptr, true, std::nullopt, "Metrics saved to Week 18 review.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner->failSubmissions(c.failure);
    // Submissions are held so the sheet can be closed while one is under way.
    runner->holdSubmissions();
    const StagedCapture capture = stageOne();
    withdrawn.clear();
    outcomes.clear();
    center->status().set(std::nullopt);
    confirm(capture);
    // Waiting until the runner has the submission makes the dismissal land mid-submission.
    ASSERT_TRUE(eventually([&] { return !runner->submitted().empty(); }));
    if (c.sheetClosed) center->dismissPresented();
    runner->release();
    waitFor([&] { return !center->submitting().get(); });
    EXPECT_EQ(center->confirmationNotice().get(), c.notice);
    EXPECT_EQ(center->status().get(), c.status);
    // Only a failure with the sheet open keeps the capture staged and shown, to be tried again
    // there.
    EXPECT_EQ(center->presented().get(), c.staysStaged ? std::optional(capture) : std::nullopt);
    EXPECT_EQ(center->staged().get().size(), c.staysStaged ? 1u : 0u);
    EXPECT_EQ(outcomes, c.status ? std::vector<std::string>{*c.status} : std::vector<std::string>{});
    // A capture that leaves is withdrawn by id; one kept for retry is not.
    EXPECT_EQ(withdrawn, c.staysStaged ? std::vector<std::string>{} : std::vector<std::string>{capture.id});
    if (c.staysStaged) {
      // The same button tries again, and this time it is saved.
      runner->failSubmissions(nullptr);
      confirm(capture);
      waitFor([&] { return !center->submitting().get() && center->staged().get().empty(); });
      EXPECT_EQ(center->status().get(), "Metrics saved to Week 18 review.");
      EXPECT_EQ(center->confirmationNotice().get(), std::nullopt);
      EXPECT_EQ(outcomes, std::vector<std::string>{"Metrics saved to Week 18 review."});
    }
    // Empties the runner's record before the next case submits.
    runner->clearSubmitted();
  }
}

// Every way a capture leaves takes its waiting notice back; expiring tells
// the user once a sweep, whether the sheet showed it or not.
TEST_F(CaptureCenterTest, ACaptureThatLeavesTakesItsNoticeBack) {
  const StagedCapture a = stageOne();
  const StagedCapture b = stageOne();
  center->discard(b);
  // Discarding withdraws b at once.
  EXPECT_EQ(withdrawn, std::vector<std::string>{b.id});
  center->dismissPresented();
  // The dismissed capture a expires at 127 s; it is withdrawn and one outcome is told though the
  // sheet no longer showed it.
  pass(127);
  EXPECT_EQ(withdrawn, (std::vector<std::string>{b.id, a.id}));
  EXPECT_EQ(outcomes, std::vector<std::string>{"That capture expired. Click Use this tab in Chrome again."});

  const StagedCapture c = stageOne();
  const StagedCapture d = stageOne();
  center->clearAll();
  // Clearing withdraws both remaining captures in staging order.
  EXPECT_EQ(withdrawn, (std::vector<std::string>{b.id, a.id, c.id, d.id}));

  // Expired when the user confirms: the sheet closes and a notification says why.
  const StagedCapture e = stageOne();
  clock.advance(121);
  // Confirming after 121 s expires the capture instead of sending it.
  confirm(e);
  EXPECT_EQ(outcomes.back(), "That capture expired. Capture the tab again.");
  EXPECT_EQ(withdrawn.back(), e.id);
}

TEST_F(CaptureCenterTest, ASecondConfirmationWhileOneIsUnderWaySendsNothingMore) {
  runner->holdSubmissions();
  const StagedCapture capture = stageOne();
  confirm(capture);
  // The second confirmation comes while the first is held, and sends nothing more.
  confirm(capture);
  ASSERT_TRUE(eventually([&] { return runner->submitted().size() == 1u; }));
  runner->release();
  waitFor([&] { return !center->submitting().get(); });
  EXPECT_EQ(runner->submitted().size(), 1u);
}

TEST_F(CaptureCenterTest, TheOwnerIsAskedOffTheMainThreadWhenTheSettingIsOn) {
  struct Case {
    bool setting;
    bool answer;
    bool sent;
  };
  // Setting off: no request, sent; on and approved: one request, sent; on and refused: nothing
  // sent.
  for (const Case c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", answer " << c.answer);
    setRequiresOwnerConfirmation(defaults, c.setting);
    owner = std::make_shared<FakeOwnerConfirming>(c.answer);
    // Each case gets a new owner, runner and center, with targets subscribed again so the load
    // count keeps working.
    runner = std::make_shared<FakeCaptureRunner>();
    runner->setTargets({target("ir-1")});
    center = makeCenter();
    center->start();
    following = center->targets().subscribe([this](const auto&) { ++targetLoads; });
    std::vector<bool> submitting;
    auto watching = center->submitting().subscribe([&](bool value) { submitting.push_back(value); });

    const StagedCapture capture = stageOne();
    confirm(capture);
    // Waits for either outcome, a submission or a notice, since a refusal never submits.
    waitFor([&] { return !runner->submitted().empty() || center->confirmationNotice().get().has_value(); });
    waitFor([&] { return !center->submitting().get(); });
    EXPECT_EQ(runner->submitted().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(owner->requests().size(), c.setting ? 1u : 0u);
    for (const auto& request : owner->requests()) {
      EXPECT_EQ(request.reason, "Save these metrics to your weekly review");
      // The owner is asked on a thread other than the test's.
      EXPECT_NE(request.thread, std::this_thread::get_id());
    }
    if (!c.sent) {
      EXPECT_EQ(center->confirmationNotice().get(), kOwnerConfirmationNeededText);
      EXPECT_EQ(center->staged().get(), std::vector<StagedCapture>{capture});
      EXPECT_EQ(center->presented().get(), capture);
      // The refused case never entered submission, so the only value seen was false.
      EXPECT_EQ(submitting, std::vector<bool>{false}) << "submitting never became true";
    }
  }
}

TEST_F(CaptureCenterTest, AnEmptySelectionKeepsTheCaptureAndSaysWhy) {
  const StagedCapture capture = stageOne();
  confirm(capture, std::set<std::string>{});
  // An empty selection keeps the capture and says why, with no submission started.
  EXPECT_EQ(center->confirmationNotice().get(), "Select at least one metric to save.");
  EXPECT_FALSE(center->submitting().get());
  EXPECT_EQ(center->staged().get(), std::vector<StagedCapture>{capture});
  EXPECT_TRUE(runner->submitted().empty());
  // Discarding clears the notice.
  center->discard(capture);
  EXPECT_EQ(center->confirmationNotice().get(), std::nullopt);
  EXPECT_TRUE(center->staged().get().empty());
}

TEST_F(CaptureCenterTest, ClearingDropsEverythingButKeepsTheStatus) {
  stageOne();
  stageOne();
  center->status().set("Metrics saved to Week 18 review.");
  center->clearAll();
  EXPECT_TRUE(center->staged().get().empty());
  EXPECT_EQ(center->presented().get(), std::nullopt);
  // Clearing leaves the last status as it was.
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 18 review.");
  queue.drain();
  // Draining runs any sweep left; none is rescheduled with nothing staged.
  EXPECT_EQ(queue.pending(), 0u) << "the sweep stopped";
}

TEST_F(CaptureCenterTest, AStagedCaptureCanBePresentedAgainUntilItIsGone) {
  const StagedCapture first = stageOne();
  const StagedCapture second = stageOne();
  // Dismissing hides the capture but keeps both staged.
  center->dismissPresented();
  EXPECT_EQ(center->presented().get(), std::nullopt);
  EXPECT_EQ(center->staged().get().size(), 2u);
  center->present(first.id);
  EXPECT_EQ(center->presented().get(), first);
  center->discard(first);
  EXPECT_EQ(center->presented().get(), std::nullopt);
  // Presenting a discarded id does nothing.
  center->present(first.id);
  EXPECT_EQ(center->presented().get(), std::nullopt);
  center->present(second.id);
  EXPECT_EQ(center->presented().get(), second);
}

TEST_F(CaptureCenterTest, ACaptureArrivingAfterTheCenterIsGoneIsNotStaged) {
  // A copy of the handler outlives the center, as a transport connection might.
  auto handler = transport->handler;
  center.reset();
  BridgeDecision decision;
  // Called on a separate thread after the center is gone, the handler still answers queued, but
  // the queue then stages nothing and no notice is shown.
  std::thread([&] { decision = handler(validCapture()); }).join();
  EXPECT_EQ(decision, BridgeDecision::queuedForConfirmation());
  queue.drain();
  EXPECT_TRUE(notifications.empty());
}

}  // namespace
}  // namespace bv::test
