/*
 * Tests the attention model's polling for input requests. A manual main queue supplies virtual
 * time, which also drives the model's clock, and background work runs at once unless a test holds
 * it. The fixture creates the model with a fake runner and a fake fetcher; tests advance virtual
 * time, then read the fetch times and the model's observable lists. Together the tests pin the
 * 45-second poll, the back-off while fetches fail, the skipping while paused or unpaired, the
 * staleness checks, and the dropping of a list fetched before a workspace switch.
 */
#include "app/model/attention/attention_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/model/app_fakes.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

// The queue's virtual time as a clock, so that polls and staleness share one time line.
class QueueClock final : public Clock {
 public:
  explicit QueueClock(ManualMainQueue& queue) : queue_(queue) {}
  Date now() override {
    // The queue's seconds, a double, are converted to Date's duration and added to its epoch, so
    // queue time 45 reads as 45 seconds after Date{}.
    return Date{} + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(queue_.now()));
  }

 private:
  ManualMainQueue& queue_;
};

class FakeAttentionRunner final : public AttentionRunner {
 public:
  bool paired = true;
  bool pausedOrStopped = false;
  std::optional<std::string> slug = "acme";
  bool isPaired() const override { return paired; }
  bool isPausedOrStopped() const override { return pausedOrStopped; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return slug; }
};

class FakeFetcher final : public InputRequestFetching {
 public:
  explicit FakeFetcher(ManualMainQueue& queue) : queue_(queue) {}
  // Answers in turn; after the last, the last again. An empty answer list fails.
  std::vector<std::vector<InputRequestItem>> answers;
  bool failing = false;
  std::vector<double> fetchTimes;
  // What happens meanwhile, such as a switch to another workspace.
  std::function<void()> whileFetching;

  InputRequestList inputRequests(std::stop_token) override {
    fetchTimes.push_back(queue_.now());
    if (whileFetching) whileFetching();
    if (failing) throw std::runtime_error("server unreachable");
    // With three answers, fetch 1 takes index min(1,3)-1 = 0 and fetch 5 takes min(5,3)-1 = 2, the
    // last answer.
    const auto index = std::min(fetchTimes.size(), answers.size()) - 1;
    return InputRequestList{answers.at(index)};
  }

 private:
  ManualMainQueue& queue_;
};

// The items share their title and workspace name, so two items differ only by id and run id.
InputRequestItem item(const std::string& id) { return {"run-" + id, id, "Weekly review", "Acme", {}}; }

class AttentionModelTest : public ::testing::Test {
 protected:
  AttentionModelTest() {
    // Background jobs run at once, so a fetch finishes in the same queue turn that starts it.
    background.immediate = true;
    fetcher->answers = {{item("a")}};
    model = AttentionModel::create(queue, clock, background, runner, fetcher);
  }

  std::vector<double> gapsBetweenFetches() const {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < fetcher->fetchTimes.size(); ++i) {
      gaps.push_back(fetcher->fetchTimes[i] - fetcher->fetchTimes[i - 1]);
    }
    return gaps;
  }

  ManualMainQueue queue;
  QueueClock clock{queue};
  ManualBackgroundWork background;
  std::shared_ptr<FakeAttentionRunner> runner = std::make_shared<FakeAttentionRunner>();
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>(queue);
  std::shared_ptr<AttentionModel> model;
};

TEST(AttentionPollDelayTest, GrowsByHalfPerFailureUpToThreeMinutes) {
  // Each failure multiplies 45 by 1.5 up to the 180-second cap. 45 × 1.5³ = 151.875 is under the
  // cap, while 45 × 1.5⁴ ≈ 227.8 is over it, so four failures give 180. INT64_MAX still gives 180,
  // and -1 gives the same 45 as zero.
  const std::pair<std::int64_t, double> cases[] = {{0, 45},  {1, 67.5}, {2, 101.25},      {3, 151.875},
                                                   {4, 180}, {9, 180},  {INT64_MAX, 180}, {-1, 45}};
  for (const auto& [failures, delay] : cases) EXPECT_DOUBLE_EQ(attentionPollDelay(failures), delay) << failures;
}

TEST_F(AttentionModelTest, PollsAtOnceThenEveryFortyFiveSeconds) {
  model->startBackgroundRefresh();
  model->startBackgroundRefresh();  // one loop only
  queue.drain();
  EXPECT_EQ(fetcher->fetchTimes, std::vector<double>{0});
  EXPECT_EQ(model->inputRequests.get(), std::vector<InputRequestItem>{item("a")});

  queue.advance(44.9);
  EXPECT_EQ(fetcher->fetchTimes.size(), 1u);
  // The 0.1 reaches the second fetch at 45, and 45 more reaches the third at 90.
  queue.advance(0.1 + 45);
  EXPECT_EQ(gapsBetweenFetches(), (std::vector<double>{45, 45}));
}

TEST_F(AttentionModelTest, FollowersHearOfTheListOnlyWhenItChanges) {
  fetcher->answers = {{item("a")}, {item("a")}, {item("b"), item("a")}, {item("b"), item("a")}, {}};
  std::vector<std::vector<InputRequestItem>> heard;
  auto following = model->inputRequests.subscribe([&](const auto& list) { heard.push_back(list); });
  model->startBackgroundRefresh();
  // Four 45-second waits give five fetches, at 0, 45, 90, 135 and 180, which use all five answers
  // in turn.
  queue.advance(4 * 45);
  EXPECT_EQ(fetcher->fetchTimes.size(), 5u);
  runner->paired = false;
  model->refresh({});
  model->refresh({});
  queue.drain();
  // Only changes are heard: the repeated answers add nothing, and the unpaired refreshes leave the
  // already empty list as it was.
  EXPECT_EQ(heard, (std::vector<std::vector<InputRequestItem>>{{}, {item("a")}, {item("b"), item("a")}, {}}));
}

TEST_F(AttentionModelTest, BacksOffWhileFetchesFailAndRecoversOnSuccess) {
  fetcher->answers = {{item("a")}, {item("b"), item("a")}};
  model->startBackgroundRefresh();
  queue.drain();
  fetcher->failing = true;
  CapturedLog captured;
  // Six failed polls: the first comes after the usual 45 s, and each later gap is 1.5 times the
  // one before until it is held at 180.
  queue.advance(45 + 67.5 + 101.25 + 151.875 + 180 + 180);
  // The list stays as the last success left it.
  EXPECT_EQ(model->inputRequests.get(), std::vector<InputRequestItem>{item("a")});
  // Each failure is logged; only the first of the run as a warning.
  std::vector<log::Level> levels;
  for (const LogRecord& record : captured.records()) {
    EXPECT_EQ(
        record.message,
        "input requests could not be fetched: server unreachable; the next poll waits longer and nothing is shown");
    levels.push_back(record.level);
  }
  EXPECT_EQ(levels, (std::vector<log::Level>{log::Level::warning, log::Level::debug, log::Level::debug,
                                             log::Level::debug, log::Level::debug, log::Level::debug}));
  fetcher->failing = false;
  // One more capped wait brings the first success, and the gap after it is back to 45.
  queue.advance(180 + 45);

  EXPECT_EQ(gapsBetweenFetches(), (std::vector<double>{45, 67.5, 101.25, 151.875, 180, 180, 180, 45}));
  EXPECT_EQ(model->inputRequests.get(), (std::vector<InputRequestItem>{item("b"), item("a")}));
}

TEST_F(AttentionModelTest, APausedOrStoppedRunnerKeepsItsListUnfetched) {
  model->startBackgroundRefresh();
  queue.drain();
  runner->pausedOrStopped = true;
  // Four poll turns pass while the runner is paused or stopped, and none of them fetches.
  queue.advance(45 * 4);
  EXPECT_EQ(fetcher->fetchTimes.size(), 1u);
  EXPECT_EQ(model->inputRequests.get(), std::vector<InputRequestItem>{item("a")});

  // A refresh that someone asks for still fetches.
  model->refresh();
  queue.drain();
  EXPECT_EQ(fetcher->fetchTimes.size(), 2u);
}

TEST_F(AttentionModelTest, UnpairingEmptiesTheListAtTheNextTurnWithoutFetching) {
  model->startBackgroundRefresh();
  queue.drain();
  runner->paired = false;
  // The first fetch was at 0, so the next turn comes at 45. Only that turn sees the unpairing and
  // empties the list.
  queue.advance(44);
  EXPECT_FALSE(model->inputRequests.get().empty());
  queue.advance(1);
  EXPECT_TRUE(model->inputRequests.get().empty());
  EXPECT_EQ(fetcher->fetchTimes.size(), 1u);
}

TEST_F(AttentionModelTest, ARefreshWhileUnpairedResetsTheBackOff) {
  model->startBackgroundRefresh();
  fetcher->failing = true;
  queue.drain();
  // The fetch at 0 fails, then the waits of 67.5 and 101.25 bring the second and third failures.
  queue.advance(67.5 + 101.25);  // three failures in a row
  ASSERT_EQ(fetcher->fetchTimes.size(), 3u);

  runner->paired = false;
  bool done = false;
  model->refresh([&] { done = true; });
  // While unpaired, the refresh completes synchronously without fetching, before the queue runs.
  EXPECT_TRUE(done);
  EXPECT_EQ(fetcher->fetchTimes.size(), 3u);

  // The turn already waiting keeps its delay; the one after it is back to 45 s.
  runner->paired = true;
  fetcher->failing = false;
  // 151.875 is 45 × 1.5³, the wait scheduled after the third failure.
  queue.advance(151.875 + 45);
  EXPECT_EQ(gapsBetweenFetches().back(), 45);
}

TEST_F(AttentionModelTest, RefreshIfStaleCountsFromWhenTheLastRefreshBegan) {
  fetcher->failing = true;
  model->refresh();  // a failed attempt counts as fresh too
  queue.drain();
  queue.advance(59);
  // The attempt began at 0. At 59 it is under the 60-second limit, so no fetch follows; at 60 it
  // is stale.
  model->refreshIfStale(60);
  queue.drain();
  EXPECT_EQ(fetcher->fetchTimes.size(), 1u);
  queue.advance(1);
  bool done = false;
  model->refreshIfStale(60, [&] { done = true; });
  queue.drain();
  EXPECT_EQ(fetcher->fetchTimes.size(), 2u);
  EXPECT_TRUE(done);
}

TEST_F(AttentionModelTest, ThePollEndsWithTheModel) {
  model->startBackgroundRefresh();
  queue.drain();
  background.immediate = false;
  queue.advance(45);
  // With background work held, the fetch started at 45 waits as a job, so the model can be
  // released while the fetch is still under way.
  ASSERT_EQ(background.jobs.size(), 1u);  // a fetch under way
  model.reset();
  background.runAll();
  queue.advance(45 * 4);
  // Only the fetches at 0 and 45 happen: once the model is released, the finished job and the
  // later turns start no more fetches.
  EXPECT_EQ(fetcher->fetchTimes.size(), 2u);
}

// A list that comes back after this computer was paired with another
// workspace is that workspace's no more: it is dropped, and the next fetch
// lists the new one's, with its workspace.
TEST_F(AttentionModelTest, AListFetchedBeforeASwitchIsDropped) {
  model->refresh({});
  queue.drain();
  EXPECT_EQ(model->listed.get(), (ListedInputRequests{"acme", {item("a")}}));

  fetcher->answers = {{item("b")}};
  // The paired workspace changes during the fetch, so the answer no longer belongs to the current
  // slug when it returns.
  fetcher->whileFetching = [&] { runner->slug = "beta"; };
  model->refresh({});
  queue.drain();
  EXPECT_EQ(model->listed.get(), (ListedInputRequests{"acme", {item("a")}}));
  EXPECT_EQ(model->inputRequests.get(), std::vector<InputRequestItem>{item("a")});

  fetcher->whileFetching = nullptr;
  model->refresh({});
  queue.drain();
  EXPECT_EQ(model->listed.get(), (ListedInputRequests{"beta", {item("b")}}));
  EXPECT_EQ(model->inputRequests.get(), std::vector<InputRequestItem>{item("b")});
}

}  // namespace
}  // namespace bv::test
