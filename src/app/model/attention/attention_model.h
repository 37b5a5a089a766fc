#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client/server_answers.h"
#include "api/client/server_return_wait.h"
#include "api/records/input_request_records.h"
#include "app/model/attention/attention_sources.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/time/date.h"

namespace bv {

// The input requests as last fetched, with the workspace they were fetched
// for (the one paired when the fetch began).
struct ListedInputRequests {
  std::optional<std::string> workspaceSlug;
  std::vector<InputRequestItem> requests;
  bool operator==(const ListedInputRequests&) const = default;
};

// Seconds between two polls after `consecutiveFailures` failed fetches in a
// row: 45, and half again per failure, at most 180.
double attentionPollDelay(std::int64_t consecutiveFailures);

// The server's requests that wait for the user's input on this computer,
// kept fresh: polled while paired and the runner is neither paused here nor
// stopped, backing off while the server cannot be reached. Main thread only;
// the fetches run as background work and report back on the main queue.
class AttentionModel : public std::enable_shared_from_this<AttentionModel> {
 public:
  using Done = std::function<void()>;

  static std::shared_ptr<AttentionModel> create(MainQueue& queue, Clock& clock, BackgroundWork& background,
                                                std::shared_ptr<AttentionRunner> runner,
                                                std::shared_ptr<InputRequestFetching> fetcher);
  ~AttentionModel();
  AttentionModel(const AttentionModel&) = delete;
  AttentionModel& operator=(const AttentionModel&) = delete;

  // In the server's order, as it last answered. A list fetched for a
  // workspace this computer no longer is paired with is dropped.
  Observable<std::vector<InputRequestItem>> inputRequests;
  // The same lists, each with its workspace.
  Observable<ListedInputRequests> listed;

  // Starts polling once; later calls do nothing. The first turn comes at once.
  void startBackgroundRefresh();
  // One refresh now. `done` runs on the main thread once it has ended, if
  // the model still exists.
  void refresh(Done done = {});
  // Refreshes unless the last refresh began less than `seconds` ago.
  void refreshIfStale(double seconds, Done done = {});
  // The server answered another request: a poll backed off after failed
  // fetches comes now, and the polls after it at the usual pace.
  void serverIsBack();
  // Calls serverIsBack() when `answers` hears the server back after a fetch
  // that could not reach it, not sooner than the usual pace after it.
  void followServer(ServerAnswers& answers);

 private:
  AttentionModel(MainQueue& queue, Clock& clock, BackgroundWork& background, std::shared_ptr<AttentionRunner> runner,
                 std::shared_ptr<InputRequestFetching> fetcher);

  static void pollTurn(const std::weak_ptr<AttentionModel>& weak);
  void scheduleNextTurn();
  // `failure` says why there is no list.
  void fetchEnded(std::optional<InputRequestList> list, const std::string& failure,
                  const std::optional<std::string>& fetchedFor);
  void publish(std::vector<InputRequestItem> requests, std::optional<std::string> workspaceSlug);

  MainQueue& queue_;
  Clock& clock_;
  BackgroundWork& background_;
  const std::shared_ptr<AttentionRunner> runner_;
  const std::shared_ptr<InputRequestFetching> fetcher_;
  // When the last refresh began, whether or not it fetched or succeeded.
  std::optional<Date> lastFetch_;
  std::int64_t consecutiveFailures_ = 0;
  bool polling_ = false;
  std::shared_ptr<MainQueueHandle> nextTurn_;
  std::unique_ptr<ServerReturnWait> serverWait_;
};

}  // namespace bv
