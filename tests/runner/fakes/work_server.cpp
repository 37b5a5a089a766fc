/*
 * Answers the fake server's routes. send takes the path after the method, matches it and returns
 * canned JSON for claims, model inference, commits, receipts, heartbeats, release and presence,
 * and 404 for anything else. Claims, inference and commits first wait a real pause that a stop
 * ends early, so loops on several threads really overlap. Claims keep an in-flight count and its
 * high-water mark in atomics, while commits are tallied per idempotency key under the mutex.
 * stream ignores its line callback and answers as send does. ScaledSleeper reuses the same pause.
 */
#include "runner/fakes/work_server.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "api/client/fake_transport.h"
#include "api/records/claim_records.h"
#include "api/records/commit_records.h"
#include "core/concurrency/cancelled.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/scope/scope_guard.h"
#include "runner/fakes/runner_fixture.h"

namespace bv::test {

namespace {

// The predicate is never true, so the wait ends only on timeout or a stop request; the check after
// it turns a stop into cancellation instead of a normal return.
void pause(std::chrono::microseconds length, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, length, [] { return false; });
  throwIfCancelled(stop);
}

HTTPResponse ok(std::string body) { return HTTPResponse{200, {{"content-type", "application/json"}}, std::move(body)}; }

}  // namespace

HTTPResponse WorkServer::send(const HTTPRequest& request, std::stop_token stop) {
  throwIfCancelled(stop);
  const std::string route = FakeTransport::routeOf(request);
  // A route reads "METHOD path", e.g. "POST runs/claim" gives "runs/claim"; with no space, find
  // gives npos and npos + 1 wraps to 0, so the whole route is kept.
  const std::string path = route.substr(route.find(' ') + 1);
  if (path == "runs/claim") {
    const int atOnce = ++claimsInFlight_;
    int most = mostClaimsAtOnce_.load();
    // A failed compare_exchange_weak reloads `most`, so the loop ends once this count is recorded
    // or another thread has already recorded one at least as high.
    while (atOnce > most && !mostClaimsAtOnce_.compare_exchange_weak(most, atOnce)) {
    }
    // Runs even when the pause throws on a stop, so the in-flight count cannot stay raised.
    const ScopeGuard leave([&] { --claimsInFlight_; });
    pause(std::chrono::microseconds(200), stop);
    // Counted after the pause, so a stopped claim takes no run number and numbers go 1, 2, … in
    // the order claims finish.
    const int n = ++claims_;
    return ok(claimedJSON(claimOf(StepKind::weeklyReviewDraft, "run-" + std::to_string(n))));
  }
  if (path == "model/infer") {
    pause(std::chrono::microseconds(500), stop);
    return ok(R"({"kind":"draft","title":"T","markdown":"plain","citations":[],"model":"m"})");
  }
  if (path.ends_with("/commit")) {
    const CommitRequest body = decodeCommitRequest(json::Node(json::parse(request.body.value_or("{}"))));
    {
      std::lock_guard lock(mutex_);
      ++commits_[body.idempotencyKey];
    }
    pause(std::chrono::microseconds(200), stop);
    // The answer's revision is one past what the request expected, e.g. 3 gives 4.
    return ok(commitJSON(body.expectedWorkerRevision + 1));
  }
  if (path.find("/receipts/") != std::string::npos) {
    return HTTPResponse{404, {{"content-type", "application/json"}}, errorJSON("not_found")};
  }
  if (path.ends_with("/heartbeat")) return ok(heartbeatJSON(HeartbeatDirective::continue_));
  if (path.ends_with("/release")) return HTTPResponse{204, {}, ""};
  if (path.ends_with("/presence")) return ok(presenceJSON());
  return HTTPResponse{404, {{"content-type", "application/json"}}, errorJSON("not_found")};
}

HTTPResponse WorkServer::stream(const HTTPRequest& request, const LineCallback&, std::stop_token stop) {
  return send(request, std::move(stop));
}

std::map<std::string, int> WorkServer::commitsByKey() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

void ScaledSleeper::sleep(double seconds, std::stop_token stop) {
  throwIfCancelled(stop);
  // The negated test also catches NaN and returns after the stop check.
  if (!(seconds > 0)) return;
  // With the default scale, 30 s becomes 30 × 0.001 × 1e6 = 30000 µs.
  pause(std::chrono::microseconds(static_cast<std::int64_t>(seconds * scale_ * 1e6)), stop);
}

}  // namespace bv::test
