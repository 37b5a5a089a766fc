/*
 * Checks failedBy, which sorts a failure as unreached only when nothing answered the request, and
 * ServerReturnWait. After a failed attempt, ServerReturnWait waits for ServerAnswers to report the
 * server back and then calls its wake callback. The wake comes no earlier than the floor passed to
 * failed, counted from that attempt. settled(), or a failure of another kind, drops the wait, and
 * a wait destroyed before its wake fires calls nothing.
 */
#include "api/client/server_return_wait.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "api/client/api_error.h"
#include "api/client/server_answers.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

TEST(FailedBy, OnlyAFailureNothingAnsweredWaitsForTheServersReturn) {
  // refused is used both bare and wrapped in APIError::transport, to show both forms sort the
  // same.
  const TransportError refused(TransportError::Code::cannotConnectToHost, "refused");
  const struct {
    const char* name;
    std::exception_ptr failure;
    FailedBy by;
  } cases[] = {
      {"no connection", std::make_exception_ptr(refused), FailedBy::unreached},
      {"a time-out", std::make_exception_ptr(TransportError(TransportError::Code::timedOut, "idle")),
       FailedBy::unreached},
      {"no connection, through the client", std::make_exception_ptr(APIError::transport(refused)), FailedBy::unreached},
      {"a gateway without its server", std::make_exception_ptr(APIError::http(502, std::nullopt)), FailedBy::other},
      {"unavailable", std::make_exception_ptr(APIError::http(503, std::nullopt)), FailedBy::other},
      {"a gateway's time-out", std::make_exception_ptr(APIError::http(504, std::nullopt)), FailedBy::other},
      {"too many requests", std::make_exception_ptr(APIError::rateLimited(30)), FailedBy::other},
      {"a refusal", std::make_exception_ptr(APIError::unauthorized()), FailedBy::other},
      {"a stop", std::make_exception_ptr(Cancelled()), FailedBy::other},
      {"nothing of the network", std::make_exception_ptr(std::runtime_error("disk full")), FailedBy::other},
  };
  // A gateway's 502, 503 or 504 counts as other: an HTTP status means something answered, even if
  // the server behind it did not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failedBy(c.failure), c.by);
  }
}

TEST(ServerReturnWait, AReturnEndsOnlyAWaitNothingAnsweredAndNotBeforeItsFloor) {
  // What happens, in seconds from the start; the follower's floor is 30 s.
  enum What { unreached, answered, settled, serverBack };
  struct Event {
    double at;
    What what;
  };
  const struct {
    const char* name;
    std::vector<Event> events;
    // woken lists the clock times at which the callback ran; an empty list means it never ran.
    std::vector<double> woken;
  } cases[] = {
      {"back after the floor: at once", {{0, unreached}, {40, serverBack}}, {40}},
      {"back within the floor: when it has run", {{0, unreached}, {10, serverBack}}, {30}},
      {"its own route answered (a 503): never", {{0, answered}, {10, serverBack}, {40, serverBack}}, {}},
      {"answered since it was unreached", {{0, unreached}, {10, serverBack}, {20, answered}, {60, serverBack}}, {}},
      {"settled before the return", {{0, unreached}, {5, settled}, {40, serverBack}}, {}},
      {"one return wakes it once", {{0, unreached}, {40, serverBack}, {50, serverBack}}, {40}},
      {"a new attempt's floor counts from it", {{0, unreached}, {25, unreached}, {26, serverBack}}, {55}},
      {"woken, unreached again, woken again",
       {{0, unreached}, {40, serverBack}, {41, unreached}, {42, serverBack}},
       {40, 71}},
      {"a return before the attempt", {{0, serverBack}, {1, unreached}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualMainQueue queue;
    ServerAnswers answers(queue);
    std::vector<double> woken;
    // The callback records queue.now(), so the recorded times are the queue's simulated clock in
    // seconds.
    ServerReturnWait wait(answers, queue, [&] { woken.push_back(queue.now()); });
    for (const Event& event : c.events) {
      // advance moves the clock by the gap to the next event, running any timer that falls due on
      // the way.
      queue.advance(event.at - queue.now());
      switch (event.what) {
        case unreached: wait.failed(FailedBy::unreached, 30); break;
        // A failure of kind other stands for an attempt its own route answered, such as a 503. It
        // sets no wait and drops one already running, as in the case answered at 20 s that is
        // never woken.
        case answered: wait.failed(FailedBy::other, 30); break;
        case settled: wait.settled(); break;
        case serverBack:
          // Another request could not reach the server, and then one did.
          answers.noteUnreached();
          answers.noteAnswered();
          break;
      }
      queue.drain();
    }
    // The long final advance lets any pending floor run out, so a wake due after the last event is
    // still recorded.
    queue.advance(600);
    EXPECT_EQ(woken, c.woken);
  }
}

TEST(ServerReturnWait, NothingIsCalledOnceTheWaitIsGone) {
  ManualMainQueue queue;
  ServerAnswers answers(queue);
  int woken = 0;
  {
    // The return arrives within the 30 s floor, so the wake is still pending when the block ends;
    // destroying the wait first means the advance to 60 s calls nothing.
    ServerReturnWait wait(answers, queue, [&] { ++woken; });
    wait.failed(FailedBy::unreached, 30);
    answers.noteUnreached();
    answers.noteAnswered();
    queue.drain();
  }
  queue.advance(60);
  EXPECT_EQ(woken, 0);
}

}  // namespace
}  // namespace bv::test
