#include "evidence/local_evidence_center.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/client/api_error.h"
#include "api/client/server_answers.h"
#include "api/client/transport_error.h"
#include "evidence_fakes.h"
#include "evidence_printers.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::eventually;

EvidenceField row(std::string label, std::string value, std::string unit) {
  return {std::move(label), std::move(value), std::move(unit), "2026-03-01T09:15:00Z"};
}

LocalEvidenceItem item(std::string name, std::vector<EvidenceField> fields = {row("Visitors", "1200", "count")}) {
  return LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, std::move(name), std::move(fields));
}

const InputRequestItem kTarget{"run_1", "ir_1", "Week 9 review", "Acme", CapturePurpose::weeklyReviewMetrics};

class CenterTest : public testing::Test {
 protected:
  void SetUp() override {
    runner->targets = {kTarget};
    center->setRunner(runner);
    center->setWindowFactory(
        [this](LocalEvidenceCenter&) { return std::make_unique<test::FakeReviewWindow>(windows); });
    // As the app does once its session is read on a paired computer.
    center->setWaitingRunsAvailable(true);
    ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
  }
  bool idle() {
    return eventually(queue, [&] { return !center->submitting().get(); });
  }
  // How often the weekly reviews were asked for.
  int loads() {
    std::lock_guard lock(runner->mutex);
    return runner->loads;
  }
  void failLoads(bool fail) {
    std::lock_guard lock(runner->mutex);
    runner->targetsFail = fail;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& i : center->queue().get()) out.push_back(i.sourceName);
    return out;
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::shared_ptr<test::FakeOwner> owner = std::make_shared<test::FakeOwner>();
  std::shared_ptr<test::FakeEvidenceRunner> runner = std::make_shared<test::FakeEvidenceRunner>();
  std::shared_ptr<LocalEvidenceCenter> center =
      LocalEvidenceCenter::create(queue, defaults, owner, metric_number::DecimalMark::period);
  test::WindowLog windows;
};

TEST_F(CenterTest, PresentsInOrderAndClosesWhenEmpty) {
  center->enqueue(item("a.pdf"));
  center->enqueue(item("b.pdf"));
  center->enqueue(item("c.pdf"));
  EXPECT_EQ(center->presented().get()->sourceName, "a.pdf");
  EXPECT_EQ(windows.made, 1);
  ASSERT_TRUE(eventually(queue, [&] { return center->targets().get().size() == 1; }));

  center->confirm(test::shownId(*center), {row("Visitors", "1,200", "count")}, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 9 review.");
  EXPECT_EQ(center->presented().get()->sourceName, "b.pdf");
  center->discard(test::shownId(*center));
  center->discard(test::shownId(*center));
  EXPECT_FALSE(center->presented().get());
  EXPECT_TRUE(center->queue().get().empty());
  EXPECT_EQ(windows.closed, 1);

  ASSERT_EQ(runner->submissions.size(), 1u);
  const auto& [evidence, target] = runner->submissions[0];
  EXPECT_EQ(evidence.sourceName, "a.pdf");
  EXPECT_EQ(evidence.sourceKind, LocalEvidenceSourceKind::pdf);
  ASSERT_EQ(evidence.metrics.size(), 1u);
  EXPECT_EQ(evidence.metrics[0].value, 1200);
  EXPECT_EQ(target, kTarget);
}

// The window shows from the hand-in on, and stays while an entry is under
// way or failed, even with nothing to review; the entries the user ended
// (saved, discarded) go with it when it closes.
TEST_F(CenterTest, TheWindowStaysUntilEveryFailureIsDismissed) {
  using State = FileOutcome::State;
  const auto states = [&] {
    std::vector<std::pair<std::string, State>> out;
    for (const auto& o : center->outcomes().entries().get()) out.emplace_back(o.name, o.state);
    return out;
  };
  const auto failed = center->handIn(FileOutcome::Source::file, "a.csv", State::waiting);
  EXPECT_EQ(windows.made, 1);
  EXPECT_EQ(windows.shown, 1);
  center->outcomeFailed(failed, "Couldn't read a.csv: it is damaged");
  const auto discarded = center->handIn(FileOutcome::Source::file, "b.csv", State::reading);
  center->outcomeRead(discarded, item("b.csv"));
  const auto saved = center->handIn(FileOutcome::Source::screen, "Screen region", State::reading);
  center->outcomeRead(saved, item("Screen region"));
  ASSERT_TRUE(eventually(queue, [&] { return center->targets().get().size() == 1; }));

  center->discard(test::shownId(*center));
  center->confirm(test::shownId(*center), {row("Visitors", "1,200", "count")}, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(center->presented().get());
  EXPECT_EQ(states(), (std::vector<std::pair<std::string, State>>{
                          {"a.csv", State::failed}, {"b.csv", State::discarded}, {"Screen region", State::saved}}));
  EXPECT_EQ(outcomeStateText(center->outcomes().entries().get()[2]), "Metrics saved to Week 9 review.");
  EXPECT_EQ(windows.closed, 0) << "the failure keeps the window";

  // Only finished entries can be dismissed; the last one closes the window.
  const auto reading = center->handIn(FileOutcome::Source::file, "c.pdf", State::reading);
  center->dismissOutcome(reading);
  center->dismissFinishedOutcomes();
  EXPECT_EQ(states(), (std::vector<std::pair<std::string, State>>{{"c.pdf", State::reading}}));
  EXPECT_EQ(windows.closed, 0);
  center->outcomeFailed(reading, "Couldn't read c.pdf: it took too long");
  center->dismissOutcome(reading);
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(windows.closed, 1);

  // A save that empties the window takes its entry with it.
  center->outcomeRead(center->handIn(FileOutcome::Source::file, "d.csv", State::reading), item("d.csv"));
  center->confirm(test::shownId(*center), {row("Visitors", "1,200", "count")}, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(windows.closed, 2);
}

// A failure is shown in the review window, which comes up for it; where no
// window of the app was shown, a notification tells it too. A save that
// closes the window is told the same way, as the window no longer says it,
// unless the window was the one the user looked at.
TEST_F(CenterTest, OutcomesAreToldWhereNoWindowShowsThem) {
  auto notifier = std::make_shared<test::FakeNotifier>();
  center->setNotifier(notifier);
  struct Case {
    bool windowShown;
    std::vector<std::string> sent;
  };
  const std::string why = "Can't review x.xlsx \xE2\x80\x94 supported: PDF, CSV, text, and images.";
  for (const Case& c : {Case{true, {}}, Case{false, {why}}}) {
    notifier->sent.clear();
    notifier->windowShown = c.windowShown;
    const int shown = windows.shown;
    center->outcomeFailed(center->outcomes().add(FileOutcome::Source::file, "x.xlsx", FileOutcome::State::reading),
                          why);
    EXPECT_EQ(notifier->sent, c.sent) << c.windowShown;
    EXPECT_EQ(windows.shown, shown + 1) << "the window comes up for the failure";
  }
  center->dismissFinishedOutcomes();
  notifier->windowShown = true;
  // A save that closes the window is told, unless the user was looking at
  // the window when it closed.
  for (const bool active : {false, true}) {
    notifier->sent.clear();
    windows.active = active;
    center->enqueue(item("a.pdf"));
    ASSERT_TRUE(eventually(queue, [&] { return center->targets().get().size() == 1; }));
    center->confirm(test::shownId(*center), {row("Visitors", "1,200", "count")}, kTarget);
    ASSERT_TRUE(idle());
    EXPECT_EQ(notifier->sent,
              active ? std::vector<std::string>{} : std::vector<std::string>{"Metrics saved to Week 9 review."})
        << active;
  }
}

TEST_F(CenterTest, AFailedSubmissionKeepsTheItemAndTheEdits) {
  runner->failuresLeft = 1;
  runner->failure = std::make_exception_ptr(APIError::http(503, ErrorBody{ErrorBody::Kind::invalid, "{}", {}}));
  center->enqueue(item("a.pdf"));
  const std::vector<EvidenceField> edited = {row("Visitors (edited)", "99", "count")};
  center->confirm(test::shownId(*center), edited, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(names(), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(center->presented().get()->fields, edited);
  // Said in words, not as the error's own text.
  EXPECT_EQ(center->reviewNotice().get(),
            "Metrics weren't saved. The workspace refused the metrics (error 503). Try again later. Your edits are "
            "kept.");
  EXPECT_EQ(center->status().get(),
            "Metrics weren't saved. The workspace refused the metrics (error 503). Try again later.");

  center->confirm(test::shownId(*center), edited, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(runner->submissions.size(), 2u);
}

struct NoticeCase {
  std::string name;
  std::vector<EvidenceField> rows;
  std::string notice;
};

class CenterNotice : public CenterTest, public testing::WithParamInterface<NoticeCase> {};

TEST_P(CenterNotice, NothingIsSentAndTheItemStays) {
  center->enqueue(item("a.pdf"));
  center->confirm(test::shownId(*center), GetParam().rows, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(center->reviewNotice().get(), GetParam().notice);
  EXPECT_TRUE(runner->submissions.empty());
  EXPECT_EQ(names(), std::vector<std::string>{"a.pdf"});
}

std::vector<EvidenceField> manyRows(int n) {
  std::vector<EvidenceField> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row("M" + std::to_string(i), "1", "count"));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CenterNotice,
    testing::Values(
        NoticeCase{"NoValue", {row("Visitors", "", "count"), row("", "5", "count")}, evidence_texts::kNoValues},
        NoticeCase{
            "OnlyUnknownUnits", {row("Visitors", "1200", ""), row("Rate", "4", "pts")}, evidence_texts::kNoKnownUnit},
        NoticeCase{"TooManyMetrics", manyRows(25),
                   "A weekly review takes at most 24 metrics and these rows give 25. Clear the value of "
                   "the rows to leave out, then confirm again."}),
    [](const auto& info) { return info.param.name; });

// A row with a value that would not be sent is named before anything is
// sent; confirming the same rows again sends the others and says so.
TEST_F(CenterTest, RowsThatStayBehindAreNamedBeforeAndAfterSending) {
  center->enqueue(item("a.pdf"));
  // A number that reads two ways is not sent until the user says which; a
  // row without a number is named too.
  EvidenceField twoWays = row("Customers", "1234", "count");
  twoWays.otherReading = "1.234";
  const std::vector<EvidenceField> rows = {row("Visitors", "1200", "count"), row("People", "4", "people"),
                                           row("Rate", "1,2,3", "%"), twoWays, row("Empty", "", "")};
  center->confirm(test::shownId(*center), rows, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(runner->submissions.empty());
  EXPECT_EQ(center->reviewNotice().get(),
            "\xE2\x80\x9CPeople\xE2\x80\x9D, \xE2\x80\x9CRate\xE2\x80\x9D, \xE2\x80\x9C"
            "Customers\xE2\x80\x9D and \xE2\x80\x9C"
            "Empty\xE2\x80\x9D can't be sent as they stand and stay behind: the line under each says why. "
            "Fix them, or confirm again to send the other rows.");
  center->confirm(test::shownId(*center), rows, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(center->status().get(),
            "Metrics saved to Week 9 review. \xE2\x80\x9CPeople\xE2\x80\x9D, \xE2\x80\x9CRate\xE2\x80\x9D, "
            "\xE2\x80\x9C"
            "Customers\xE2\x80\x9D and \xE2\x80\x9C"
            "Empty\xE2\x80\x9D stayed behind.");
  ASSERT_EQ(runner->submissions.size(), 1u);
  EXPECT_EQ(runner->submissions[0].first.metrics.size(), 1u);
}

// After a save with rows left behind, the rest says what has left and for
// which review; a file saved to a review once says so before it goes to
// that review again, while the rows that stayed behind go without a word.
TEST_F(CenterTest, WhatHasLeftIsSaidAndASecondSaveIsAsked) {
  auto csv = item("a.csv", {row("Visitors", "1200", "count"), row("People", "4", "people")});
  csv.contentHash = std::string(64, 'a');
  center->enqueue(csv);
  ASSERT_TRUE(eventually(queue, [&] { return !center->targets().get().empty(); }));
  EXPECT_EQ(evidence_texts::sentText(center->presented().get()->sent), review_texts::kNothingLeft);
  const auto rows = center->presented().get()->fields;
  center->confirm(test::shownId(*center), rows, kTarget);
  center->confirm(test::shownId(*center), rows, kTarget);
  ASSERT_TRUE(idle());
  ASSERT_EQ(runner->submissions.size(), 1u);
  const auto rest = center->presented().get();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->sent, (std::vector<LocalEvidenceItem::Sent>{{"ir_1", "Week 9 review", {"Visitors"}}}));
  EXPECT_EQ(
      evidence_texts::sentText(rest->sent),
      "\xE2\x80\x9CVisitors\xE2\x80\x9D has left this computer for Week 9 review. The rows here haven\xE2\x80\x99t; "
      "they\xE2\x80\x99re checked here before they\xE2\x80\x99re saved.");
  // The rest goes on to the same review without a question.
  center->confirm(test::shownId(*center), {row("People", "4", "count")}, kTarget);
  ASSERT_TRUE(idle());
  ASSERT_EQ(runner->submissions.size(), 2u);

  // The same file handed in again is asked about once, then sent.
  auto again = item("copy of a.csv", {row("Visitors", "1200", "count")});
  again.contentHash = csv.contentHash;
  center->enqueue(again);
  center->confirm(test::shownId(*center), again.fields, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(runner->submissions.size(), 2u);
  EXPECT_EQ(center->reviewNotice().get(), evidence_texts::alreadySavedNotice("copy of a.csv", "Week 9 review"));
  center->confirm(test::shownId(*center), again.fields, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_EQ(runner->submissions.size(), 3u);
}

// The weekly reviews are asked for only once the app says they can be (its
// session read, this computer paired), and again at each such word; before
// that, a review shown says they are loading.
TEST_F(CenterTest, WaitingRunsLoadWhenTheAppSaysTheyCan) {
  auto early = LocalEvidenceCenter::create(queue, defaults, owner);
  auto runner = std::make_shared<test::FakeEvidenceRunner>();
  runner->targets = {kTarget};
  early->setRunner(runner);
  early->enqueue(item("a.pdf"));
  queue.drain();
  EXPECT_EQ(early->waitingRunsState().get(), WaitingRunsState::loading);
  EXPECT_EQ(noTargetsText(early->waitingRunsState().get()), std::string(review_texts::kLoadingRuns));
  {
    std::lock_guard lock(runner->mutex);
    EXPECT_EQ(runner->loads, 0) << "nothing is asked before the session is read";
  }
  early->setWaitingRunsAvailable(true);
  ASSERT_TRUE(eventually(queue, [&] { return early->waitingRunsState().get() == WaitingRunsState::loaded; }));
  EXPECT_EQ(early->targets().get(), std::vector<InputRequestItem>{kTarget});

  early->setWaitingRunsAvailable(false);
  EXPECT_TRUE(early->targets().get().empty());
  EXPECT_EQ(early->waitingRunsState().get(), WaitingRunsState::unavailable);
  early->reloadWaitingRuns();
  queue.drain();
  EXPECT_EQ(early->waitingRunsState().get(), WaitingRunsState::unavailable);

  const auto failLoads = [&](bool fail) {
    std::lock_guard lock(runner->mutex);
    runner->targetsFail = fail;
  };
  failLoads(true);
  early->setWaitingRunsAvailable(true);
  ASSERT_TRUE(eventually(queue, [&] { return early->waitingRunsState().get() == WaitingRunsState::failed; }));
  failLoads(false);
  early->reloadWaitingRuns();
  ASSERT_TRUE(eventually(queue, [&] { return early->waitingRunsState().get() == WaitingRunsState::loaded; }));
  std::lock_guard lock(runner->mutex);
  EXPECT_EQ(runner->loads, 3);
}

// A list that failed to load is asked for again on its own while a file
// waits, the wait doubling up to a few minutes, and shows once it loads;
// nothing more is asked after that, nor once nothing waits.
TEST_F(CenterTest, AFailedListIsAskedForAgainWithAGrowingWaitWhileAFileWaits) {
  const auto failed = [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; };
  failLoads(true);
  center->enqueue(item("a.pdf"));
  ASSERT_TRUE(eventually(queue, failed));
  EXPECT_FALSE(EvidenceEditorModel::canConfirm(center->targets().get(), false));

  for (const double wait : {5.0, 10.0, 20.0, 40.0, 80.0, 160.0, 300.0, 300.0}) {
    SCOPED_TRACE(wait);
    const int before = loads();
    queue.advance(wait - 0.5);
    EXPECT_EQ(loads(), before) << "asked again too soon";
    queue.advance(0.5);
    ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
  }

  failLoads(false);
  queue.advance(300);
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
  EXPECT_EQ(center->targets().get(), std::vector<InputRequestItem>{kTarget});
  EXPECT_TRUE(EvidenceEditorModel::canConfirm(center->targets().get(), false));
  const int settled = loads();
  queue.advance(3600);
  queue.drain();
  EXPECT_EQ(loads(), settled) << "a list that loaded is not asked for again on its own";

  // Failing afresh, the wait starts again from the first; with nothing
  // left to review, nothing more is asked.
  failLoads(true);
  center->enqueue(item("b.pdf"));
  center->discard(test::shownId(*center));
  ASSERT_TRUE(eventually(queue, failed));
  const int before = loads();
  queue.advance(5);
  ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
  center->discard(test::shownId(*center));
  queue.advance(3600);
  queue.drain();
  EXPECT_EQ(loads(), before + 1);
}

// Any request of the app that finds the server back asks at once for a
// list whose wait had grown, and the wait after a failure starts over.
TEST_F(CenterTest, AFailedListIsAskedForAgainAtOnceWhenTheServerIsBack) {
  const auto failed = [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; };
  center->serverIsBack();
  failLoads(true);
  center->enqueue(item("a.pdf"));
  ASSERT_TRUE(eventually(queue, failed));
  for (const double wait : {5.0, 10.0, 20.0, 40.0, 80.0}) {
    const int before = loads();
    queue.advance(wait);
    ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
  }
  int before = loads();
  queue.advance(100);
  queue.drain();
  ASSERT_EQ(loads(), before) << "waiting 160 seconds";

  center->serverIsBack();
  ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
  before = loads();
  queue.advance(5);
  ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); })) << "the first wait again";

  // A list that loaded waits for nothing: the server's return asks nothing.
  failLoads(false);
  queue.advance(10);
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
  before = loads();
  center->serverIsBack();
  queue.drain();
  EXPECT_EQ(loads(), before);
}

// Heard back on another request, the server ends the list's wait only when
// its own load reached nothing, and not before the list's first wait.
TEST_F(CenterTest, TheServersReturnAsksAgainOnlyForAListWhoseLoadReachedNothing) {
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool askedAgain;
  } cases[] = {
      {"nothing answered",
       std::make_exception_ptr(TransportError(TransportError::Code::cannotConnectToHost, "refused")), true},
      {"its own 503", std::make_exception_ptr(APIError::http(503, std::nullopt)), false},
  };
  ServerAnswers answers(queue);
  center->followServer(answers);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(runner->mutex);
      runner->targetsFailure = c.failure;
    }
    const auto failed = [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; };
    failLoads(true);
    center->enqueue(item("a.pdf"));
    ASSERT_TRUE(eventually(queue, failed));
    // Failed again after 5 and 10 s: the next try waits 20 s.
    for (const double wait : {5.0, 10.0}) {
      const int before = loads();
      queue.advance(wait);
      ASSERT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
    }
    const int before = loads();
    answers.noteUnreached();
    answers.noteAnswered();
    queue.drain();
    EXPECT_EQ(loads(), before) << "not before the list's first wait";
    queue.advance(5);
    if (c.askedAgain) {
      EXPECT_TRUE(eventually(queue, [&] { return loads() == before + 1 && failed(); }));
    } else {
      queue.drain();
      EXPECT_TRUE(failed()) << "no load under way";
      EXPECT_EQ(loads(), before) << "its own wait of 20 s";
    }
    failLoads(false);
    center->reloadWaitingRuns();
    ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
    center->discard(center->presented().get()->id);
  }
}

// Coming forward (the window shown again, a file handed in, the window
// made active) asks at once for a list that failed, and only for one that did.
TEST_F(CenterTest, AFailedListIsAskedForAgainWhenTheReviewComesForward) {
  center->enqueue(item("a.pdf"));
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
  const int loaded = loads();
  center->cameForward();
  center->showWindow();
  queue.drain();
  EXPECT_EQ(loads(), loaded) << "a list that loaded waits for the next review";

  failLoads(true);
  center->reloadWaitingRuns();
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; }));
  EXPECT_TRUE(center->targets().get().empty());
  failLoads(false);
  const struct {
    const char* how;
    std::function<void()> comeForward;
  } ways[] = {
      {"window made active", [&] { center->cameForward(); }},
      {"window shown again", [&] { center->showWindow(); }},
      {"file handed in", [&] { center->enqueue(item("b.pdf")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    failLoads(true);
    center->reloadWaitingRuns();
    ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; }));
    failLoads(false);
    way.comeForward();
    ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; }));
    EXPECT_EQ(center->targets().get(), std::vector<InputRequestItem>{kTarget});
  }
}

TEST_F(CenterTest, OnlyTheLatestLoadOfTargetsStands) {
  const InputRequestItem older{"run_old", "ir-old", "Week 8 review", "Acme", CapturePurpose::weeklyReviewMetrics};
  {
    std::lock_guard lock(runner->mutex);
    runner->targets = {older};
    // The first was the start's.
    runner->heldLoad = 2;
    runner->holding = true;
  }
  center->enqueue(item("a.pdf"));
  queue.drain();
  {
    std::unique_lock lock(runner->mutex);
    runner->changed.wait(lock, [&] { return runner->loads == 2; });
    runner->targets = {kTarget};
  }
  center->reloadWaitingRuns();
  ASSERT_TRUE(eventually(queue, [&] { return center->targets().get() == std::vector<InputRequestItem>{kTarget}; }));
  {
    std::lock_guard lock(runner->mutex);
    runner->holding = false;
  }
  runner->changed.notify_all();
  // The older load ends last; what it found is dropped.
  ASSERT_TRUE(eventually([&] { return queue.pending() > 0; })) << "the older load posts what it found";
  queue.drain();
  EXPECT_EQ(center->targets().get(), std::vector<InputRequestItem>{kTarget});
}

// Loads asked for in one turn (the session read as a file comes in, the
// window comes forward) send one request: the ones superseded before they
// started never reach the server.
TEST_F(CenterTest, LoadsAskedForInOneTurnSendOneRequest) {
  failLoads(true);
  const int before = loads();
  center->setWaitingRunsAvailable(true);
  center->enqueue(item("a.pdf"));
  center->reloadWaitingRuns();
  center->showWindow();
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; }));
  EXPECT_EQ(loads(), before + 1);
  // Dropped in the same turn (the pairing changed): none is sent.
  center->setWaitingRunsAvailable(true);
  center->setWaitingRunsAvailable(false);
  queue.drain();
  EXPECT_EQ(loads(), before + 1);
}

// Confirm and Discard act on the item they were shown for: aimed at an item
// no longer presented they do nothing, and Discard does nothing while the
// item is being sent.
TEST_F(CenterTest, AClickActsOnlyOnTheItemItWasAimedAt) {
  center->enqueue(item("a.pdf"));
  center->enqueue(item("b.pdf"));
  const std::string first = test::shownId(*center);
  std::string second;
  for (const auto& i : center->queue().get()) {
    if (i.id != first) second = i.id;
  }
  center->confirm(second, {row("Visitors", "1", "count")}, kTarget);
  center->discard(second);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(runner->submissions.empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"a.pdf", "b.pdf"}));

  bool discardedWhileSent = false;
  runner->duringSubmit = [&] {
    queue.post([&] {
      center->discard(first);
      discardedWhileSent = center->queue().get().size() < 2;
    });
  };
  center->confirm(first, {row("Visitors", "1", "count")}, kTarget);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(discardedWhileSent);
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 9 review.");
  EXPECT_EQ(names(), std::vector<std::string>{"b.pdf"});
}

TEST(EvidenceTexts, ManyRowsLeftBehindAreCounted) {
  EXPECT_EQ(evidence_texts::savedText("R", {"a", "b", "c", "d", "e", "f", "g"}),
            "Metrics saved to R. \xE2\x80\x9C"
            "a\xE2\x80\x9D, \xE2\x80\x9C"
            "b\xE2\x80\x9D, \xE2\x80\x9C"
            "c\xE2\x80\x9D, \xE2\x80\x9C"
            "d\xE2\x80\x9D, \xE2\x80\x9C"
            "e\xE2\x80\x9D and 2 more stayed behind.");
}

TEST_F(CenterTest, OwnerConfirmationGatesTheSubmission) {
  defaults.setBool(kRequireDeviceAuthKey, true);
  owner->answer = false;
  center->enqueue(item("a.pdf"));
  bool everSubmitting = false;
  auto watch = center->submitting().subscribe([&](bool s) { everSubmitting = everSubmitting || s; });
  center->confirm(test::shownId(*center), {row("Visitors", "1", "count")}, kTarget);
  ASSERT_TRUE(eventually(queue, [&] { return center->reviewNotice().get().has_value(); }));
  EXPECT_EQ(center->reviewNotice().get(), evidence_texts::kOwnerRefused);
  EXPECT_FALSE(everSubmitting);
  EXPECT_TRUE(runner->submissions.empty());
  EXPECT_EQ(owner->reasons, std::vector<std::string>{"Save these metrics to your weekly review"});

  owner->answer = true;
  center->confirm(test::shownId(*center), {row("Visitors", "1", "count")}, kTarget);
  ASSERT_TRUE(eventually(queue, [&] { return center->queue().get().empty(); }));
  EXPECT_EQ(runner->submissions.size(), 1u);
}

TEST_F(CenterTest, AnOwnerPromptThatFailsCountsAsARefusal) {
  defaults.setBool(kRequireDeviceAuthKey, true);
  owner->fails = true;
  center->enqueue(item("a.pdf"));
  center->confirm(test::shownId(*center), {row("Visitors", "1", "count")}, kTarget);
  ASSERT_TRUE(eventually(queue, [&] { return center->reviewNotice().get().has_value(); }));
  EXPECT_EQ(center->reviewNotice().get(), evidence_texts::kOwnerRefused);
  EXPECT_TRUE(runner->submissions.empty());

  // The failed prompt does not leave the item stuck: the next confirmation asks again.
  owner->fails = false;
  center->confirm(test::shownId(*center), {row("Visitors", "1", "count")}, kTarget);
  ASSERT_TRUE(eventually(queue, [&] { return center->queue().get().empty(); }));
  EXPECT_EQ(runner->submissions.size(), 1u);
}

TEST_F(CenterTest, WithoutARunnerNothingIsSent) {
  auto lone = LocalEvidenceCenter::create(queue, defaults, owner);
  lone->enqueue(item("a.pdf"));
  lone->confirm(test::shownId(*lone), {row("Visitors", "1", "count")}, kTarget);
  EXPECT_EQ(lone->reviewNotice().get(), evidence_texts::kNotPaired);
  EXPECT_TRUE(lone->targets().get().empty());
}

// The list loaded before goes with the failed load that replaced it.
TEST_F(CenterTest, TargetsThatCannotLoadAreEmpty) {
  ASSERT_FALSE(center->targets().get().empty());
  failLoads(true);
  center->enqueue(item("a.pdf"));
  ASSERT_TRUE(eventually(queue, [&] { return center->waitingRunsState().get() == WaitingRunsState::failed; }));
  EXPECT_TRUE(center->targets().get().empty());
}

TEST_F(CenterTest, DuplicateLabelsGetNumberedKeysWithinTheLimit) {
  const std::string long47(47, 'k');
  const auto selection = selectEvidenceMetrics(
      {row("Visitors", "1,200", "count"), row("Visitors", "80", "count"), row(" Visitors ", "1e3", "count"),
       row(long47, "1", "count"), row(long47, "2", "count"), row("Price", "$1200", "usd"),
       row("Rate", "45%", "percent"), row(std::string(81, 'x'), "1", "count"), row("Inf", "inf", "count"),
       row("Big", "1e15", "count")},
      metric_number::DecimalMark::period);
  std::vector<std::string> keys;
  for (const auto& m : selection.metrics) keys.push_back(m.key);
  // "45%" and "$1200" say their unit as a read line does.
  EXPECT_EQ(keys, (std::vector<std::string>{"visitors", "visitors_2", "visitors_3", long47, std::string(46, 'k') + "_2",
                                            "price", "rate"}));
  EXPECT_EQ(selection.metrics[2].label, "Visitors");
  EXPECT_EQ(selection.metrics[2].value, 1000);
  EXPECT_EQ(selection.metrics[5].value, 1200);
  EXPECT_EQ(selection.metrics[6].value, 45);
  EXPECT_EQ(selection.leftOutForUnit, 0u);
  EXPECT_EQ(selection.leftBehind, (std::vector<std::string>{"Inf", "Big"}));
}

}  // namespace
}  // namespace bv
