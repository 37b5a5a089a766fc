#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "api/client/api_client.h"
#include "api/records/claim_records.h"
#include "api/records/commit_records.h"
#include "api/records/heartbeat_records.h"
#include "api/records/step_result_records.h"
#include "core/concurrency/cancelled.h"
#include "core/scope/scope_guard.h"
#include "runner/runner_config.h"
#include "runner/step_error.h"

namespace bv {

// One claimed step's shared state: the executor, the heartbeat and the
// runner's cancel use it at the same time. Its lock guards the directive, the
// worker revision, the release flag, the cancel handle and the last progress
// label, and is never held across a wait, a request or a callback.
class StepExecution {
 public:
  // Called with each new progress label, from the executor's thread.
  using ProgressCallback = std::function<void(const std::string& label)>;

  // The client must outlive the execution.
  StepExecution(ClaimDescriptor claim, APIClient& client, RunnerConfig config, ProgressCallback onProgress = {});
  StepExecution(const StepExecution&) = delete;
  StepExecution& operator=(const StepExecution&) = delete;

  const ClaimDescriptor& claim() const { return claim_; }
  APIClient& client() const { return client_; }
  const RunnerConfig& config() const { return config_; }

  // The server's latest word on the step (or the user's stop).
  HeartbeatDirective directive() const;
  // Stores the directive; stop and handoff also call the registered cancel
  // handle, outside the lock. The handle stays registered.
  void setDirective(HeartbeatDirective directive);
  // The revision the next commit is fenced on.
  std::int64_t workerRevision() const;
  bool isReleased() const;

  // Runs `work` with a stop token that a stop or handoff directive triggers,
  // as does `stop` (the caller's own cancellation). Throws bv::Cancelled
  // without running it when the directive is no longer continue. The work's
  // result or failure is passed on unchanged; a directive that arrives while
  // it runs makes it end in bv::Cancelled where it notices the stop.
  template <class Work>
  auto withCancellableWork(Work&& work, std::stop_token stop) -> std::invoke_result_t<Work&, std::stop_token>;

  // Passes a label to the progress callback unless it repeats the last one.
  void reportProgress(const std::string& label);

  // Releases the claim at most once per execution; later calls send nothing.
  // The release's failure goes to the caller.
  void releaseOnce(std::stop_token stop = {});

  // Commits under fencing with the given idempotency key: up to
  // config().commitAttempts attempts, each failure that leaves open whether
  // the commit landed followed by a receipt lookup. Adopts the answer's
  // worker revision. Fails with StepError (staleAttempt, commitRejected,
  // transportFailed), the last attempt's APIError, or bv::Cancelled.
  CommitResponse commit(const StepResult& result, const std::string& idempotencyKey, std::stop_token stop = {});

 private:
  using CancelHandle = std::function<void()>;

  // Stores the handle while the directive is continue; false otherwise.
  bool registerActiveCancel(CancelHandle handle, std::uint64_t& ticket);
  // Clears the handle when it is still the one registered with `ticket`.
  void clearActiveCancel(std::uint64_t ticket);
  // A receipt's or commit's answer becomes the fencing revision.
  CommitResponse adopt(CommitResponse answer);

  const ClaimDescriptor claim_;
  APIClient& client_;
  const RunnerConfig config_;
  const ProgressCallback onProgress_;

  mutable std::mutex lock_;
  HeartbeatDirective directive_ = HeartbeatDirective::continue_;
  std::int64_t workerRevision_;
  bool released_ = false;
  CancelHandle activeCancel_;
  std::uint64_t activeCancelTicket_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::optional<std::string> lastProgressLabel_;
};

// "step <id> of run <id>": how log lines name a claimed step.
std::string stepLogName(const ClaimDescriptor& claim);

template <class Work>
auto StepExecution::withCancellableWork(Work&& work, std::stop_token stop)
    -> std::invoke_result_t<Work&, std::stop_token> {
  if (directive() != HeartbeatDirective::continue_) throw Cancelled{};
  throwIfCancelled(stop);
  // The work gets a stop source of its own: the handle triggers it from the
  // heartbeat's thread, and the caller's stop is forwarded to it. The handle
  // holds the source's shared state, so it stays callable after the work ends.
  std::stop_source source;
  std::uint64_t ticket = 0;
  if (!registerActiveCancel([source]() mutable { source.request_stop(); }, ticket)) throw Cancelled{};
  const ScopeGuard unregister([this, ticket] { clearActiveCancel(ticket); });
  std::stop_callback forward(stop, [source]() mutable { source.request_stop(); });
  return std::invoke(work, source.get_token());
}

}  // namespace bv
